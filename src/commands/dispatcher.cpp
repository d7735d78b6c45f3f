#include "commands/dispatcher.hpp"

#include <algorithm>
#include <memory>

#include "core/log.hpp"

namespace qt::commands {

namespace {

// Runs the body and answers the call exactly once. An exception that escapes
// the body is logged and answers the call with kUnexpectedFailure, so the
// page never waits for an answer that will not come.
void run_and_answer(const Command& cmd, runtime::AppHandle& app, const Args& args, const Answer& answer) {
  bool ok = false;
  std::string text;
  auto failed = [&](std::string_view what) {
    core::log::error("quarrytide_lib", "Befehl {} mit Ausnahme beendet: {}", args.command(), what);
    ok = false;
    text = core::json::dump(core::json::ordered(std::string(kUnexpectedFailure)));
  };
  try {
    CmdResult r = cmd.body(app, args);
    ok = r.has_value();
    text = ok ? core::json::dump(*r) : core::json::dump(core::json::ordered(r.error()));
  } catch (const std::exception& e) {
    failed(e.what());
  } catch (...) {
    failed("unbekannte Ausnahme");
  }
  answer(ok, std::move(text));
}

}  // namespace

std::optional<std::string> Args::nesting_fault() const {
  if (!payload_.is_object()) {
    if (core::json::nested_too_deep(payload_)) return invalid("args", std::string(core::json::kTooDeep));
    return std::nullopt;
  }
  for (auto it = payload_.begin(); it != payload_.end(); ++it)
    if (core::json::nested_too_deep(it.value())) return invalid(it.key(), std::string(core::json::kTooDeep));
  return std::nullopt;
}

bool invoke_handler(runtime::AppHandle& app, Call&& call, const CommandTable& table) {
  const Command* cmd = table.find(call.cmd);
  if (!cmd) return false;
  // Moved, not copied: a copy would recurse through the value however deep it is.
  auto args = std::make_shared<const Args>(call.cmd, std::move(call.payload), call.bytes_payload);
  if (auto fault = args->nesting_fault()) {
    call.answer(false, core::json::dump(core::json::ordered(*fault)));
    return true;
  }
  if (!cmd->async) {
    run_and_answer(*cmd, app, *args, call.answer);
    return true;
  }
  runtime::AppHandle handle = app;
  auto task = [cmd, handle, args, answer = std::move(call.answer)]() mutable {
    run_and_answer(*cmd, handle, *args, answer);
  };
  if (cmd->waits)
    app.tasks.spawn_waiting(std::move(task));
  else
    app.tasks.spawn(std::move(task));
  return true;
}

std::vector<core::json::ordered> describe_commands(const CommandTable& table) {
  std::vector<std::string> names;
  for (const auto& [name, cmd] : table.commands()) names.push_back(name);
  std::sort(names.begin(), names.end());
  std::vector<core::json::ordered> out;
  for (const auto& name : names) {
    const Command& cmd = *table.find(name);
    core::json::ordered entry;
    entry["name"] = name;
    entry["mode"] = cmd.async ? "async" : "sync";
    entry["args"] = nullptr;
    if (cmd.args) {
      entry["args"] = core::json::ordered::array();
      for (const auto& a : *cmd.args) entry["args"].push_back(core::json::ordered{{"key", a.key}, {"optional", a.optional}});
    }
    out.push_back(std::move(entry));
  }
  return out;
}

core::json::Expected<nlohmann::json> parse_call(std::string_view text) {
  // The call object and its argument object stand around the arguments.
  return core::json::parse_value_bounded(text, core::json::kMaxDepth + 2);
}

}  // namespace qt::commands
