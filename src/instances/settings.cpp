#include "instances/settings.hpp"

namespace qt {

const json::Record<NewInstance>& NewInstance::json_record() {
  static const json::Record<NewInstance> r{"NewInstance",
                                           {
                                               json::required("name", &NewInstance::name),
                                               json::required("mcVersion", &NewInstance::mc_version),
                                               json::required("loader", &NewInstance::loader),
                                               json::optional("loaderVersion", &NewInstance::loader_version),
                                           }};
  return r;
}

InstanceSettings settings_from_new(const NewInstance& input) {
  InstanceSettings s;
  s.name = input.name;
  s.mc_version = input.mc_version;
  s.loader = input.loader;
  s.loader_version = input.loader_version;
  return s;
}

}  // namespace qt
