#include "shell/render_policy.hpp"

#include <strings.h>

#include <algorithm>
#include <sstream>

namespace qt::shell {

bool mesa_env_flag(const char* value) {
  if (!value) return false;
  for (const char* on : {"1", "true", "y", "yes"})
    if (strcasecmp(value, on) == 0) return true;
  return false;
}

bool hardware_egl_device(std::string_view extensions) {
  std::istringstream words{std::string(extensions)};
  std::string word;
  while (words >> word)
    if (word == "EGL_MESA_device_software") return false;
  return true;
}

Rendering choose_rendering(const GraphicsFacts& facts) {
  if (mesa_env_flag(facts.libgl_always_software)) return Rendering::software;
  // The engine turns compositing off for any value but "0"; the page must know.
  if (facts.webkit_disable_compositing && std::string_view(facts.webkit_disable_compositing) != "0")
    return Rendering::software;
  // Without a device list there is no evidence either way: the engine decides.
  if (!facts.egl_devices_listed) return Rendering::engine_default;
  const auto& devices = facts.egl_device_extensions;
  return std::any_of(devices.begin(), devices.end(), [](const std::string& e) { return hardware_egl_device(e); })
             ? Rendering::engine_default
             : Rendering::software;
}

std::string_view rendering_mark(Rendering rendering) {
  return rendering == Rendering::software ? "software" : "";
}

}  // namespace qt::shell
