// The headless driver: starts the back end the way the application does,
// minus the window, and speaks JSON lines. A request on stdin
//   {"id":1,"cmd":"app_info","args":{}}
// gets an answer on stdout, {"id":1,"ok":<value>} or {"id":1,"err":"<text>"};
// events appear as {"event":"<name>","payload":{...}}. Logs go to stderr.
// A line that is no request is answered with an error too (with its id when
// it has a number or a string there, else null), and the next line is read.
//
// With --commands it prints the command table instead, one JSON line per
// command (name, sync or async, argument keys in reading order; see
// commands::describe_commands), and exits without starting the back end.

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/startup.hpp"
#include "core/json.hpp"
#include "platform/folders.hpp"

namespace {

std::mutex g_out;

void print_line(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class StdoutEvents final : public qt::runtime::EventSink {
 public:
  void emit(std::string_view event, qt::core::json::ordered payload) override {
    qt::core::json::ordered line;
    line["event"] = std::string(event);
    line["payload"] = std::move(payload);
    print_line(qt::core::json::dump(line));
  }
};

// Counts calls that have not been answered yet.
struct Pending {
  std::mutex m;
  std::condition_variable cv;
  size_t open = 0;
  void add() {
    std::lock_guard lock(m);
    ++open;
  }
  void done() {
    {
      std::lock_guard lock(m);
      --open;
    }
    cv.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return open == 0; });
  }
};

// One line of input: a call, or the text it is answered with when it is no request.
struct Request {
  nlohmann::json id;  // a number or a string; null when the line has none
  qt::commands::Call call;
  std::string fault;
};

Request read_request(const std::string& line) {
  Request r;
  auto parsed = qt::commands::parse_call(line);
  if (!parsed) {
    r.fault = "bad request: " + parsed.error().msg;
    return r;
  }
  nlohmann::json& req = *parsed;
  if (!req.is_object()) {
    r.fault = "bad request: not a request object";
    return r;
  }
  if (auto id = req.find("id"); id != req.end() && !id->is_null()) {
    if (!id->is_number() && !id->is_string()) {
      r.fault = "bad request: `id` must be a number or a string";
      return r;
    }
    r.id = std::move(*id);
  }
  auto cmd = req.find("cmd");
  if (cmd == req.end() || !cmd->is_string()) {
    r.fault = "bad request: `cmd` must be a string";
    return r;
  }
  r.call.cmd = cmd->get<std::string>();
  if (auto args = req.find("args"); args != req.end()) r.call.payload = std::move(*args);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  qt::commands::StartOptions opts;
  opts.log_to_stdout = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--endpoints" && i + 1 < argc) {
      opts.endpoints_file = argv[++i];
    } else if (a == "--resources" && i + 1 < argc) {
      opts.resource_dir = argv[++i];
    } else if (a == "--commands" && argc == 2) {
      for (const auto& entry : qt::commands::describe_commands(qt::commands::command_table()))
        print_line(qt::core::json::dump(entry));
      return 0;
    } else {
      std::fprintf(stderr, "usage: %s [--endpoints FILE] [--resources DIR]\n       %s --commands\n", argv[0], argv[0]);
      return 2;
    }
  }

  auto folders = qt::platform::resolve_app_folders();
  if (!folders) {
    print_line(qt::core::json::dump(qt::core::json::ordered{{"fatal", folders.error().display()}}));
    return 101;
  }
  qt::commands::init_logging(*folders, opts);
  auto state = qt::commands::setup_state(*folders, opts);
  if (!state) {
    print_line(qt::core::json::dump(qt::core::json::ordered{{"fatal", state.error().display()}}));
    return 101;
  }

  StdoutEvents events;
  qt::runtime::TaskPool pool;
  qt::runtime::AppHandle app{**state, events, pool};
  qt::commands::start_background_tasks(app);
  Pending pending;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Request req = read_request(line);
    const nlohmann::json id = std::move(req.id);
    if (!req.fault.empty()) {
      print_line(qt::core::json::dump(qt::core::json::ordered{{"id", id}, {"err", req.fault}}));
      continue;
    }
    qt::commands::Call call = std::move(req.call);
    call.answer = [id, &pending](bool ok, std::string json_text) {
      std::string out = "{\"id\":" + id.dump() + (ok ? ",\"ok\":" : ",\"err\":") + json_text + "}";
      print_line(out);
      pending.done();
    };
    pending.add();
    std::string name = call.cmd;
    if (!qt::commands::invoke_handler(app, std::move(call))) {
      print_line(qt::core::json::dump(qt::core::json::ordered{{"id", id}, {"err", "Command " + name + " not found"}}));
      pending.done();
    }
  }

  // End of input: let running commands finish, stop the games we started
  // and the watchers that run for the application's life, then wait for them.
  pending.wait_all();
  {
    auto busy = (*state)->busy.lock();
    for (auto& [id, signal] : *busy) signal->fire();
  }
  pool.request_stop();
  pool.wait_idle();
  return 0;
}
