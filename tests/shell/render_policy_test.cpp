/*
 * Checks the choice between software rendering and the engine's default, from the smallest input
 * to the final result. Flag strings and EGL extension lists are tested by themselves first, then
 * combined as `GraphicsFacts` and passed to `choose_rendering`, whose result `rendering_mark`
 * turns into text. The calls get all their input as arguments, so the cases neither read nor
 * change the environment of the machine running them.
 */
#include "shell/render_policy.hpp"

#include <gtest/gtest.h>

namespace qt::shell {
namespace {

// Extension lists as the EGL drivers report them.
constexpr const char* kMesaSoftware = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
// Shares `EGL_EXT_device_drm_render_node` with the software list above, so a render node alone
// cannot tell the two apart; only the software mark can.
constexpr const char* kMesaGpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
constexpr const char* kNvidia = "EGL_NV_device_cuda EGL_EXT_device_drm EGL_EXT_device_drm_render_node";

// The whole value must match, ignoring case: " 1" is not trimmed, "yes please" is not cut at the
// space, and "2" is not read as a non-zero number. Unset and empty both count as off.
TEST(RenderPolicy, MesaFlagsReadLikeMesa) {
  struct Case {
    const char* value;
    bool on;
  };
  // The list's type is spelled out because a range-for cannot deduce it from nested braces.
  for (const Case& c : std::initializer_list<Case>{{nullptr, false},
                                                   {"", false},
                                                   {"1", true},
                                                   {"true", true},
                                                   {"TRUE", true},
                                                   {"Yes", true},
                                                   {"y", true},
                                                   {"0", false},
                                                   {"no", false},
                                                   {"false", false},
                                                   {"2", false},
                                                   {" 1", false},
                                                   {"yes please", false}})
    EXPECT_EQ(mesa_env_flag(c.value), c.on) << (c.value ? c.value : "(unset)");
}

TEST(RenderPolicy, OnlyMesasSoftwareDeviceIsSoftware) {
  EXPECT_FALSE(hardware_egl_device(kMesaSoftware));
  // The mark is a whole word, wherever it stands.
  EXPECT_FALSE(hardware_egl_device("EGL_EXT_device_drm_render_node  EGL_MESA_device_software"));
  EXPECT_TRUE(hardware_egl_device(kMesaGpu));
  EXPECT_TRUE(hardware_egl_device(kNvidia));
  // Here the mark is only the start of a longer word, so a plain substring search would wrongly
  // report software.
  EXPECT_TRUE(hardware_egl_device("EGL_MESA_device_software_x"));
  // A device with no extensions at all is still a device.
  EXPECT_TRUE(hardware_egl_device(""));
}

TEST(RenderPolicy, SoftwareOnlyWhereTheMachineShowsIt) {
  struct Case {
    const char* what;
    // In order: the software GL flag, the compositing switch, whether a device list could be had,
    // and the extension string of each device. The bool separates "asked and found none" (`true,
    // {}`, software) from "could not ask" (`false, {}`, engine default).
    GraphicsFacts facts;
    Rendering expected;
  };
  const std::vector<Case> cases = {
      {"only Mesa's rasteriser (Xvfb, a VM without 3D)", {nullptr, nullptr, true, {kMesaSoftware}},
       Rendering::software},
      {"no EGL device at all", {nullptr, nullptr, true, {}}, Rendering::software},
      {"a GPU beside the rasteriser", {nullptr, nullptr, true, {kMesaGpu, kMesaSoftware}}, Rendering::engine_default},
      {"a vendor driver's device", {nullptr, nullptr, true, {kNvidia}}, Rendering::engine_default},
      {"no device list: the engine decides", {nullptr, nullptr, false, {}}, Rendering::engine_default},
      {"software GL asked for, GPU present", {"1", nullptr, true, {kMesaGpu}}, Rendering::software},
      {"software GL switched off explicitly", {"0", nullptr, true, {kMesaGpu}}, Rendering::engine_default},
      {"the engine's compositing turned off", {nullptr, "1", true, {kMesaGpu}}, Rendering::software},
      {"the engine reads any value but 0 as off", {nullptr, "yes", false, {}}, Rendering::software},
      {"compositing left on explicitly", {nullptr, "0", true, {kMesaGpu}}, Rendering::engine_default},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_rendering(c.facts), c.expected) << c.what;
}

TEST(RenderPolicy, PageMarkNamesSoftwareOnly) {
  // The default yields an empty mark rather than a name of its own.
  EXPECT_EQ(rendering_mark(Rendering::software), "software");
  EXPECT_EQ(rendering_mark(Rendering::engine_default), "");
}

}  // namespace
}  // namespace qt::shell
