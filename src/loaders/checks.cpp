/*
 * Turns two questions about a loader's documents, whether their ids are plain and whether a target
 * path crosses a link, into install errors a caller can pass on before writing.
 */
#include "loaders/checks.hpp"

#include <fmt/format.h>

#include "core/paths.hpp"

namespace qt::loaders {

core::Status check_version_ids(const meta::VersionJson& version) {
  if (!meta::is_plain_version_id(version.id)) return core::fail(meta::invalid_version_id(version.id));
  if (version.inheritsFrom && !meta::is_plain_version_id(*version.inheritsFrom))
    return core::fail(meta::invalid_version_id(*version.inheritsFrom));
  return {};
}

core::Status refuse_links(const std::filesystem::path& libraries_root, const std::filesystem::path& target) {
  if (!core::paths::crosses_link(libraries_root, target)) return {};
  // The message shows the path relative to the store, with forward slashes.
  return core::fail(core::AppError::install(
      fmt::format("Ungültiger Bibliothekspfad: {}", target.lexically_relative(libraries_root).generic_string())));
}

}  // namespace qt::loaders
