#pragma once
// An instance as the instances table holds it, its JSON form, and its ten
// editable values. Its row mapping and statements live in state/instance_store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "state/enums.hpp"

namespace qt::state {

// The ten editable values of an instance: the `settings` argument of an
// update and the manifest of an instance export.
struct InstanceSettings {
  std::string name;
  std::string mc_version;
  Loader loader = Loader::Vanilla;
  std::optional<std::string> loader_version;
  std::optional<std::string> java_path;
  uint32_t memory_min_mb = 512;
  uint32_t memory_max_mb = 4096;
  std::string jvm_args;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;

  // Object by key, or an array of exactly the ten values in order.
  static const core::json::Record<InstanceSettings>& json_record();
  // The ten keys in order, absent values as null.
  core::json::ordered serialize() const;
  // The manifest text of an export: "{", one two-space-indented line per
  // key, "}" without a final line feed.
  std::string manifest_text() const;
};

struct Instance {
  std::string id;
  std::string name;
  std::string mc_version;
  Loader loader = Loader::Vanilla;
  std::optional<std::string> loader_version;
  std::optional<std::string> version_id;
  std::optional<std::string> java_path;
  uint32_t memory_min_mb = 512;
  uint32_t memory_max_mb = 4096;
  std::string jvm_args;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  int64_t created_at = 0;
  std::optional<int64_t> last_played_at;
  int64_t play_time_secs = 0;
  std::string game_dir;
  std::optional<std::string> icon_url;

  core::json::ordered serialize() const;
  // The ten editable values, copied unchanged.
  InstanceSettings to_settings() const;
};

// data folder / "instances" / id / "minecraft"; computes only.
std::filesystem::path instance_game_dir(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace qt::state
