/*
 * Turns an old install profile into one library file and one stored version document. The document
 * is parsed, checked and adjusted in memory first, then the library is extracted, and the document
 * is written last. A failure on the way therefore returns before this code stores a version whose
 * Forge library was not extracted.
 */
#include "loaders/forge_legacy.hpp"

#include <fmt/format.h>

#include "core/archive.hpp"
#include "loaders/checks.hpp"
#include "meta/maven.hpp"
#include "meta/rules.hpp"
#include "meta/version.hpp"

namespace qt::loaders {

namespace {

// A non-object, a missing key and a value of another type all give an empty string, so malformed
// profiles reach the caller's own error messages instead of a JSON exception.
std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

core::Result<std::string> install_forge_legacy(const std::filesystem::path& data_dir, const state::Endpoints& endpoints,
                                               const std::filesystem::path& installer, const nlohmann::json& profile,
                                               const nlohmann::json& version_info, const std::string& mc_version) {
  auto parsed = meta::VersionJson::deserialize_value(version_info);
  if (!parsed) return core::fail(core::json::to_app_error(parsed.error()));
  meta::VersionJson version = std::move(*parsed);
  TRY(check_version_ids(version));
  if (!version.inheritsFrom) version.inheritsFrom = mc_version;
  for (auto& lib : version.libraries)
    if (lib.url) lib.url = meta::move_retired_forge_url(std::move(*lib.url), endpoints);

  if (!profile.is_object() || !profile.contains("install"))
    return core::fail(core::AppError::install("install_profile.json: Abschnitt \"install\" fehlt."));
  // On a const json, operator[] requires the key to exist; the check above guarantees that.
  const auto& install = profile["install"];
  const std::string path = text_member(install, "path");
  const std::string file_path = text_member(install, "filePath");

  const auto root = meta::libraries_dir(data_dir);
  auto target = meta::library_file(root, path);
  if (!target) return core::fail(core::AppError::install(fmt::format("Ungültiger Forge-Pfad: {}", path)));
  TRY(refuse_links(root, *target));
  // TRY passes on archive and file errors; a false result means the entry is absent.
  if (!TRY(core::extract_zip_entry_to_file(installer, file_path, *target)))
    return core::fail(core::AppError::install(fmt::format("{} fehlt im Installer.", file_path)));

  TRY(meta::write_version_json(data_dir, version));
  // A member is not moved implicitly on return, hence the explicit move.
  return std::move(version.id);
}

}  // namespace qt::loaders
