/*
 * Describes the JSON form of the page's input for a new instance and copies that input into full
 * instance settings.
 */
#include "instances/settings.hpp"

namespace qt::instances {

const core::json::Record<NewInstance>& NewInstance::json_record() {
  // Built once, on the first call. Only the loader version may be absent; create_new_instance
  // refuses that for loaders other than Vanilla.
  static const core::json::Record<NewInstance> r{"NewInstance",
                                           {
                                               core::json::required("name", &NewInstance::name),
                                               core::json::required("mcVersion", &NewInstance::mc_version),
                                               core::json::required("loader", &NewInstance::loader),
                                               core::json::optional("loaderVersion", &NewInstance::loader_version),
                                           }};
  return r;
}

state::InstanceSettings settings_from_new(const NewInstance& input) {
  // Fields not copied below keep the defaults of InstanceSettings.
  state::InstanceSettings s;
  s.name = input.name;
  s.mc_version = input.mc_version;
  s.loader = input.loader;
  s.loader_version = input.loader_version;
  return s;
}

}  // namespace qt::instances
