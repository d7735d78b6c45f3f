#pragma once
// The inputs instances are made from: `NewInstance` (creation from the
// page) and `InstanceSettings` (state/instance_row.hpp), the ten editable
// values of an instance, which are also the `settings` argument of an update
// and the manifest of an instance export.

#include <optional>
#include <string>

#include "core/json.hpp"
#include "state/enums.hpp"
#include "state/instance_row.hpp"

namespace qt::instances {

struct NewInstance {
  std::string name;
  std::string mc_version;
  state::Loader loader = state::Loader::Vanilla;
  std::optional<std::string> loader_version;

  static const core::json::Record<NewInstance>& json_record();
};

// The settings of a new instance made from the page's input: no Java path,
// 512 and 4096 MiB, no extra JVM arguments, no window size.
state::InstanceSettings settings_from_new(const NewInstance& input);

}  // namespace qt::instances
