// The shell's own commands that the page calls: file dialogs, the link opener
// and event subscriptions; and, in automation mode only, the test hook that
// emits a burst of events.

#include <fmt/format.h>

#include <memory>

#include "shell/access.hpp"
#include "shell/dialog.hpp"
#include "shell/opener.hpp"
#include "shell/shell.hpp"

namespace qt::shell {

namespace {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// Reads one argument as the dispatcher does, reporting the bare command name.
template <class T>
std::expected<T, std::string> arg(const std::string& cmd, const nlohmann::json& args, std::string_view key) {
  return commands::Args(cmd.substr(cmd.find('|') + 1), args, false).get<T>(key);
}

// Shows several files one after another and answers once, with the first failure.
void reveal_all(std::shared_ptr<std::vector<std::string>> paths, size_t i, commands::Answer answer) {
  if (i == paths->size()) return answer(true, "null");
  reveal_item((*paths)[i], [paths, i, answer](core::Status st) {
    if (!st) return answer(false, json_string(st.error().payload()));
    reveal_all(paths, i + 1, answer);
  });
}

void refuse(const commands::Answer& answer, const std::string& text) { answer(false, json_string(text)); }

}  // namespace

void Shell::builtin_file_dialog(const std::string& cmd, const nlohmann::json& args, commands::Answer answer) {
  nlohmann::json options = args.is_object() && args.contains("options") ? args["options"] : nlohmann::json();
  show_file_dialog(window(), cmd.ends_with("save"), options,
                   [answer](std::string json_text) { answer(true, std::move(json_text)); });
}

void Shell::builtin_open_url(const std::string& cmd, const nlohmann::json& args, commands::Answer answer) {
  auto url = arg<std::string>(cmd, args, "url");
  if (!url) return refuse(answer, url.error());
  auto with = arg<std::optional<std::string>>(cmd, args, "with");
  if (!with) return refuse(answer, with.error());
  if (!opener_url_allowed(*url)) return refuse(answer, url_refusal(*url));
  // Naming a program to open the address with would let the page start any
  // program; only the desktop's own handler is used.
  if (*with) return refuse(answer, fmt::format("Not allowed to open url {} with {}", *url, **with));
  open_url(*url, [answer](core::Status st) { answer(st.has_value(), st ? "null" : json_string(st.error().payload())); });
}

void Shell::builtin_reveal_item_in_dir(const std::string& cmd, const nlohmann::json& args, commands::Answer answer) {
  auto paths = std::make_shared<std::vector<std::string>>();
  if (args.is_object() && args.contains("paths")) {
    auto list = arg<std::vector<std::string>>(cmd, args, "paths");
    if (!list) return refuse(answer, list.error());
    *paths = std::move(*list);
  } else {
    auto one = arg<std::string>(cmd, args, "path");
    if (!one) return refuse(answer, one.error());
    paths->push_back(std::move(*one));
  }
  reveal_all(paths, 0, answer);
}

void Shell::builtin_listen(const std::string& cmd, const nlohmann::json& args, commands::Answer answer) {
  auto event = arg<std::string>(cmd, args, "event");
  if (!event) return refuse(answer, event.error());
  if (!valid_event_name(*event))
    return refuse(answer, "only alphanumeric, '-', '/', ':', '_' permitted for event names");
  uint32_t id = next_event_id_++;
  listeners_[*event].insert(id);
  answer(true, std::to_string(id));
}

void Shell::builtin_unlisten(const std::string& cmd, const nlohmann::json& args, commands::Answer answer) {
  auto event = arg<std::string>(cmd, args, "event");
  if (!event) return refuse(answer, event.error());
  auto id = arg<uint32_t>(cmd, args, "eventId");
  if (!id) return refuse(answer, id.error());
  if (auto it = listeners_.find(*event); it != listeners_.end()) {
    it->second.erase(*id);
    if (it->second.empty()) listeners_.erase(it);
  }
  answer(true, "null");
}

const Shell::BuiltinTable& Shell::builtins() {
  static const BuiltinTable table = {
      {"plugin:dialog|open", &Shell::builtin_file_dialog},
      {"plugin:dialog|save", &Shell::builtin_file_dialog},
      {"plugin:opener|open_url", &Shell::builtin_open_url},
      {"plugin:opener|reveal_item_in_dir", &Shell::builtin_reveal_item_in_dir},
      {"plugin:event|listen", &Shell::builtin_listen},
      {"plugin:event|unlisten", &Shell::builtin_unlisten},
  };
  return table;
}

bool Shell::run_builtin(const std::string& cmd, const nlohmann::json& args, commands::Answer answer) {
  auto it = builtins().find(cmd);
  if (it == builtins().end()) return false;
  (this->*(it->second))(cmd, args, std::move(answer));
  return true;
}

// Test hook, present only with --automation: emits `count` events named
// `event` with payload {"seq": i} from a worker thread, then answers `count`.
bool Shell::run_automation_command(const std::string& cmd, const nlohmann::json& args, commands::Answer& answer) {
  if (cmd != "automation_emit_events") return false;
  auto event = arg<std::string>(cmd, args, "event");
  auto count = arg<uint32_t>(cmd, args, "count");
  if (!event || !count) {
    answer(false, json_string(!event ? event.error() : count.error()));
    return true;
  }
  tasks_.spawn([this, name = *event, n = *count, answer] {
    for (uint32_t i = 0; i < n; ++i) events_.emit(name, core::json::ordered{{"seq", i}});
    answer(true, std::to_string(n));
  });
  return true;
}

}  // namespace qt::shell
