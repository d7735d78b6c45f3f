#include "commands/dispatcher.hpp"

#include <memory>

namespace qt::commands {

namespace {
void run_and_answer(const Command& cmd, runtime::AppHandle& app, const Args& args, const Answer& answer) {
  CmdResult r = cmd.body(app, args);
  if (r)
    answer(true, core::json::dump(*r));
  else
    answer(false, core::json::dump(core::json::ordered(r.error())));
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
  app.tasks.spawn([cmd, handle, args, answer = std::move(call.answer)]() mutable {
    run_and_answer(*cmd, handle, *args, answer);
  });
  return true;
}

core::json::Expected<nlohmann::json> parse_call(std::string_view text) {
  // The call object and its argument object stand around the arguments.
  return core::json::parse_value_bounded(text, core::json::kMaxDepth + 2);
}

}  // namespace qt::commands
