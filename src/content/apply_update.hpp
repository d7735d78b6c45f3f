#pragma once
// Applying an update the update check found: the new version of the
// project, into the same instance and, for a data pack, the same world,
// through the installation engine.

#include <optional>
#include <string>
#include <string_view>

#include "content/install.hpp"
#include "content/updates.hpp"

namespace qt::content {

// The world of a content path: the text after "saves/" up to the next "/"
// (possibly empty); none for any other path.
std::optional<std::string> world_of_content_path(std::string_view path);

// The install request of an update: its platform, project, type and new
// version into the instance, with the world of its path.
InstallRequest update_install_request(std::string instance_id, const UpdateInfo& update);

// content_apply_update: the engine with the update's request, busy check on.
core::Result<InstallResult> apply_content_update(runtime::AppHandle& app, std::string instance_id, const UpdateInfo& update);

}  // namespace qt::content
