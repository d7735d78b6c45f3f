#pragma once
// The game's command line: placeholders, the version's argument lists
// evaluated for this platform, and the whole command built from the merged
// version, the instance and the account.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meta/arguments.hpp"
#include "meta/version.hpp"
#include "platform/host.hpp"
#include "state/account_row.hpp"
#include "state/endpoints.hpp"
#include "state/instance_row.hpp"

namespace qt::launch {

// Placeholder name (without "${" and "}") -> value, applied in this order.
using PlaceholderMap = std::vector<std::pair<std::string, std::string>>;

struct LaunchCommand {
  std::vector<std::string> jvm_args;
  std::string main_class;
  std::vector<std::string> game_args;

  // JVM arguments, main class, game arguments: the process's arguments after the executable.
  std::vector<std::string> to_args() const;
};

// Every "${name}" of every entry replaced by its value, entry by entry; a
// text without "${" comes back unchanged; unknown names stay as written.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& map);

// Plain entries, and conditional entries whose rules allow them with the
// custom-resolution flag, each text through substitute_placeholders.
std::vector<std::string> eval_launch_arguments(const std::vector<meta::Argument>& args, bool custom_resolution,
                                               const PlaceholderMap& map,
                                               const platform::HostPlatform& host = platform::host());

// "--server host --port port", or quick play, for a join text (none when it is blank).
std::vector<std::string> join_server_args(const meta::VersionJson& version, std::string_view join);

struct LaunchInputs {
  const std::filesystem::path& data_dir;
  const meta::VersionJson& version;  // merged over its inheritance chain
  const state::Instance& instance;
  const state::Account& account;
  std::string_view access_token;
  std::optional<std::string> join;
  const state::Endpoints& endpoints;  // only for resolving library entries; no request is made
};

// Reads its inputs and looks at the disk once (the log configuration file).
LaunchCommand build_launch_command(const LaunchInputs& in, const platform::HostPlatform& host = platform::host());

}  // namespace qt::launch
