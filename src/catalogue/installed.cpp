/*
 * Lists the content of an instance from the disk, joins it with the stored rows, and switches,
 * deletes or copies in entries. A scan walks the folders into a flat list, looks up each item's
 * row by base path, and then drops the rows left over, sparing those below folders it could not
 * read and those being placed. The changing commands refuse a busy instance before they touch a
 * file, and a path handed in for switching or deleting goes through content_file_path. The
 * database lock for a delete is taken after the file work and released right after it, so it is
 * not held while a file is copied or removed.
 */
#include "catalogue/installed.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <numeric>
#include <unordered_set>

#include <fmt/format.h>

#include "catalogue/placing.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "instances/busy.hpp"
#include "instances/content_paths.hpp"
#include "state/content_store.hpp"
#include "state/instance_row.hpp"
#include "state/instance_store.hpp"

namespace qt::catalogue {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDisabled = ".disabled";
// The walk skips this jar under both of its names, so it never becomes a ContentEntry.
constexpr std::string_view kMenuJar = "quarrytide-menu.jar";
constexpr std::string_view kMenuJarDisabled = "quarrytide-menu.jar.disabled";

struct TopFolder {
  std::string_view name;
  state::ContentType type;
};
// Both the scan and the shape check of content_file_path read this table, so a folder added here
// is listed and its entries can be switched and removed. content_add_local picks its folder by a
// switch of its own.
constexpr std::array<TopFolder, 3> kTopFolders{{
    {"mods", state::ContentType::Mod},
    {"resourcepacks", state::ContentType::ResourcePack},
    {"shaderpacks", state::ContentType::Shader},
}};

// A folder that is simply not there lists as empty; anything else that stops
// a listing means its rows must stay.
bool is_absence(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

bool counts_as_file(std::string_view name, state::ContentType type) {
  // Lower-casing comes before the suffix is cut, because content_base_path compares exact bytes:
  // "A.JAR.DISABLED" becomes "a.jar.disabled", then "a.jar", and counts as a mod.
  auto lower = core::utf8::lower(name);
  std::string_view base = content_base_path(lower);
  if (type == state::ContentType::Mod) return base.ends_with(".jar") || base.ends_with(".litemod");
  return base.ends_with(".zip");
}

// The text of a path below the game directory, "/" separated; a backslash
// stays, being a character of a name here.
std::string relative_text(const fs::path& game_dir, const fs::path& item) {
  auto rel = item.lexically_relative(game_dir);
  // An item outside the game directory would give a relative path starting with ".." or an empty
  // one; its whole path is used instead.
  bool inside = !rel.empty() && *rel.begin() != "..";
  return core::utf8::lossy((inside ? rel : item).native());
}

std::string last_component_of(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The final name of a path whose parts are separated by any of
// `separators`: empty and "." parts dropped; none when nothing is left or the
// last part is "..".
std::optional<std::string_view> last_component(std::string_view text, std::string_view separators) {
  std::optional<std::string_view> last;
  size_t start = 0;
  // With "<=" an empty text still takes one turn, and the text after a final separator is looked
  // at too. "a/b/" gives the parts "a", "b" and "", so the result is "b". As start ends up beyond
  // the size, the loop stops.
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    auto part = text.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  // Only the final part is judged: "a/.." gives none, while "a/../b" gives "b".
  if (last && *last == "..") return std::nullopt;
  return last;
}

// The name a checked file name gives, or Install "Ungültiger Dateiname: {}"
// naming the text it came from.
core::Result<std::string> checked_name(std::optional<std::string_view> name, std::string_view text) {
  // A NUL inside the name is refused because a C path call would stop there and use a shorter name
  // than the one checked.
  if (!name || name->find('\0') != std::string_view::npos)
    return core::fail(core::AppError::install(fmt::format("Ungültiger Dateiname: {}", text)));
  return std::string(*name);
}

// Lower-cased key of the listing order.
std::string sort_key(const ContentEntry& e) { return core::utf8::lower(e.title ? *e.title : e.file_name); }

bool under_any(std::string_view path, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return path.starts_with(p); });
}

core::AppError not_content() { return core::AppError::install(std::string(kNotContentText)); }

// Renames without replacing anything at the target; Io naming `target_text`
// when something is there.
core::Status rename_no_replace(const fs::path& from, const fs::path& to, std::string_view target_text) {
  auto exists = [&] { return core::AppError::io(fmt::format("{} existiert bereits.", target_text)); };
  // The kernel checks the target and renames in one step, so a file that appears at the target at
  // the last moment is not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EEXIST) return core::fail(exists());
  // EINVAL and ENOSYS mean that the flag or the call is not supported and lead to the fallback
  // below; any other error is the real outcome of the rename.
  if (err != EINVAL && err != ENOSYS) return core::fail(core::io_error_from_errno(err));
  // A file system without the no-replace rename: look first.
  if (core::files::entry_exists(to)) return core::fail(exists());
  if (::rename(from.c_str(), to.c_str()) != 0) return core::fail(core::io_error_from_errno(errno));
  return {};
}

}  // namespace

