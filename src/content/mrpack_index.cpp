/*
 * Reads a Modrinth index and plans what to do with it, without downloading or writing. The helpers
 * each answer one question about a dependency, path or address; walk_pack_files combines them per
 * file. A bad path fails the whole walk, whereas a missing address or checksum costs only that
 * file. Jobs and rows are separate lists, and a job may have no row.
 */
#include "content/mrpack_index.hpp"

#include <fmt/format.h>

#include "core/paths.hpp"
#include "net/address_field.hpp"

namespace qt::content {

namespace fs = std::filesystem;
using namespace core::json;

const Record<MrEnv>& MrEnv::json_record() {
  static const Record<MrEnv> r{"MrEnv", {optional("client", &MrEnv::client)}};
  return r;
}

// Only the path is required here. A file lacking downloads or hashes still parses and is sorted
// out later by walk_pack_files with a warning.
const Record<MrFile>& MrFile::json_record() {
  static const Record<MrFile> r{"MrFile",
                                {required("path", &MrFile::path), optional("hashes", &MrFile::hashes),
                                 optional("env", &MrFile::env), net::optional_address("downloads", &MrFile::downloads),
                                 optional("fileSize", &MrFile::file_size)}};
  return r;
}

const Record<MrIndex>& MrIndex::json_record() {
  static const Record<MrIndex> r{"MrIndex",
                                 {required("name", &MrIndex::name), optional("versionId", &MrIndex::version_id),
                                  optional("files", &MrIndex::files), optional("dependencies", &MrIndex::dependencies)}};
  return r;
}

core::Result<MrIndex> read_mrpack_index(std::string_view text) { return core::json::from_text<MrIndex>(text); }

std::optional<std::string> find_minecraft_dependency(const std::map<std::string, std::string>& dependencies) {
  auto it = dependencies.find("minecraft");
  if (it == dependencies.end()) return std::nullopt;
  return it->second;
}

core::Result<std::string> require_pack_minecraft_version(const std::map<std::string, std::string>& dependencies) {
  auto mc = find_minecraft_dependency(dependencies);
  if (!mc) return core::fail(core::AppError::install("Das Modpack nennt keine Minecraft-Version."));
  return std::move(*mc);
}

std::optional<std::pair<state::Loader, std::string>> find_pack_loader(const std::map<std::string, std::string>& dependencies) {
  // The order of this table decides when a pack names several loaders: with both "forge" and
  // "neoforge" present, NeoForge wins. Iterating the map instead would go alphabetically.
  static constexpr std::pair<std::string_view, state::Loader> kKeys[] = {
      {"neoforge", state::Loader::NeoForge},
      {"forge", state::Loader::Forge},
      {"fabric-loader", state::Loader::Fabric},
      {"quilt-loader", state::Loader::Quilt},
  };
  for (const auto& [key, loader] : kKeys)
    if (auto it = dependencies.find(std::string(key)); it != dependencies.end()) return std::pair{loader, it->second};
  return std::nullopt;
}

std::optional<state::ContentType> project_type_for_pack_path(std::string_view row_path) {
  // "mods/a.jar" gives "mods". The path must already use "/", which walk_pack_files ensures by
  // joining the parts itself.
  auto first = row_path.substr(0, row_path.find('/'));
  if (first == "mods") return state::ContentType::Mod;
  if (first == "shaderpacks") return state::ContentType::Shader;
  if (first == "resourcepacks") return state::ContentType::ResourcePack;
  return std::nullopt;
}

// Trailing slashes of the base are trimmed so that the prefix is built with exactly one. For
// "{cdn}/data/AAA/versions/BBB/x.jar" the rest shrinks from "AAA/versions/BBB/x.jar" to
// "BBB/x.jar", giving the pair AAA and BBB.
std::optional<std::pair<std::string, std::string>> parse_modrinth_cdn_url(std::string_view url, std::string_view cdn_base) {
  while (!cdn_base.empty() && cdn_base.back() == '/') cdn_base.remove_suffix(1);
  // Without a base there is nothing to compare with, and the prefix would be just "/data/".
  if (cdn_base.empty()) return std::nullopt;
  const std::string start = std::string(cdn_base) + "/data/";
  if (!url.starts_with(start)) return std::nullopt;
  auto rest = url.substr(start.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto project = rest.substr(0, slash);
  rest = rest.substr(slash + 1);
  constexpr std::string_view kVersions = "versions/";
  if (!rest.starts_with(kVersions)) return std::nullopt;
  rest = rest.substr(kVersions.size());
  // With no further "/", find gives npos and the whole rest is the version.
  auto version = rest.substr(0, rest.find('/'));
  return std::pair{std::string(project), std::string(version)};
}

// "mods//./a.jar" and "mods\a.jar" both give {"mods", "a.jar"}; "./mods/a.jar" and "mods/../a.jar"
// give none.
std::optional<std::vector<std::string>> pack_path_parts(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  if (path.front() == '/' || path.front() == '\\') return std::nullopt;
  std::vector<std::string> parts;
  bool first = true;
  size_t start = 0;
  // The bound includes path.size(): after "mods/" the last round starts at 5, sees an empty part
  // and skips it.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    // A leading "." part, "..", and any ":" (a drive, or a stream on Windows) are refused.
    if (part == "." && first) return std::nullopt;
    first = false;
    if (part == ".") continue;
    if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    parts.emplace_back(part);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

bool is_allowed_pack_url(std::string_view url, const state::Endpoints& endpoints) {
  if (url.starts_with("https://")) return true;
  // Plain http only where the endpoints table names a loopback stand-in:
  // upgrade_insecure leaves exactly those addresses as they are.
  return url.starts_with("http://") && endpoints.upgrade_insecure(std::string(url)) == url;
}

core::Result<PackFileWalk> walk_pack_files(const std::vector<MrFile>& files, const fs::path& game_dir,
                                           const state::Endpoints& endpoints) {
  PackFileWalk walk;
  for (const auto& file : files) {
    // Comes before the path check, so a file the client does not use cannot fail the pack through
    // its path.
    if (file.env && file.env->client == "unsupported") continue;
    auto invalid = [&] { return core::fail(core::AppError::install("Ungültiger Pfad: " + file.path)); };
    auto parts = pack_path_parts(file.path);
    if (!parts) return invalid();
    // Rebuilt from the parts, so target and content row share one spelling: "mods\a.jar" becomes
    // "mods/a.jar". Messages keep the path as the pack wrote it.
    std::string row_path;
    for (const auto& part : *parts) row_path += (row_path.empty() ? "" : "/") + part;
    auto target = core::paths::join_under(game_dir, row_path);
    // The parts are already plain; this further checks the joined result against the real
    // directory, including links that exist there.
    if (!target || !core::paths::is_within(game_dir, *target) || core::paths::crosses_link(game_dir, *target))
      return invalid();

    const std::string* url = nullptr;
    // The first allowed address wins. The job carries only this one, so later entries are not a
    // fallback if the download fails.
    for (const auto& d : file.downloads)
      if (is_allowed_pack_url(d, endpoints)) {
        url = &d;
        break;
      }
    if (!url) {
      walk.warnings.push_back(fmt::format("{}: keine sichere Download-Adresse.", file.path));
      continue;
    }
    auto sha1 = file.hashes.find("sha1");
    // Without a SHA-1 the content could not be verified, so the file is left out and not fetched
    // unchecked.
    if (sha1 == file.hashes.end()) {
      walk.warnings.push_back(fmt::format("{}: keine Prüfsumme, übersprungen.", file.path));
      continue;
    }
    const auto size = file.file_size && *file.file_size != 0 ? file.file_size : std::nullopt;  // 0: not known
    walk.jobs.push_back({*url, *target, size, sha1->second, std::nullopt});

    auto type = project_type_for_pack_path(row_path);
    // Files elsewhere, such as "config/a.toml", are downloaded but get no content row.
    if (!type) continue;
    state::InstalledContent row;
    row.path = row_path;
    row.project_type = *type;
    // A file from another host still gets a row, but without platform and ids, so no title or icon
    // is looked up for it later.
    if (auto ids = parse_modrinth_cdn_url(*url, endpoints.modrinth_cdn)) {
      row.platform = state::Platform::Modrinth;
      row.project_id = ids->first;
      row.version_id = ids->second;
    }
    walk.rows.push_back(std::move(row));
  }
  return walk;
}

}  // namespace qt::content
