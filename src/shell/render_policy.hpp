#pragma once
// How the web view draws, chosen once at start from what the machine offers.
//
// With a graphics processor the engine keeps its own default (accelerated
// compositing). Without one, Mesa renders OpenGL on the processor (llvmpipe):
// composited layers, and above all the dialogs' full-window backdrop blur,
// are then recomputed in software on every frame, so a spinner or a blinking
// caret keeps cores busy, and the first start on a fresh profile waits for
// Mesa to compile its shaders. There the web view paints without compositing,
// and the page is told so (it draws a plainer backdrop instead of the blur).

#include <string>
#include <string_view>
#include <vector>

namespace qt::shell {

enum class Rendering {
  engine_default,  // the engine decides (accelerated compositing where it can)
  software,        // no accelerated compositing; the page leaves out backdrop blur
};

// What start-up learns about the machine's graphics.
struct GraphicsFacts {
  // LIBGL_ALWAYS_SOFTWARE and WEBKIT_DISABLE_COMPOSITING_MODE as found (null: unset).
  const char* libgl_always_software = nullptr;
  const char* webkit_disable_compositing = nullptr;
  // Whether EGL could list its devices (Mesa and the vendors' drivers can).
  bool egl_devices_listed = false;
  // The extension list of every EGL device.
  std::vector<std::string> egl_device_extensions;
};

// Mesa's reading of a boolean environment value: "1", "true", "y" and "yes"
// (any case) are on; everything else, and unset, is off.
bool mesa_env_flag(const char* value);

// Whether an EGL device is a graphics processor: Mesa lists its software
// rasteriser as a device too, marked with EGL_MESA_device_software.
bool hardware_egl_device(std::string_view extensions);

Rendering choose_rendering(const GraphicsFacts& facts);

// The page's mark (on its root element) for software rendering: "software",
// or empty for the engine's default.
std::string_view rendering_mark(Rendering rendering);

}  // namespace qt::shell
