/*
 * Builds one neutral version out of one CurseForge file record without sending a request. The
 * record is taken by value, so its strings are moved out, and the display name, needed twice, is
 * copied the first time and moved the second.
 */
#include "catalogue/curseforge_version.hpp"

#include <cmath>
#include <fmt/format.h>

#include "core/strings.hpp"
#include "core/utf8.hpp"

namespace qt::catalogue {

namespace {

// A floating-point count as a whole number: fraction dropped, NaN and
// negatives 0, values at or above 2^64 the largest one.
uint64_t saturating_count(double d) {
  // NaN is tested by itself because every comparison with it is false and it would reach the cast.
  if (std::isnan(d) || d <= 0) return 0;
  // The bound is 2^64; casting a double this large to uint64_t would be undefined, so 1e20 becomes
  // UINT64_MAX.
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(d);
}

catalogue_model::DependencyKind kind_of_relation(uint8_t relation) {
  switch (relation) {
    case 1:
    case 6: return catalogue_model::DependencyKind::Embedded;
    case 3: return catalogue_model::DependencyKind::Required;
    case 5: return catalogue_model::DependencyKind::Incompatible;
    default: return catalogue_model::DependencyKind::Optional;
  }
}

}  // namespace

catalogue_model::ContentVersion version_from_curseforge_file(curseforge::File file, std::string_view page_url) {
  catalogue_model::ContentVersion v;
  v.platform = state::Platform::CurseForge;
  // One tag list is split in two: "NeoForge" goes to loaders as "neoforge", "1.20.1" to game
  // versions, and a tag such as "Client" to neither.
  for (auto& tag : file.game_versions) {
    std::string lower = core::utf8::lower(tag);
    if (lower == "neoforge" || lower == "fabric" || lower == "forge" || lower == "quilt") {
      v.loaders.push_back(std::move(lower));
    } else if (!tag.empty() && tag.front() >= '0' && tag.front() <= '9') {
      v.game_versions.push_back(std::move(tag));
    }
  }
  catalogue_model::ContentFile f;
  // The first hash with algo 1 wins; without one sha1 stays unset.
  for (const auto& h : file.hashes)
    if (h.algo == 1) {
      f.sha1 = core::strings::ascii_lower(h.value);
      break;
    }
  v.id = fmt::format("{}", file.id);
  v.project_id = fmt::format("{}", file.mod_id);
  v.name = file.display_name;
  v.version_number = std::move(file.display_name);
  v.version_type = file.release_type == 1 ? "release" : file.release_type == 2 ? "beta" : "alpha";
  v.date = std::move(file.file_date);
  v.downloads = saturating_count(file.download_count);
  f.file_name = std::move(file.file_name);
  f.size = file.file_length;
  // Just one of url and external_url is set.
  if (file.download_url) {
    f.url = std::move(file.download_url);
  } else {
    f.external_url = fmt::format("{}/download/{}", page_url, file.id);
  }
  v.file = std::move(f);
  for (const auto& d : file.dependencies)
    v.dependencies.push_back({fmt::format("{}", d.mod_id), std::nullopt, std::nullopt, kind_of_relation(d.relation_type)});
  v.changelog_format = catalogue_model::TextFormat::Html;
  return v;
}

}  // namespace qt::catalogue
