#pragma once
// The files of installed content in an instance's game folder: the check a
// stored relative path must pass, and removing the files a new version of a
// project replaces, with their rows.

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "state/app_state.hpp"
#include "state/content_row.hpp"

namespace qt::content {

// Removes the instance's other files of the new record's project, and their rows.
core::Status remove_replaced_content(state::AppState& state, std::string_view instance_id, const state::ContentMap& content,
                                     const state::InstalledContent& record);

}  // namespace qt::content
