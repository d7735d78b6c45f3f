#pragma once
// Modrinth's version records as its web API sends them, and their mapping
// into the neutral version record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_model/versions_model.hpp"
#include "core/json.hpp"

namespace qt::modrinth {

struct VersionDependency {
  std::optional<std::string> version_id;
  std::optional<std::string> project_id;
  std::string dependency_type;
  static const core::json::Record<VersionDependency>& json_record();
};

struct File {
  std::map<std::string, std::string> hashes;  // algorithm -> hex digest
  std::string url;
  std::string filename;
  bool primary = false;
  uint64_t size = 0;
  // The members as written; reading a File also settles its address.
  static const core::json::Record<File>& json_record();
};

struct Version {
  std::string id;
  std::string project_id;
  std::string name;
  std::string version_number;
  std::optional<std::string> changelog;
  std::vector<VersionDependency> dependencies;
  std::vector<std::string> game_versions;
  std::string version_type;
  std::vector<std::string> loaders;
  std::vector<File> files;
  std::string date_published;
  uint64_t downloads = 0;
  static const core::json::Record<Version>& json_record();
};

// The first primary file (else the first file) becomes the install file;
// texts pass unchanged. Cannot fail.
catalogue_model::ContentVersion version_from_modrinth_version(Version version);

}  // namespace qt::modrinth

namespace qt::core::json {
// A file's address is taken with the file's own name as its last segment
// (net::file_address), which needs the whole record read first.
template <>
struct Read<modrinth::File, void> {
  static Expected<modrinth::File> read(const Node& n);
};
}  // namespace qt::core::json

