/*
 * Builds the argument list that starts the game. The class path and the asset index are worked out
 * first, because they become values in the placeholder map that the later steps substitute into
 * the version's texts. JVM arguments, the main class and game arguments are then collected in that
 * order, with fallbacks for versions that lack the newer argument lists. A join target is turned
 * into arguments last, in the form the version understands.
 */
#include "launch/args.hpp"

#include <fmt/format.h>

#include "build_settings.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "instances/jvm_args.hpp"
#include "core/strings.hpp"
#include "meta/rules.hpp"

namespace qt::launch {

namespace {

constexpr std::string_view kDefaultMainClass = "net.minecraft.client.main.Main";
constexpr std::string_view kQuickPlay = "--quickPlayMultiplayer";

// A list value adds one argument per text, in order, so a flag and its value can share one
// conditional entry.
void append_value(std::vector<std::string>& out, const meta::ArgValue& v, const PlaceholderMap& map) {
  if (v.is_single()) {
    out.push_back(substitute_placeholders(v.single(), map));
  } else {
    for (const auto& t : v.list()) out.push_back(substitute_placeholders(t, map));
  }
}

// Compares the raw text, before substitution and without evaluating rules: a conditional entry
// that mentions the flag shows that the version knows it, even if its rules don't apply to this
// launch.
bool names_quick_play(const meta::Argument& a) {
  if (a.is_plain()) return a.plain() == kQuickPlay;
  const auto& v = a.conditional().value;
  if (v.is_single()) return v.single() == kQuickPlay;
  for (const auto& t : v.list())
    if (t == kQuickPlay) return true;
  return false;
}

// One or more decimal digits after an optional "+", at most 65535.
bool is_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  uint32_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Stopping here keeps value at 65535 or less before the next multiplication, so it can't
    // overflow. "65535" passes, "65536" fails, and leading zeros are allowed.
    if (value > 65535) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> LaunchCommand::to_args() const {
  std::vector<std::string> out;
  out.reserve(jvm_args.size() + 1 + game_args.size());
  out.insert(out.end(), jvm_args.begin(), jvm_args.end());
  out.push_back(main_class);
  out.insert(out.end(), game_args.begin(), game_args.end());
  return out;
}

std::string substitute_placeholders(std::string_view text, const PlaceholderMap& map) {
  std::string cur(text);
  if (cur.find("${") == std::string::npos) return cur;
  // Each pass works on the result of the one before, so the order of the map matters when a value
  // itself contains a placeholder.
  for (const auto& [name, value] : map) core::strings::replace_all(cur, "${" + name + "}", value);
  return cur;
}

std::vector<std::string> eval_launch_arguments(const std::vector<meta::Argument>& args, bool custom_resolution,
                                               const PlaceholderMap& map, const platform::HostPlatform& host) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (a.is_plain()) {
      out.push_back(substitute_placeholders(a.plain(), map));
      continue;
    }
    const auto& c = a.conditional();
    // A refused entry adds nothing, not even an empty argument. The rules are wrapped in an
    // optional to fit the parameter of rules_allow.
    if (!meta::rules_allow(std::optional<std::vector<meta::Rule>>(c.rules), custom_resolution, host)) continue;
    append_value(out, c.value, map);
  }
  return out;
}

std::vector<std::string> join_server_args(const meta::VersionJson& version, std::string_view join) {
  std::string j(core::utf8::trim(join));
  if (j.empty()) return {};
  bool quick_play = false;
  if (version.arguments)
    for (const auto& a : version.arguments->game)
      if (names_quick_play(a)) {
        quick_play = true;
        break;
      }
  // Quick play takes the trimmed join text whole, with its port if there is one.
  if (quick_play) return {std::string(kQuickPlay), j};
  std::string host = j, port = "25565";
  size_t colon = j.rfind(':');
  // The text is split at its last colon, and just when a valid port follows. "myhost:25570" gives
  // host "myhost" and port "25570"; "myhost:abc" stays whole as the host and keeps port 25565.
  if (colon != std::string::npos && is_port(std::string_view(j).substr(colon + 1))) {
    host = j.substr(0, colon);
    port = j.substr(colon + 1);
  }
  return {"--server", host, "--port", port};
}

