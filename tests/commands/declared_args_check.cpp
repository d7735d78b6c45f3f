// Compiled by the CompileChecks tests, not linked. Without a macro it shows
// the accepted ways to register a command and must compile warning-free;
// each macro adds one mismatch between the declared argument keys and the
// body's parameters that the compiler must refuse.

#include <optional>
#include <string>

#include "commands/dispatcher.hpp"

namespace qt::commands {

void register_forms(CommandTable& t) {
  t.add_sync("no_arguments", [](runtime::AppHandle&) -> CmdResult { return reply(); });
  t.add_async("two_arguments", {"id", "join"},
              [](runtime::AppHandle&, const std::string& id, std::optional<std::string> join) -> CmdResult {
                return reply(id + join.value_or(""));
              });
  t.add_async_waiting("waits", {"interval"}, [](runtime::AppHandle&, uint64_t interval) -> CmdResult { return reply(interval); });
  t.add_sync("reads_itself", [](runtime::AppHandle&, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(id);
  });
#if defined(KEY_WITHOUT_PARAMETER)
  t.add_sync("logs_read", {"id", "name"}, [](runtime::AppHandle&, std::string id) -> CmdResult { return reply(id); });
#elif defined(PARAMETER_WITHOUT_KEY)
  t.add_sync("logs_read", {"id"}, [](runtime::AppHandle&, std::string id, std::string name) -> CmdResult { return reply(id + name); });
#elif defined(PARAMETER_WITHOUT_ANY_KEY)
  t.add_sync("logs_list", [](runtime::AppHandle&, std::string id) -> CmdResult { return reply(id); });
#endif
}

}  // namespace qt::commands
