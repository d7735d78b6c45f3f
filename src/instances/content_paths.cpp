/*
 * Path building and world listing for an instance's content. A relative path is split and checked
 * first, then the id, and only then are both joined to the data folder; no database row is
 * consulted, so a result does not prove that the instance exists.
 */
#include "instances/content_paths.hpp"

#include <algorithm>
#include <array>

#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "instances/records.hpp"
#include "state/instance_row.hpp"

namespace qt::instances {

core::Result<std::filesystem::path> content_entry_path(state::AppState& state, std::string_view id, std::string_view relative) {
  auto invalid = [&] { return core::fail(core::AppError::install("Ungültiger Pfad: " + std::string(relative))); };
  // Only "/" separates: a backslash belongs to the name of a file on this system.
  auto pieces = core::paths::relative_path_pieces(relative);
  if (!pieces || pieces->empty()) return invalid();
  static constexpr std::array<std::string_view, 4> kFolders{"mods", "resourcepacks", "shaderpacks", "saves"};
  // Only the first piece is compared, whole and case-sensitively: "mods/a.jar" and plain "mods"
  // pass, "Mods/a.jar" does not.
  if (std::find(kFolders.begin(), kFolders.end(), pieces->front()) == kFolders.end())
    return core::fail(core::AppError::install("Dieser Pfad gehört nicht zu den Inhalten."));
  if (!core::paths::is_portable_name(id)) return core::fail(core::AppError::not_found("Instanz nicht gefunden."));
  return *core::paths::join_relative_path(state::instance_game_dir(state.data_dir, id), relative);
}

std::vector<std::string> list_worlds(const std::filesystem::path& saves_dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(saves_dir, ec);
  if (ec) return out;
  // A failing increment turns the iterator into the end iterator, so the loop stops and the worlds
  // found so far are still returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code fec;
    if (!fs::is_regular_file(it->path() / "level.dat", fec)) continue;
    out.push_back(core::utf8::lossy(it->path().filename().native()));
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

}  // namespace qt::instances
