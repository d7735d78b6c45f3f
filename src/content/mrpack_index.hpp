#pragma once
// The index of a Modrinth pack ("modrinth.index.json" at the archive's root):
// its reading, the Minecraft version and loader it asks for, and the walk
// that turns its files into downloads, content rows and warnings.
//
// Index paths come from whoever built the pack: a path reaches the disk only
// when it is a plain relative path that stays inside the game directory and
// crosses no link there. Download addresses must be https, except under a
// loopback base of the endpoints table, where the stand-ins answer plain http.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "download/download.hpp"
#include "state/content_row.hpp"
#include "state/endpoints.hpp"
#include "state/enums.hpp"

namespace qt::content {

inline constexpr std::string_view kModrinthIndexName = "modrinth.index.json";

struct MrEnv {
  std::optional<std::string> client;  // only "unsupported" has an effect
  static const core::json::Record<MrEnv>& json_record();
};

struct MrFile {
  std::string path;
  std::map<std::string, std::string> hashes;  // by algorithm; only "sha1" is used
  std::optional<MrEnv> env;
  std::vector<std::string> downloads;  // in order of preference
  std::optional<uint64_t> file_size;
  static const core::json::Record<MrFile>& json_record();
};

struct MrIndex {
  std::string name;
  std::optional<std::string> version_id;
  std::vector<MrFile> files;
  std::map<std::string, std::string> dependencies;
  static const core::json::Record<MrIndex>& json_record();
};

// Json "Ungültiges JSON: …" for malformed text, a missing, repeated or mistyped key.
core::Result<MrIndex> read_mrpack_index(std::string_view text);

// The value of "minecraft", or none.
std::optional<std::string> find_minecraft_dependency(const std::map<std::string, std::string>& dependencies);
// Install "Das Modpack nennt keine Minecraft-Version." when there is none.
core::Result<std::string> require_pack_minecraft_version(const std::map<std::string, std::string>& dependencies);
// The first of "neoforge", "forge", "fabric-loader", "quilt-loader" present,
// with its value as the loader version; none means vanilla.
std::optional<std::pair<state::Loader, std::string>> find_pack_loader(const std::map<std::string, std::string>& dependencies);

// mod, shader or resourcepack by the first folder of a row path ("mods",
// "shaderpacks", "resourcepacks", exact case); none elsewhere.
std::optional<state::ContentType> project_type_for_pack_path(std::string_view row_path);

// (project id, version id) of "{cdn}/data/{project}/versions/{version}[/…]",
// the CDN base taken from the endpoints table; none for any other address.
std::optional<std::pair<std::string, std::string>> parse_modrinth_cdn_url(std::string_view url, std::string_view cdn_base);

// The parts of a pack path ("/" and "\" separate; empty parts and inner "."
// parts dropped), or none when it is empty, starts with a separator, a drive
// or a "." part, or holds "..", NUL or a part with ":".
std::optional<std::vector<std::string>> pack_path_parts(std::string_view path);

// Whether a pack or platform file may be fetched from this address: https,
// or plain http under a loopback base of the endpoints table.
bool is_allowed_pack_url(std::string_view url, const state::Endpoints& endpoints);

// What the walk over an index's files gives, each in the order of "files".
struct PackFileWalk {
  std::vector<std::string> warnings;
  std::vector<download::DownloadJob> jobs;
  std::vector<state::InstalledContent> rows;
};

// A file's "fileSize" is its download's stated size; absent or 0 it states
// none (tools that do not know the size write 0). Files the client does not
// support are skipped silently; an address that
// is not allowed or a missing SHA-1 gives a warning and skips the file; a
// path that is not plain, or that would land outside the game directory or
// through a link, ends the walk with Install "Ungültiger Pfad: {path}".
core::Result<PackFileWalk> walk_pack_files(const std::vector<MrFile>& files, const std::filesystem::path& game_dir,
                                           const state::Endpoints& endpoints);

}  // namespace qt::content
