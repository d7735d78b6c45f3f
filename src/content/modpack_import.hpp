#pragma once
// Turning a modpack archive (a Modrinth pack or a CurseForge pack) into a new,
// installed instance: the instance's game, loader and name come from the
// pack, its files and overrides go into the game directory, its content is
// recorded, and the game and loader are installed.
//
// Versions and names from the pack become paths and URL parts only when they
// are plain ids; nothing is created before the pack was read and checked.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "content/zip_subtree.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "instances/busy.hpp"
#include "runtime/app_handle.hpp"
#include "state/enums.hpp"
#include "state/instance_row.hpp"

namespace qt::content {

struct ImportResult {
  state::Instance instance;
  uint64_t blocked = 0;  // files handed to the blocked downloads
  std::vector<std::string> warnings;
  // {instance, blocked, warnings}
  core::json::ordered serialize() const;
};

// Where a pack installed from a platform came from.
struct PackOrigin {
  std::string project_id;
  std::string version_id;
  std::optional<std::string> icon_url;
  state::Platform platform = state::Platform::Modrinth;
};

// Starts an import's work on the instance it has just created: marks it busy, then tells the page
// that the list changed and that the instance is installing. The mark ends the work on every path.
core::Result<instances::WorkMark> open_import(runtime::AppHandle& app, const std::string& instance_id);

// Installs the game of an import's instance once the pack's own files are in place. The instance
// is complete from then on (no longer unfinished): a run killed while the game installs leaves it
// as any failed installation does, kept for another try.
core::Status install_imported_game(runtime::AppHandle& app, const std::string& instance_id);

// Ends an import's work on its instance, whatever the outcome: the unfinished and busy marks go,
// the page learns that the instance stopped (with the failure, if any) and that the list changed.
// Hands the outcome back.
core::Status close_import(runtime::AppHandle& app, instances::WorkMark work, core::Status outcome);

// Reads the archive ("modrinth.index.json" first, then "manifest.json"),
// resolves the loader version (Forge and NeoForge against the loader's list),
// creates the instance (with the origin's columns when given), marks it busy
// and sends "instances-changed" and "game-state" "installing", installs the
// pack's content, then the game. A failed content step removes the instance
// again; a failed game install leaves it. Always ends with "game-state"
// "stopped" (the error text after a failed game install) and
// "instances-changed" once the instance exists. The pack's files (as their
// records declare them) and its overrides are held together against the
// free space before the first download (check_pack_space): a pack that
// cannot fit fetches nothing and leaves no instance.
core::Result<ImportResult> install_modpack_archive(runtime::AppHandle& app, const std::filesystem::path& archive,
                                                   const std::optional<PackOrigin>& origin);
// The same with the free space measured by `free_space`.
core::Result<ImportResult> install_modpack_archive(runtime::AppHandle& app, const std::filesystem::path& archive,
                                                   const std::optional<PackOrigin>& origin, const UnpackSpace& free_space);

// The loader version an instance gets for a pack's Forge or NeoForge version:
// the list entry equal to it or to "{mc}-{version}", else the first starting
// with "{mc}-{version}-"; none when the list has neither.
std::optional<std::string> match_forge_loader_version(const std::vector<std::string>& ids, std::string_view mc_version,
                                                      std::string_view pack_version);

}  // namespace qt::content
