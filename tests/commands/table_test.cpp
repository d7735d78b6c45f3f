// The command table: every command declares the argument keys it reads, and
// the table lists them as declared.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "commands/dispatcher.hpp"

namespace qt::commands {
namespace {

TEST(CommandTable, EveryCommandDeclaresItsArgumentKeys) {
  const std::regex camel_case("[a-z][A-Za-z0-9]*");
  // With an empty table the loop would check nothing and the test would pass.
  ASSERT_GT(command_table().size(), 0u);
  for (const auto& [name, cmd] : command_table().commands()) {
    // Must stop the test, not just note a failure, because `*cmd.args` is dereferenced below. An
    // empty optional marks a command that takes the raw Args.
    ASSERT_TRUE(cmd.args.has_value()) << name << " reads its arguments itself";
    std::set<std::string> keys;
    for (const auto& a : *cmd.args) {
      // insert() reports false in `second` when the key is already in the set.
      EXPECT_TRUE(keys.insert(a.key).second) << name << " declares " << a.key << " twice";
      // regex_match has to cover the whole key: `instanceId` passes, `instance_id` and
      // `InstanceId` do not.
      EXPECT_TRUE(std::regex_match(a.key, camel_case)) << name << ": " << a.key;
    }
  }
}

TEST(CommandTable, ListedByNameWithModeAndKeysAsDeclared) {
  CommandTable t;
  // Registered out of alphabetical order on purpose, since the listing below is sorted by name.
  t.add_sync("logs_read", {"id", "name"}, [](runtime::AppHandle&, std::string, std::string) -> CmdResult { return reply(); });
  // The std::optional parameter is what makes `join` listed as optional; the plain string `id` is
  // required.
  t.add_async("instance_launch", {"id", "join"},
              [](runtime::AppHandle&, std::string, std::optional<std::string>) -> CmdResult { return reply(); });
  t.add_sync("app_info", [](runtime::AppHandle&) -> CmdResult { return reply(); });
  // A waiting command is listed as plain "async"; the listing does not tell the two apart.
  t.add_async_waiting("auth_finish_login", {"interval"}, [](runtime::AppHandle&, uint64_t) -> CmdResult { return reply(); });
  // Declares no keys but takes Args, so its `args` is null, while app_info, which takes nothing,
  // gets an empty array.
  t.add_sync("raw", [](runtime::AppHandle&, const Args&) -> CmdResult { return reply(); });

  std::vector<std::string> listed;
  // Dumped to text so that the order of keys within an entry is compared as well.
  for (const auto& entry : describe_commands(t)) listed.push_back(core::json::dump(entry));
  EXPECT_EQ(listed, (std::vector<std::string>{
                        R"({"name":"app_info","mode":"sync","args":[]})",
                        R"({"name":"auth_finish_login","mode":"async","args":[{"key":"interval","optional":false}]})",
                        R"({"name":"instance_launch","mode":"async","args":[{"key":"id","optional":false},)"
                        R"({"key":"join","optional":true}]})",
                        R"({"name":"logs_read","mode":"sync","args":[{"key":"id","optional":false},)"
                        R"({"key":"name","optional":false}]})",
                        R"({"name":"raw","mode":"sync","args":null})",
                    }));
}

}  // namespace
}  // namespace qt::commands
