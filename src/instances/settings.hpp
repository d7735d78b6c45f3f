#pragma once
// The inputs instances are made from: `NewInstance` (creation from the
// page) and `InstanceSettings`, the ten editable values of an instance, which
// are also the `settings` argument of an update and the manifest of an
// instance export.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "state/enums.hpp"

namespace qt {

struct NewInstance {
  std::string name;
  std::string mc_version;
  Loader loader = Loader::Vanilla;
  std::optional<std::string> loader_version;

  static const json::Record<NewInstance>& json_record();
};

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
  static const json::Record<InstanceSettings>& json_record();
  // The ten keys in order, absent values as null.
  json::ordered serialize() const;
  // The manifest text of an export: "{", one two-space-indented line per
  // key, "}" without a final line feed.
  std::string manifest_text() const;
};

// The settings of a new instance made from the page's input: no Java path,
// 512 and 4096 MiB, no extra JVM arguments, no window size.
InstanceSettings settings_from_new(const NewInstance& input);

}  // namespace qt
