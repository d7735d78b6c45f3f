/*
 * Takes an accepted instance from its stored settings to a running Java process. Control goes from
 * instance_launch, which holds the busy mark, through launch_instance, which finds the account and
 * its token, to start_game, which installs, builds the command and spawns. Errors travel back up
 * the same way, so ending the mark and sending "stopped" happen in one place. On success the mark
 * passes to the game's watcher together with the output pipes and the log.
 */
#include "launch/launch.hpp"

#include <fmt/ranges.h>

#include "accounts/accounts.hpp"
#include "accounts/refresh.hpp"
#include "core/files.hpp"
#include "core/log.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "download/progress.hpp"
#include "instances/busy.hpp"
#include "instances/events.hpp"
#include "instances/install.hpp"
#include "instances/records.hpp"
#include "java/runtime.hpp"
#include "launch/args.hpp"
#include "launch/logs.hpp"
#include "launch/mask.hpp"
#include "launch/servers.hpp"
#include "launch/watcher.hpp"
#include "menu/menu.hpp"
#include "meta/version.hpp"
#include "platform/process.hpp"
#include "state/app_state.hpp"
#include "state/config.hpp"

namespace qt::launch {

namespace {

constexpr std::string_view kLaunchTarget = "quarrytide_lib::launch";
constexpr std::string_view kMenuTarget = "quarrytide_lib::menu";

// A path set on the instance wins and is checked only for being a regular file; otherwise a
// runtime of the version's major number is ensured, with progress reported under the instance id.
core::Result<std::filesystem::path> settle_java(runtime::AppHandle& app, const state::Instance& instance, const meta::VersionJson& version) {
  if (instance.java_path && !core::utf8::trim(*instance.java_path).empty()) {
    std::filesystem::path p(*instance.java_path);
    std::error_code ec;
    // With `ec` passed in, a path that cannot be examined gives false instead of throwing, so it
    // ends in this same message.
    if (!std::filesystem::is_regular_file(p, ec)) return core::fail(core::AppError::launch("Java nicht gefunden: " + *instance.java_path));
    return p;
  }
  // A version without a javaVersion entry gets major 8.
  uint32_t major = version.javaVersion ? version.javaVersion->majorVersion : 8;
  download::ProgressReporter reporter(app.events, instance.id);
  return java::ensure_java_runtime(app.state, major, reporter);
}

// The launch after the token is known; `token` is masked in everything logged or sent.
core::Status start_game(runtime::AppHandle& app, const state::Instance& instance, const state::Account& account, const std::string& token,
                        const std::optional<std::string>& join, instances::WorkMark& work) {
  state::AppState& state = app.state;
  const std::string& id = instance.id;

  instances::emit_game_state(app.events, id, "installing");
  auto version_id = TRY(instances::ensure_instance_installed(app.events, state, instance));
  auto version = TRY(meta::resolve_version_chain(state.data_dir, version_id));
  // The version's own id names its client jar and natives folder.
  TRY(meta::client_jar_path(state.data_dir, version.id));
  auto java = TRY(settle_java(app, instance, version));

  instances::emit_game_state(app.events, id, "launching");
  auto game_dir = state::instance_game_dir(state.data_dir, id);
  TRY(core::files::create_dirs(game_dir));
  // A failure here or in the menu step below is only logged; the game starts without the addition.
  if (auto r = add_featured_servers(game_dir); !r)
    core::log::warn(kLaunchTarget, "Serverliste konnte nicht ergänzt werden: {}", mask_secret(r.error().display(), token));
  if (auto r = menu::prepare_ingame_menu(app, instance, game_dir, state.resource_dir); !r)
    core::log::warn(kMenuTarget, "QUARRYTIDE-Menü konnte nicht vorbereitet werden: {}", mask_secret(r.error().display(), token));

  LaunchInputs inputs{state.data_dir, version, instance, account, token, join, state.endpoints};
  auto command = build_launch_command(inputs);

  auto logs_dir = instances::launcher_logs_dir(state.data_dir, id);
  TRY(core::files::create_dirs(logs_dir));
  // Created after the install, the Java lookup and the command, so a launch that fails in one of
  // those leaves no log file.
  auto log = TRY(LauncherLog::create(logs_dir / launcher_log_file_name(core::unix_now())));

  auto args = command.to_args();
  // A masked copy for display only; the process below gets the unmasked `args`, since the game
  // needs the real token.
  std::vector<std::string> masked;
  masked.reserve(args.size());
  for (const auto& a : args) masked.push_back(mask_secret(a, token));
  const std::string lines[] = {
      mask_secret("[QUARRYTIDE] Starte \"" + instance.name + "\" (" + version_id + ") als " + account.username, token),
      mask_secret("[QUARRYTIDE] Java: " + java.string(), token),
      fmt::format("[QUARRYTIDE] Befehl: {}", fmt::join(masked, " ")),
  };
  for (const auto& line : lines) {
    log->write_line(line);
    emit_game_log(app.events, id, line, std::nullopt, "launcher");
  }

  // If this fails, returning drops the only holder of `log`, and its destructor writes the lines
  // still buffered.
  auto spawned = platform::ChildProcess::spawn(java, args, game_dir);
  if (!spawned) return core::fail(core::AppError::launch("Java konnte nicht gestartet werden: " + spawned.error().payload()));
  int64_t started_at = core::unix_now();
  // Sent before the watcher starts, so nothing the watcher reports about this run can come ahead
  // of "running".
  instances::emit_game_state(app.events, id, "running");

  // From here the watcher ends the work, once the game is over.
  WatchedGame game{app,
                   spawned->process,
                   std::move(spawned->stdout_pipe),
                   std::move(spawned->stderr_pipe),
                   id,
                   std::move(log),
                   work.release(),
                   started_at,
                   token};
  // No error is returned after work.release(), so the work.end() in instance_launch is reached
  // only while the mark is still held there.
  spawn_game_watcher(std::move(game));
  return {};
}

}  // namespace

core::Status launch_instance(runtime::AppHandle& app, std::string_view id, const std::optional<std::string>& join,
                             instances::WorkMark& work) {
  auto instance = TRY(state::load_instance(app.state, id));
  // Two outcomes are kept apart: a failed lookup returns its own error through TRY, while an empty
  // result means no account is active and gets the sign-in message.
  auto uuid = TRY(accounts::active_account_uuid(app.state));
  if (!uuid) return core::fail(core::AppError::auth("Kein Konto angemeldet. Melde dich unter \"Konten\" an."));
  auto [account, token] = TRY(accounts::get_minecraft_token(app.state, *uuid));
  // The token is known from here on, so an error from start_game is rebuilt with the same kind and
  // a masked text.
  auto started = start_game(app, instance, account, token, join, work);
  // No failure text carries the token on, whatever produced it.
  if (!started) return core::fail(core::AppError(started.error().kind(), mask_secret(started.error().payload(), token)));
  return {};
}

core::Status instance_launch(runtime::AppHandle& app, std::string_view id, const std::optional<std::string>& join) {
  auto work = TRY(instances::accept_work(app.state, id, kAlreadyRunning));
  auto launched = launch_instance(app, id, join, work);
  if (!launched) {
    // The mark ends before the event goes out, so a listener that launches again on "stopped" does
    // not run into this launch's own mark.
    work.end();
    // Taken now because the error is moved out in the return below.
    auto text = launched.error().display();
    instances::emit_game_state(app.events, id, "stopped", std::nullopt, text);
    return core::fail(std::move(launched).error());
  }
  return {};
}

}  // namespace qt::launch
