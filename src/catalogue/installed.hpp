#pragma once
// Installed content of an instance: the content folders of its game directory
// joined with their instance_content rows, and the commands on them. The disk
// is the truth: an entry is disabled by the suffix ".disabled" on its name and
// nothing else, and a row only adds platform data to a file that exists. Rows
// are keyed by the base path (the path less ".disabled"), so they survive
// switching an entry off and on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "state/app_state.hpp"
#include "state/enums.hpp"

namespace qt::catalogue {

inline constexpr std::string_view kNotContentText = "Dieser Pfad gehört nicht zu den Inhalten.";

// One listed item, the reply of content_list.
struct ContentEntry {
  std::string path;       // relative to the game directory, "/" separated, ".disabled" kept
  std::string file_name;  // last component of the base path
  state::ContentType project_type = state::ContentType::Mod;
  bool enabled = true;
  bool is_dir = false;
  uint64_t size = 0;
  std::optional<std::string> world;  // datapacks only
  std::optional<state::Platform> platform;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> title;
  std::optional<std::string> version_name;
  std::optional<std::string> icon_url;

  // All thirteen keys in order, absent values as null.
  core::json::ordered serialize() const;
};

// One counting entry of a content folder, as the walk finds it.
struct FoundContent {
  std::filesystem::path path;
  state::ContentType type = state::ContentType::Mod;
  std::optional<std::string> world;
};

// The path less one trailing ".disabled" (byte-exact, case-sensitive).
std::string_view content_base_path(std::string_view path);

// Appends the counting entries of one folder in listing order: names
// beginning with "." and the launcher's menu mod are skipped; a file counts
// when its lower-cased name less ".disabled" ends in ".jar" or ".litemod"
// (mods) or ".zip" (the others); a folder counts everywhere but in mods.
// Never fails. Returns false when the folder is there but could not be listed
// whole, so that the caller keeps the rows below it; a missing folder is
// listed (as empty).
bool walk_content_folder(std::vector<FoundContent>& out, const std::filesystem::path& folder, state::ContentType type,
                         const std::optional<std::string>& world);

// The listing order: by title when there is one (also an empty one), else by
// file name, both lower-cased with the full Unicode mapping and compared as
// UTF-8 bytes.
bool content_entry_is_less(const ContentEntry& a, const ContentEntry& b);

// The final component of a path given as text ("/" and "\" both separate):
// a/b/c.jar gives c.jar. Install "Ungültiger Dateiname: {}" naming the text
// when there is none or it is "." or "..".
core::Result<std::string> checked_file_name(std::string_view text);
// The same for a path on this machine, where only "/" separates and a
// backslash is a character of the name: a/we\ird.jar gives we\ird.jar.
core::Result<std::string> checked_local_file_name(std::string_view text);

// Lists mods, resourcepacks, shaderpacks and the datapacks of every world
// folder, joins each entry with the row of its base path, deletes the rows
// whose file is gone, and returns the entries sorted by content_entry_is_less.
// Rows below a folder that could not be listed, and rows of files an
// installation is placing (PlacingMark), are kept. NotFound "Instanz nicht
// gefunden." for an unknown instance; Db when a query or a delete fails.
core::Result<std::vector<ContentEntry>> scan_instance_content(state::AppState& state, std::string_view instance_id);

// The file of a content entry path from the page: exactly
// "mods|resourcepacks|shaderpacks/<name>" or "saves/<world>/datapacks/<name>",
// no link on the way below the game directory. Install "Ungültiger Pfad: {}"
// for empty, ".", ".." or absolute parts and for "\"; Install
// "Dieser Pfad gehört nicht zu den Inhalten." for any other shape, a whole
// content folder or a link on the way. Computes and looks at links only.
core::Result<std::filesystem::path> content_file_path(state::AppState& state, std::string_view instance_id,
                                                      std::string_view path);

// content_set_enabled: renames the entry to or from its ".disabled" form and
// returns the new path; the path itself when it already has the wanted form.
// NotFound "Datei nicht gefunden." when the entry is not there; Io naming the
// other form when that exists too (nothing is renamed then). Launch when the
// instance is busy.
core::Result<std::string> content_set_enabled(state::AppState& state, std::string_view instance_id, std::string_view path,
                                              bool enabled);

// content_remove: deletes the entry (a folder with all it holds, a link as
// itself; nothing there is fine) and the row of its base path.
core::Status content_remove(state::AppState& state, std::string_view instance_id, std::string_view path);

// content_add_local: copies the user's files into mods, shaderpacks or
// resourcepacks (through a temporary file each), dropping a row left at a
// replaced name; returns the number of files. Install "Für diesen Typ bitte
// den Content-Browser benutzen." for the other types; the first bad name or
// copy failure ends it, files copied before stay.
core::Result<uint64_t> content_add_local(state::AppState& state, std::string_view instance_id, state::ContentType type,
                                         const std::vector<std::string>& files);

// content_worlds: the worlds of the instance's saves folder (holding a
// regular level.dat), sorted by their UTF-8 bytes; none when there are none.
std::vector<std::string> content_worlds(state::AppState& state, std::string_view instance_id);

}  // namespace qt::catalogue
