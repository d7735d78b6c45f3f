#include "commands/dispatcher.hpp"

#include <memory>

namespace qt::commands {

namespace {
void run_and_answer(const Command& cmd, runtime::AppHandle& app, const Call& call) {
  Args args(call.cmd, call.payload, call.bytes_payload);
  CmdResult r = cmd.body(app, args);
  if (r)
    call.answer(true, core::json::dump(*r));
  else
    call.answer(false, core::json::dump(core::json::ordered(r.error())));
}
}  // namespace

bool invoke_handler(runtime::AppHandle& app, Call&& call, const CommandTable& table) {
  const Command* cmd = table.find(call.cmd);
  if (!cmd) return false;
  if (!cmd->async) {
    run_and_answer(*cmd, app, call);
    return true;
  }
  auto moved = std::make_shared<Call>(std::move(call));
  runtime::AppHandle handle = app;
  app.tasks.spawn([cmd, handle, moved]() mutable { run_and_answer(*cmd, handle, *moved); });
  return true;
}

}  // namespace qt::commands
