#pragma once
// config.json: what the user or whoever deploys the launcher must supply,
// each value overridable by an environment variable.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"

namespace qt::state {

struct FileConfig {
  std::optional<std::string> ms_client_id;
  std::optional<std::string> curseforge_api_key;
  std::optional<std::string> api_url;
  static const core::json::Record<FileConfig>& json_record();
};

struct AppConfig {
  std::optional<std::string> ms_client_id;
  std::optional<std::string> curseforge_api_key;
  std::optional<std::string> api_url;
  std::filesystem::path config_path;
};

// The exact content written when config.json is missing (65 bytes).
extern const std::string_view kDefaultConfigText;

// Reads config.json from the folder, creating it when missing.
core::Result<FileConfig> read_file_config(const std::filesystem::path& config_dir);

// Environment variable (non-empty after trimming), else the file value, else
// the default. A value that `usable` (when given) refuses counts as blank.
std::optional<std::string> env_or_config(const char* var, std::optional<std::string> file_value,
                                         std::optional<std::string> default_value = std::nullopt,
                                         bool (*usable)(std::string_view) = nullptr);

// Whether a Microsoft client id is in effect that the sign-in service can accept:
// the nil GUID (the build's placeholder default) counts as none.
bool ms_client_id_in_effect(const AppConfig& config);

// Reads the file and applies the environment overrides.
core::Result<AppConfig> load_app_config(const std::filesystem::path& config_dir);

}  // namespace qt::state
