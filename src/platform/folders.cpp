#include "platform/folders.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "build_settings.hpp"
#include "core/paths.hpp"

namespace qt::platform {

namespace {

core::Result<std::filesystem::path> home() {
  const char* h = std::getenv("HOME");
  if (h && *h) return std::filesystem::path(h);
  return core::fail(core::AppError::shell("Kein Benutzerordner (HOME) gefunden"));
}

// An XDG variable counts only when it holds an absolute path.
core::Result<std::filesystem::path> xdg(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && *v == '/') return std::filesystem::path(v);
  auto h = TRY(home());
  return h / fallback;
}

}  // namespace

core::Result<AppFolders> resolve_app_folders() {
  const std::string id = build::kAppIdentifier;
  AppFolders f;
  f.data_dir = TRY(xdg("XDG_DATA_HOME", ".local/share")) / id;
  f.config_dir = TRY(xdg("XDG_CONFIG_HOME", ".config")) / id;
  f.log_dir = TRY(xdg("XDG_STATE_HOME", ".local/state")) / id / "logs";
  return f;
}

std::filesystem::path resource_dir() {
  // Run from the build tree: the build's own resources folder; installed: the prefix's.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path built = build::kBuildResourceDir;
  if (!ec && core::paths::is_within(built.parent_path(), exe)) return built;
  return build::kInstallResourceDir;
}

}  // namespace qt::platform
