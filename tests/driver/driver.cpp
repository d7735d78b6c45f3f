// The headless driver: starts the back end the way the application does,
// minus the window, and speaks JSON lines. A request on stdin
//   {"id":1,"cmd":"app_info","args":{}}
// gets an answer on stdout, {"id":1,"ok":<value>} or {"id":1,"err":"<text>"};
// events appear as {"event":"<name>","payload":{...}}. Logs go to stderr.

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

}  // namespace

int main(int argc, char** argv) {
  qt::commands::StartOptions opts;
  opts.log_to_stdout = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--endpoints" && i + 1 < argc) {
      opts.endpoints_file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--endpoints FILE]\n", argv[0]);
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
    nlohmann::json req;
    try {
      req = nlohmann::json::parse(line);
    } catch (const std::exception& e) {
      print_line(qt::core::json::dump(qt::core::json::ordered{{"id", nullptr}, {"err", std::string("bad request: ") + e.what()}}));
      continue;
    }
    nlohmann::json id = req.contains("id") ? req["id"] : nlohmann::json(nullptr);
    qt::commands::Call call;
    call.cmd = req.value("cmd", "");
    if (req.contains("args")) call.payload = req["args"];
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

  // End of input: let running commands finish, stop the games we started,
  // then wait for their watchers.
  pending.wait_all();
  {
    auto busy = (*state)->busy.lock();
    for (auto& [id, signal] : *busy) signal->fire();
  }
  pool.wait_idle();
  return 0;
}
