#include "menu/menu.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "catalogue/installed.hpp"
#include "content/install.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "instances/records.hpp"
#include "platform/secret_store.hpp"
#include "state/featured_servers.hpp"
#include "state/settings_store.hpp"

namespace qt::menu {

namespace {

constexpr std::string_view kMenuJar = "quarrytide-menu.jar";

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}


}  // namespace

bool ingame_menu_enabled(state::AppState& state) {
  auto db = state.db.lock();
  auto v = state::get_setting(*db, "ingame_menu");
  return !(v && *v && **v == "off");
}

core::Status menu_enabled_set(state::AppState& state, bool enabled) {
  auto db = state.db.lock();
  return state::set_setting(*db, "ingame_menu", enabled ? "on" : "off");
}

std::optional<std::string> menu_jar_name(std::string_view v) {
  if (v == "1.20" || v == "1.20.1") return "quarrytide-menu-1.20.1.jar";
  if (v == "1.21" || v == "1.21.1") return "quarrytide-menu-1.21.1.jar";
  if (v == "26.1" || v.starts_with("26.1.")) return "quarrytide-menu-26.1.jar";
  return std::nullopt;
}

std::filesystem::path menu_jars_dir(const std::filesystem::path& resource_dir) {
  return resource_dir / "resources" / "mods";
}

bool has_fabric_api(state::AppState& state, std::string_view instance_id, const std::filesystem::path& mods_dir) {
  // The content as the list shows it: a row whose file is switched off or
  // gone does not count.
  if (auto content = catalogue::scan_instance_content(state, instance_id)) {
    for (const auto& entry : *content)
      if (entry.project_id == kFabricApiProjectId && entry.enabled) return true;
  }
  std::error_code ec;
  std::filesystem::directory_iterator it(mods_dir, ec);
  if (ec) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Only ASCII letters occur in the names looked for; no other character
    // lower-cases to one of them except signs that appear in neither name.
    auto name = core::strings::ascii_lower(core::utf8::lossy(it->path().filename().string()));
    if ((name.starts_with("fabric-api") || name.starts_with("fabric_api")) && name.ends_with(".jar")) return true;
  }
  return false;
}

std::string menu_json_text() {
  // The built-in featured server; empty texts while the build has none.
  auto featured = state::featured_servers();
  core::json::ordered doc;
  doc["featuredAddress"] = featured.empty() ? std::string() : featured[0].address;
  doc["featuredName"] = featured.empty() ? std::string() : featured[0].name;
  return core::json::dump_pretty(doc);
}

core::Status prepare_ingame_menu(runtime::AppHandle& app, const state::Instance& instance, const std::filesystem::path& game_dir,
                                 const std::optional<std::filesystem::path>& resource_dir) {
  state::AppState& state = app.state;
  const auto mods = game_dir / "mods";
  const auto target = mods / kMenuJar;

  // The setting is read only for the loaders the menu supports.
  bool wanted = (instance.loader == state::Loader::Fabric || instance.loader == state::Loader::Quilt) && ingame_menu_enabled(state);
  auto jar = menu_jar_name(instance.mc_version);
  std::optional<std::filesystem::path> source;
  if (resource_dir) {
    auto dir = menu_jars_dir(*resource_dir);
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec) && wanted && jar && is_file(dir / *jar)) source = dir / *jar;
  }

  if (!source) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && ::unlink(target.c_str()) != 0) return core::fail(core::io_error_from_errno(errno));
    return {};
  }

  TRY(core::files::create_dirs(mods));
  // A jar that is already the same is left as it is.
  auto want = TRY(core::files::read(*source));
  bool copy = true;
  if (is_file(target)) copy = TRY(core::files::read(target)) != want;
  if (copy) TRY(core::files::write_in_place(target, want));

  TRY(core::files::create_dirs(game_dir / ".quarrytide"));
  TRY(core::files::write_in_place(game_dir / ".quarrytide" / "menu.json", menu_json_text()));

  // The menu needs the Fabric API; the installation picks the version that
  // suits the instance. The launch holds the instance's busy mark itself.
  if (!has_fabric_api(state, instance.id, mods)) {
    content::InstallRequest request;
    request.platform = state::Platform::Modrinth;
    request.project_id = std::string(kFabricApiProjectId);
    request.project_type = state::ContentType::Mod;
    request.target.value = content::Target::Instance{instance.id, std::nullopt};
    TRY(content::install_content(app, request, false));
  }
  return {};
}

core::Status game_friends_write(state::AppState& state, std::string_view instance_id, const nlohmann::json& friends) {
  if (!core::paths::is_portable_name(instance_id)) return {};
  auto dir = state::instance_game_dir(state.data_dir, instance_id) / ".quarrytide";
  TRY(core::files::create_dirs(dir));
  // nlohmann::json keeps object keys sorted by byte order.
  std::string text;
  try {
    text = "{\"friends\":" + friends.dump() + ",\"updatedAt\":" + std::to_string(core::unix_now()) + "}";
  } catch (const nlohmann::json::exception& e) {
    return core::fail(core::AppError::json(e.what()));
  }
  // Through "friends.json.tmp": the menu never sees a half-written friends file.
  return core::files::write_through(dir / "friends.json.tmp", dir / "friends.json", text);
}

core::Result<std::optional<std::string>> social_token_get() { return platform::load_secret(kServiceTokenSecret); }

core::Status social_token_set(const std::optional<std::string>& token) {
  if (!token) return platform::delete_secret(kServiceTokenSecret);
  return platform::store_secret(kServiceTokenSecret, *token);
}

}  // namespace qt::menu