core::json::ordered ContentEntry::serialize() const {
  core::json::ordered j;
  j["path"] = path;
  j["fileName"] = file_name;
  j["projectType"] = project_type;
  j["enabled"] = enabled;
  j["isDir"] = is_dir;
  j["size"] = size;
  // Both arms are wrapped in the json type because the conditional operator needs one common type
  // for a value and a null.
  j["world"] = world ? core::json::ordered(*world) : core::json::ordered(nullptr);
  j["platform"] = platform ? core::json::ordered(*platform) : core::json::ordered(nullptr);
  auto opt = [](const std::optional<std::string>& v) { return v ? core::json::ordered(*v) : core::json::ordered(nullptr); };
  j["projectId"] = opt(project_id);
  j["versionId"] = opt(version_id);
  j["title"] = opt(title);
  j["versionName"] = opt(version_name);
  j["iconUrl"] = opt(icon_url);
  return j;
}

std::string_view content_base_path(std::string_view path) {
  // One suffix is cut at most: "a.jar.disabled.disabled" gives "a.jar.disabled". The result is a
  // view into the caller's text and must not outlive it.
  if (path.size() >= kDisabled.size() && path.ends_with(kDisabled)) path.remove_suffix(kDisabled.size());
  return path;
}

bool walk_content_folder(std::vector<FoundContent>& out, const fs::path& folder, state::ContentType type,
                         const std::optional<std::string>& world) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return is_absence(ec);
  // Turns false when the type of an entry cannot be read. The walk still goes on, so the other
  // entries are listed while the caller learns that the list has gaps.
  bool whole = true;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto name = core::utf8::lossy(it->path().filename().native());
    if (name.starts_with('.') || name == kMenuJar || name == kMenuJarDisabled) continue;
    std::error_code tec;
    // The link itself is looked at, not its target, so a link to a folder is judged by its name
    // like a file and counts only with a fitting ending.
    auto st = it->symlink_status(tec);
    if (tec) {
      whole = false;
      continue;
    }
    bool is_dir = st.type() == fs::file_type::directory;
    if (is_dir ? type == state::ContentType::Mod : !counts_as_file(name, type)) continue;
    out.push_back(FoundContent{it->path(), type, world});
  }
  // A failed increment turns the iterator into the end iterator, which ends the loop like a full
  // listing; only ec tells the two apart.
  return whole && !ec;
}

bool content_entry_is_less(const ContentEntry& a, const ContentEntry& b) { return sort_key(a) < sort_key(b); }

core::Result<std::string> checked_file_name(std::string_view text) { return checked_name(last_component(text, "/\\"), text); }

core::Result<std::string> checked_local_file_name(std::string_view text) { return checked_name(last_component(text, "/"), text); }

