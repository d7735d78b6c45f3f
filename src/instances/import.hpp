#pragma once
// Turning an instance export archive into a new instance. The archive comes
// from another machine or person: its Java path names a file there and is
// not taken over, only the JVM arguments on the import allowlist are kept
// (jvm_args.hpp), and no entry is written outside the new instance's
// temporary folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "instances/settings.hpp"
#include "state/app_state.hpp"
#include "state/instance_row.hpp"

namespace qt::instances {

// The safe relative path of an archive entry name read as a Windows path
// ("/" and "\" separate; "." is skipped; ".." goes up), or none when the
// name holds NUL, starts with a drive, network prefix or separator, or
// climbs above the top. An empty result names the top itself.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

// The manifest's settings as an import takes them over.
state::InstanceSettings imported_settings(state::InstanceSettings manifest);

core::Result<state::Instance> import_instance(state::AppState& state, const std::filesystem::path& archive);

}  // namespace qt::instances
