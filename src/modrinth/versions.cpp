/*
 * Decodes Modrinth's version records and maps them to the neutral version record. The json_record
 * tables tie members to JSON keys, while files take an extra step at the end of the code that
 * settles their download address during reading. By the time version_from_modrinth_version picks
 * the install file, its address is therefore final and is only moved across.
 */
#include "modrinth/versions.hpp"

#include "net/address_field.hpp"

#include <algorithm>

namespace qt::modrinth {

using core::json::optional;
using core::json::Record;
using core::json::required;

const Record<VersionDependency>& VersionDependency::json_record() {
  static const Record<VersionDependency> r{"VersionDependency",
                                           {optional("version_id", &VersionDependency::version_id),
                                            optional("project_id", &VersionDependency::project_id),
                                            required("dependency_type", &VersionDependency::dependency_type)}};
  return r;
}

const Record<File>& File::json_record() {
  static const Record<File> r{"File",
                              {required("hashes", &File::hashes), required("url", &File::url),
                               required("filename", &File::filename),
                               optional("primary", &File::primary), optional("size", &File::size)}};
  return r;
}

const Record<Version>& Version::json_record() {
  static const Record<Version> r{"Version",
                                 {required("id", &Version::id), required("project_id", &Version::project_id),
                                  required("name", &Version::name), required("version_number", &Version::version_number),
                                  optional("changelog", &Version::changelog), optional("dependencies", &Version::dependencies),
                                  optional("game_versions", &Version::game_versions), required("version_type", &Version::version_type),
                                  optional("loaders", &Version::loaders), optional("files", &Version::files),
                                  required("date_published", &Version::date_published), optional("downloads", &Version::downloads)}};
  return r;
}

catalogue_model::ContentVersion version_from_modrinth_version(Version version) {
  catalogue_model::ContentVersion v;
  v.platform = state::Platform::Modrinth;
  auto chosen = std::find_if(version.files.begin(), version.files.end(), [](const File& f) { return f.primary; });
  // With no primary file the first one is taken. For an empty list begin() equals end(), so the
  // check below leaves `v.file` unset.
  if (chosen == version.files.end()) chosen = version.files.begin();
  if (chosen != version.files.end()) {
    catalogue_model::ContentFile f;
    f.file_name = std::move(chosen->filename);
    f.url = std::move(chosen->url);
    f.size = chosen->size;
    // Other digests in the map are ignored; a file without a "sha1" entry is still used, with
    // `f.sha1` left as it was created.
    if (auto it = chosen->hashes.find("sha1"); it != chosen->hashes.end()) f.sha1 = std::move(it->second);
    v.file = std::move(f);
  }
  for (auto& d : version.dependencies) {
    // Optional is also the fallback: a dependency type that matches none of the three texts below
    // is kept as Optional and not dropped.
    catalogue_model::DependencyKind kind = catalogue_model::DependencyKind::Optional;
    if (d.dependency_type == "required") kind = catalogue_model::DependencyKind::Required;
    if (d.dependency_type == "incompatible") kind = catalogue_model::DependencyKind::Incompatible;
    if (d.dependency_type == "embedded") kind = catalogue_model::DependencyKind::Embedded;
    // Either id may be absent, since the reply can name a project, a version or both; they are
    // passed on unchecked.
    v.dependencies.push_back({std::move(d.project_id), std::move(d.version_id), std::nullopt, kind});
  }
  v.id = std::move(version.id);
  v.project_id = std::move(version.project_id);
  v.name = std::move(version.name);
  v.version_number = std::move(version.version_number);
  v.version_type = std::move(version.version_type);
  v.date = std::move(version.date_published);
  v.downloads = version.downloads;
  v.game_versions = std::move(version.game_versions);
  v.loaders = std::move(version.loaders);
  v.changelog = std::move(version.changelog);
  // Modrinth changelogs are written in Markdown. The format is set even when the changelog is
  // absent.
  v.changelog_format = catalogue_model::TextFormat::Markdown;
  return v;
}

}  // namespace qt::modrinth

namespace qt::core::json {

// This specialisation is what runs for each entry of a version's "files" list. It calls the
// record's own read, because going through Read<File> again would recurse without end.
Expected<modrinth::File> Read<modrinth::File, void>::read(const Node& n) {
  auto file = modrinth::File::json_record().read(n);
  // Needs both members, so it cannot be done while the single field is read. With file name
  // "a#1.jar", an address ending in "/a#1.jar" comes to end in "/a%231.jar"; plain normalising
  // would treat "#1.jar" as a fragment. A failed read skips this and is returned unchanged.
  if (file) file->url = net::file_address(file->url, file->filename);
  return file;
}

}  // namespace qt::core::json

