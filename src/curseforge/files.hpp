#pragma once
// CurseForge's file records: each file of a project is one of its versions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace qt::curseforge {

struct Hash {
  std::string value;
  uint8_t algo = 0;  // 1 is SHA-1
  static const core::json::Record<Hash>& json_record();
};

struct FileDependency {
  uint64_t mod_id = 0;
  uint8_t relation_type = 0;
  static const core::json::Record<FileDependency>& json_record();
};

struct File {
  uint64_t id = 0;
  uint64_t mod_id = 0;
  std::string display_name;
  std::string file_name;
  uint8_t release_type = 0;
  std::string file_date;
  uint64_t file_length = 0;
  std::optional<std::string> download_url;
  std::vector<std::string> game_versions;  // game versions and loader names mixed
  std::vector<FileDependency> dependencies;
  double download_count = 0;
  std::vector<Hash> hashes;
  // The members as written; reading a File also settles its address.
  static const core::json::Record<File>& json_record();
};

}  // namespace qt::curseforge

namespace qt::core::json {
// A file's download address is taken with the file's own name as its last
// segment (net::file_address), which needs the whole record read first.
template <>
struct Read<curseforge::File, void> {
  static Expected<curseforge::File> read(const Node& n);
};
}  // namespace qt::core::json
