/*
 * Turns a package into JSON with a fixed key order and describes how its manifest and entries are
 * read back. Writing nests: the package serializes its manifest, which serializes its entries.
 * Reading goes through the json_record tables, whose keys have to match those that serialize
 * writes.
 */
#include "content/share_package.hpp"

namespace qt::content {

namespace json = core::json;

core::json::ordered ManifestEntry::serialize() const {
  json::ordered o = json::ordered::object();
  o["platform"] = std::string(state::name_of(platform));
  o["projectId"] = project_id;
  o["versionId"] = version_id;
  o["projectType"] = std::string(state::name_of(project_type));
  // An absent title or world is written as null, so an entry has the same six keys whatever it
  // holds.
  o["title"] = json::or_null(title);
  o["world"] = json::or_null(world);
  return o;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const json::Record<ManifestEntry>& ManifestEntry::json_record() {
  static const json::Record<ManifestEntry> r{
      "ManifestEntry",
      {json::required("platform", &ManifestEntry::platform), json::required("projectId", &ManifestEntry::project_id),
       json::required("versionId", &ManifestEntry::version_id),
       json::required("projectType", &ManifestEntry::project_type), json::optional("title", &ManifestEntry::title),
       json::optional("world", &ManifestEntry::world)}};
  return r;
}

core::json::ordered ShareManifest::serialize() const {
  json::ordered o = json::ordered::object();
  o["format"] = format;
  o["mcVersion"] = mc_version;
  o["loader"] = std::string(state::name_of(loader));
  o["loaderVersion"] = json::or_null(loader_version);
  // Both lists start as explicit arrays: a default JSON value is null, and an empty list would
  // stay null, which the reader refuses.
  json::ordered entries = json::ordered::array();
  for (const auto& e : content) entries.push_back(e.serialize());
  o["content"] = std::move(entries);
  json::ordered names = json::ordered::array();
  for (const auto& s : skipped) names.push_back(s);
  o["skipped"] = std::move(names);
  return o;
}

// `skipped` may be absent (an empty list), never null: its member is no
// optional, so null meets the list reader's type check.
const json::Record<ShareManifest>& ShareManifest::json_record() {
  static const json::Record<ShareManifest> r{
      "ShareManifest",
      {json::required("format", &ShareManifest::format), json::required("mcVersion", &ShareManifest::mc_version),
       json::required("loader", &ShareManifest::loader), json::optional("loaderVersion", &ShareManifest::loader_version),
       json::required("content", &ShareManifest::content), json::optional("skipped", &ShareManifest::skipped)}};
  return r;
}

core::json::ordered SharePackage::serialize() const {
  json::ordered o = json::ordered::object();
  o["manifest"] = manifest.serialize();
  o["files"] = json::or_null(files);
  // The size counts only together with the text: a files_size of 500 without files is written as
  // 0.
  o["filesSize"] = files ? files_size : 0;
  return o;
}

}  // namespace qt::content