LaunchCommand build_launch_command(const LaunchInputs& in, const platform::HostPlatform& host) {
  const auto& v = in.version;
  const auto& inst = in.instance;
  // Both sizes must be set. With a width alone the launch counts as having no custom resolution,
  // and the placeholders fall back to 854 and 480.
  const bool custom = inst.width.has_value() && inst.height.has_value();
  const auto meta_dir = in.data_dir / "meta";
  const std::string sep(1, host.class_path_separator);

  // The class path: class-path libraries in resolve order, the client jar last.
  std::string classpath;
  for (const auto& lib : meta::resolve_libraries(in.data_dir, v.libraries, custom, in.endpoints, host)) {
    // Entries not meant for the class path are still returned by the resolver, so they are
    // filtered out here.
    if (!lib.on_classpath) continue;
    classpath += lib.path.string();
    // A separator follows each library, so the client jar can be appended directly: with ":" the
    // result looks like "a.jar:b.jar:client.jar".
    classpath += sep;
  }
  classpath += meta::client_jar_path(in.data_dir, v.id).value_or(std::filesystem::path()).string();

  // The index id wins over the plain assets name; "legacy" applies when the version gives neither.
  std::string asset_index = v.assetIndex ? v.assetIndex->id : v.assets ? *v.assets : "legacy";
  std::string assets_root = (meta_dir / "assets").string();
  // Some values appear under two names, such as auth_access_token with auth_session and
  // assets_root with game_assets, so that texts using either name resolve.
  PlaceholderMap map{
      {"auth_player_name", in.account.username},
      {"auth_uuid", in.account.uuid},
      {"auth_access_token", std::string(in.access_token)},
      {"auth_session", std::string(in.access_token)},
      {"auth_xuid", ""},
      {"clientid", ""},
      {"user_type", "msa"},
      {"user_properties", "{}"},
      {"version_name", v.id},
      {"version_type", v.type.value_or("release")},
      {"game_directory", state::instance_game_dir(in.data_dir, inst.id).string()},
      {"assets_root", assets_root},
      {"game_assets", assets_root},
      {"assets_index_name", asset_index},
      {"natives_directory", meta::natives_dir(in.data_dir, v.id).value_or(std::filesystem::path()).string()},
      {"library_directory", (meta_dir / "libraries").string()},
      {"classpath", classpath},
      {"classpath_separator", sep},
      {"launcher_name", "QUARRYTIDE"},
      {"launcher_version", build::kVersion},
      {"resolution_width", custom ? std::to_string(*inst.width) : "854"},
      {"resolution_height", custom ? std::to_string(*inst.height) : "480"},
  };

  LaunchCommand cmd;
  cmd.jvm_args.push_back(fmt::format("-Xms{}M", inst.memory_min_mb));
  cmd.jvm_args.push_back(fmt::format("-Xmx{}M", inst.memory_max_mb));
  // A version with its own JVM list must bring the class path in through its placeholders, as
  // nothing else adds it. A missing or empty list gets the fallback below, which sets the natives
  // folder, the launcher's name and version and the class path itself.
  if (v.arguments && !v.arguments->jvm.empty()) {
    auto jvm = eval_launch_arguments(v.arguments->jvm, custom, map, host);
    cmd.jvm_args.insert(cmd.jvm_args.end(), jvm.begin(), jvm.end());
  } else {
    cmd.jvm_args.push_back("-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
    cmd.jvm_args.push_back(substitute_placeholders("-Djava.library.path=${natives_directory}", map));
    cmd.jvm_args.push_back(substitute_placeholders("-Dminecraft.launcher.brand=${launcher_name}", map));
    cmd.jvm_args.push_back(substitute_placeholders("-Dminecraft.launcher.version=${launcher_version}", map));
    cmd.jvm_args.push_back("-cp");
    cmd.jvm_args.push_back(classpath);
  }
  // The log configuration, where the installation put it. Its file name comes
  // from the version document, so it must be one plain name.
  if (v.logging && v.logging->client && core::paths::is_plain_component(v.logging->client->file.id)) {
    auto file = meta_dir / "assets" / "log_configs" / v.logging->client->file.id;
    std::error_code ec;
    // Without the file the argument is left out, so the JVM isn't pointed at a configuration that
    // doesn't exist.
    if (std::filesystem::exists(file, ec) && !ec) {
      std::string arg = v.logging->client->argument;
      // "${path}" is not in the placeholder map, because its value belongs to this one argument.
      core::strings::replace_all(arg, "${path}", file.string());
      cmd.jvm_args.push_back(std::move(arg));
    }
  }
  // The instance's own arguments come after the others. HotSpot uses the last of repeated options,
  // so an -Xmx given here overrides the memory setting above.
  for (auto& t : instances::split_jvm_args(inst.jvm_args)) cmd.jvm_args.push_back(std::move(t));

  cmd.main_class = v.mainClass.value_or(std::string(kDefaultMainClass));

  if (v.minecraftArguments) {
    // Splitting comes before substitution, so a value with spaces, such as a game folder path,
    // stays one argument.
    for (const auto& piece : core::utf8::split_white_space(*v.minecraftArguments))
      cmd.game_args.push_back(substitute_placeholders(piece, map));
    // The older single string has no conditional entries, so the window size is added by hand; in
    // the newer lists the rules see the custom flag instead.
    if (custom) {
      cmd.game_args.push_back("--width");
      cmd.game_args.push_back(std::to_string(*inst.width));
      cmd.game_args.push_back("--height");
      cmd.game_args.push_back(std::to_string(*inst.height));
    }
  }
  // Not an alternative to the block above: a merged version that has both forms gets the arguments
  // of both, the older ones first.
  if (v.arguments) {
    auto game = eval_launch_arguments(v.arguments->game, custom, map, host);
    cmd.game_args.insert(cmd.game_args.end(), game.begin(), game.end());
  }
  if (in.account.demo) cmd.game_args.push_back("--demo");
  // A blank join text yields an empty list, so nothing is added.
  if (in.join)
    for (auto& a : join_server_args(v, *in.join)) cmd.game_args.push_back(std::move(a));
  return cmd;
}

}  // namespace qt::launch
