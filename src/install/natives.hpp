#pragma once
// The flat natives folder of a version (meta/natives/<id>), rebuilt from the
// natives jars of its libraries every time the game is installed or started.

#include <string_view>

#include "core/error.hpp"
#include "meta/version.hpp"
#include "state/app_state.hpp"

namespace qt::install {

// Whether a natives jar entry is unpacked: not a folder, not under
// "META-INF/", and a native library by its ending (.dll, .so, .dylib, .jnilib,
// any letter case).
bool is_native_entry(std::string_view name);

// Throws the old folder away and unpacks every native library of the
// version's natives jars into it under its bare file name; later jars win.
core::Status extract_natives(state::AppState& state, std::string_view version_id);
// The same for a version whose chain the caller has already resolved.
core::Status extract_natives(state::AppState& state, std::string_view version_id, const meta::VersionJson& version);

}  // namespace qt::install