core::Result<std::vector<ContentEntry>> scan_instance_content(state::AppState& state, std::string_view instance_id) {
  // The id becomes part of a path, so its form is checked before anything is loaded or listed.
  if (!core::paths::is_portable_name(instance_id)) return core::fail(core::AppError::not_found("Instanz nicht gefunden."));
  TRY(state::load_instance(state, instance_id));
  const auto game_dir = state::instance_game_dir(state.data_dir, instance_id);

  std::vector<FoundContent> found;
  // Each prefix ends in "/", so "saves/World/" protects the rows of that world but not those of
  // "saves/World2/".
  std::vector<std::string> unlisted;  // prefixes whose rows stay: their folder could not be listed
  for (const auto& top : kTopFolders)
    if (!walk_content_folder(found, game_dir / top.name, top.type, std::nullopt)) unlisted.push_back(std::string(top.name) + "/");

  std::error_code ec;
  fs::directory_iterator saves(game_dir / "saves", ec);
  if (ec && !is_absence(ec)) unlisted.push_back("saves/");
  if (!ec) {
    for (; saves != fs::directory_iterator(); saves.increment(ec)) {
      auto world = core::utf8::lossy(saves->path().filename().native());
      std::error_code sec;
      // This status follows links, so a link to a world folder is listed as well. An entry that is
      // gone, or a link leading nowhere, is no error and is dropped by the directory test below.
      auto st = fs::status(saves->path(), sec);
      if (sec && !is_absence(sec)) {
        unlisted.push_back("saves/" + relative_text(game_dir / "saves", saves->path()) + "/");
        continue;
      }
      if (!fs::is_directory(st)) continue;
      if (!walk_content_folder(found, saves->path() / "datapacks", state::ContentType::DataPack, world))
        unlisted.push_back(relative_text(game_dir, saves->path() / "datapacks") + "/");
    }
    // When the listing of saves breaks off, the worlds not reached are unknown, so the rows of all
    // worlds are kept.
    if (ec) unlisted.push_back("saves/");
  }

  auto rows = TRY(state::list_instance_content(state, instance_id));
  std::unordered_set<std::string> seen;
  std::vector<ContentEntry> entries;
  entries.reserve(found.size());
  for (auto& item : found) {
    ContentEntry e;
    e.path = relative_text(game_dir, item.path);
    std::string base(content_base_path(e.path));
    seen.insert(base);
    struct stat st {};
    // Unlike the walk, stat follows a link, so is_dir and size describe its target. If it fails,
    // the entry is still listed with the defaults, no folder and size 0.
    if (::stat(item.path.c_str(), &st) == 0) {
      e.is_dir = S_ISDIR(st.st_mode);
      e.size = static_cast<uint64_t>(st.st_size);
    }
    // Taking the row out of the map leaves only unmatched rows for the clean-up below. If both
    // "a.jar" and "a.jar.disabled" exist, they share one base path, and the one found first gets
    // the platform data.
    if (auto node = rows.extract(base)) {
      auto& row = node.mapped();
      e.platform = row.platform;
      e.project_id = std::move(row.project_id);
      e.version_id = std::move(row.version_id);
      e.title = std::move(row.title);
      e.version_name = std::move(row.version_name);
      e.icon_url = std::move(row.icon_url);
    }
    e.file_name = last_component_of(base);
    e.enabled = !e.path.ends_with(kDisabled);
    e.project_type = item.type;
    e.world = std::move(item.world);
    entries.push_back(std::move(e));
  }

  for (const auto& [path, row] : rows) {
    // A row goes only when no entry has its path, its folder was read whole and no installation is
    // placing it; deleting it on less would lose platform data of a file that may exist.
    if (seen.contains(path) || under_any(path, unlisted) || is_being_placed(state, instance_id, path)) continue;
    auto db = state.db.lock();
    TRY(state::delete_instance_content(*db, instance_id, path));
  }

  // The keys are computed once, as lower-casing in every comparison would repeat the work.
  // Positions are sorted instead of entries, so keys[i] keeps belonging to entries[i]: the keys
  // "b", "a" give the order 1, 0. Equal keys stay in the order of the walk.
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(sort_key(e));
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<ContentEntry> sorted;
  sorted.reserve(entries.size());
  for (size_t i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

core::Result<fs::path> content_file_path(state::AppState& state, std::string_view instance_id, std::string_view path) {
  auto full = TRY(instances::content_entry_path(state, instance_id, path));
  auto parts = core::strings::split(path, '/');
  for (auto part : parts)
    if (!core::paths::is_local_name(part)) return core::fail(core::AppError::install(fmt::format("Ungültiger Pfad: {}", path)));
  // "mods/a.jar" has two parts and "saves/World/datapacks/p.zip" has four. "mods" alone has one
  // and is refused, which keeps a whole content folder from being renamed or removed.
  bool top_file = parts.size() == 2 && std::any_of(kTopFolders.begin(), kTopFolders.end(),
                                                   [&](const TopFolder& f) { return f.name == parts[0]; });
  bool data_pack = parts.size() == 4 && parts[0] == "saves" && parts[2] == "datapacks";
  if (!top_file && !data_pack) return core::fail(not_content());
  // The entry itself may be a link (it is renamed or removed as one); a link
  // on the way would carry the change out of the game directory.
  if (core::paths::crosses_link(state::instance_game_dir(state.data_dir, instance_id), full.parent_path()))
    return core::fail(not_content());
  return full;
}

core::Result<std::string> content_set_enabled(state::AppState& state, std::string_view instance_id, std::string_view path,
                                              bool enabled) {
  TRY(instances::ensure_not_busy(state, instance_id));
  auto source = TRY(content_file_path(state, instance_id, path));
  std::error_code ec;
  // Links are followed here, so a link whose target is gone is reported as not found.
  auto st = fs::status(source, ec);
  if (ec || !fs::exists(st)) return core::fail(core::AppError::not_found("Datei nicht gefunden."));
  // The target is built from the base path, so asking for the present state changes nothing:
  // disabling "mods/a.jar.disabled" gives the same text and returns early. The row needs no
  // update, being keyed by the base path.
  std::string target(content_base_path(path));
  if (!enabled) target += kDisabled;
  if (target == path) return target;
  // The new name is checked like the old one, since cutting the suffix can leave a bad path:
  // "mods/.disabled" would become "mods/".
  auto target_file = TRY(content_file_path(state, instance_id, target));
  TRY(rename_no_replace(source, target_file, target));
  return target;
}

core::Status content_remove(state::AppState& state, std::string_view instance_id, std::string_view path) {
  TRY(instances::ensure_not_busy(state, instance_id));
  auto target = TRY(content_file_path(state, instance_id, path));
  // The file goes first, so a failed removal leaves the row in place. If the delete of the row
  // fails instead, a later scan can still drop it.
  TRY(core::files::remove_path(target));
  auto db = state.db.lock();
  return state::delete_instance_content(*db, instance_id, content_base_path(path));
}

core::Result<uint64_t> content_add_local(state::AppState& state, std::string_view instance_id, state::ContentType type,
                                         const std::vector<std::string>& files) {
  TRY(instances::ensure_not_busy(state, instance_id));
  std::string_view folder_name;
  switch (type) {
    case state::ContentType::Mod: folder_name = "mods"; break;
    case state::ContentType::Shader: folder_name = "shaderpacks"; break;
    case state::ContentType::ResourcePack: folder_name = "resourcepacks"; break;
    default: return core::fail(core::AppError::install("Für diesen Typ bitte den Content-Browser benutzen."));
  }
  auto folder = TRY(instances::content_entry_path(state, instance_id, folder_name));
  const auto game_dir = state::instance_game_dir(state.data_dir, instance_id);
  // Checked before create_dirs, so that no folder is made through a link, and once more afterwards
  // on the folder that then exists.
  if (core::paths::crosses_link(game_dir, folder)) return core::fail(not_content());
  TRY(core::files::create_dirs(folder));
  if (core::paths::crosses_link(game_dir, folder)) return core::fail(not_content());
  for (const auto& file : files) {
    // Only the last component is handed on, so an error message shows the name and not the user's
    // whole path.
    auto name = TRY(checked_local_file_name(last_component(file, "/").value_or("")));
    TRY(core::files::copy_atomic(file, folder / name));
    // A row left at this name belonged to the file just replaced.
    auto row_path = fmt::format("{}/{}", folder_name, content_base_path(name));
    auto db = state.db.lock();
    // The row is dropped after the copy has succeeded; a failed copy returns earlier and leaves
    // the row alone.
    TRY(state::delete_instance_content(*db, instance_id, row_path));
  }
  return static_cast<uint64_t>(files.size());
}

std::vector<std::string> content_worlds(state::AppState& state, std::string_view instance_id) {
  // A malformed id gives an empty list, as there is no error to return here.
  if (!core::paths::is_portable_name(instance_id)) return {};
  return instances::list_worlds(state::instance_game_dir(state.data_dir, instance_id) / "saves");
}

}  // namespace qt::catalogue
