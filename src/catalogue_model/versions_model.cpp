/*
 * Writes version records as ordered JSON, describes how the version filter is read, and holds two
 * selection rules. A version's serializer calls those of its file and its dependencies and nests
 * what they return. One rule turns an instance's loader and game version into platform tags; the
 * other sorts a list of versions by date and moves a single one out.
 */
#include "catalogue_model/versions_model.hpp"

#include <algorithm>

#include "catalogue_model/model.hpp"

namespace qt::catalogue_model {

core::json::ordered ContentFile::serialize() const {
  using core::json::or_null;
  core::json::ordered o = core::json::ordered::object();
  o["url"] = or_null(url);
  o["fileName"] = file_name;
  o["size"] = size;
  o["sha1"] = or_null(sha1);
  o["sha256"] = or_null(sha256);
  o["externalUrl"] = or_null(external_url);
  return o;
}

core::json::ordered ContentDependency::serialize() const {
  using core::json::or_null;
  core::json::ordered o = core::json::ordered::object();
  o["projectId"] = or_null(project_id);
  o["versionId"] = or_null(version_id);
  o["name"] = or_null(name);
  o["kind"] = std::string(core::json::enum_name(kind));
  return o;
}

void serialize_text_format(core::json::ordered& obj, std::string_view key, TextFormat format) {
  obj[std::string(key)] = std::string(core::json::enum_name(format));
}

core::json::ordered ContentVersion::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  serialize_platform_entry(o, platform);
  o["id"] = id;
  o["projectId"] = project_id;
  o["name"] = name;
  o["versionNumber"] = version_number;
  o["versionType"] = version_type;
  o["date"] = date;
  o["downloads"] = downloads;
  o["gameVersions"] = game_versions;
  o["loaders"] = loaders;
  o["changelog"] = core::json::or_null(changelog);
  serialize_text_format(o, "changelogFormat", changelog_format);
  // The explicit JSON null gives both branches of the conditional the same type.
  o["file"] = file ? file->serialize() : core::json::ordered(nullptr);
  core::json::ordered deps = core::json::ordered::array();
  for (const auto& d : dependencies) deps.push_back(d.serialize());
  o["dependencies"] = std::move(deps);
  return o;
}

const core::json::Record<VersionFilter>& VersionFilter::json_record() {
  using namespace core::json;
  // Positional in the array form: [gameVersion, loader], both places required.
  static const Record<VersionFilter> r{
      "VersionFilter",
      {optional_positional("gameVersion", &VersionFilter::game_version), optional_positional("loader", &VersionFilter::loader)}};
  return r;
}

// The instance's own loader comes first and any other it can use follows: Quilt gives quilt, then
// fabric. Vanilla gives an empty list.
std::vector<std::string> accepted_loaders(state::Loader loader, std::string_view mc_version) {
  switch (loader) {
    case state::Loader::Vanilla: return {};
    case state::Loader::Fabric: return {"fabric"};
    case state::Loader::Quilt: return {"quilt", "fabric"};
    case state::Loader::Forge: return {"forge"};
    case state::Loader::NeoForge:
      // The 1.20.1 NeoForge line still loads Forge mods.
      if (mc_version == "1.20.1") return {"neoforge", "forge"};
      // The comparison above is on the exact text, so 1.20.2, for example, ends here.
      return {"neoforge"};
  }
  // Each case above returns, so this serves only a value that none of them names.
  return {};
}

std::optional<ContentVersion> pick_newest_release(std::vector<ContentVersion> versions) {
  if (versions.empty()) return std::nullopt;
  // The dates are compared as text, which matches the order in time only if they share a format
  // that sorts that way, such as ISO 8601 in one time zone. Versions with equal dates keep their
  // incoming order.
  std::stable_sort(versions.begin(), versions.end(), [](const ContentVersion& a, const ContentVersion& b) { return a.date > b.date; });
  // After the sort the first release met is the newest: with a beta from May and releases from
  // April and March, April's is returned. The vector was taken by value, so moving an element out
  // is allowed.
  for (auto& v : versions)
    if (v.version_type == "release") return std::move(v);
  // No release was found, so the newest version of whatever type is taken; the empty list was
  // ruled out at the top.
  return std::move(versions.front());
}

}  // namespace qt::catalogue_model
