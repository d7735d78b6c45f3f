// src/loaders/processors.hpp
#pragma once
#include <filesystem>
#include <string>
#include <nlohmann/json.hpp>
#include "core/error.hpp"
#include "download/progress.hpp"
#include "state/app_state.hpp"
namespace qt::loaders {
// Runs the client-side processors of a current install profile, one after another.
core::Status run_forge_processors(const state::AppState& state, const download::ProgressReporter& reporter,
                                  const nlohmann::json& profile, const std::filesystem::path& installer,
                                  const std::string& mc_version, const std::filesystem::path& java);
}
