#pragma once
// The shared game files of a resolved version under data folder/meta: client
// jar, libraries, logging configuration, asset index and asset objects.
// Present files are not fetched again, so a repeated call costs only file
// checks and one read of the asset index.

#include <cstdint>
#include <map>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "download/download.hpp"
#include "download/progress.hpp"
#include "meta/version.hpp"
#include "state/app_state.hpp"

namespace qt::install {

struct AssetObject {
  std::string hash;
  uint64_t size = 0;
  static const core::json::Record<AssetObject>& json_record();
};

struct AssetIndex {
  std::map<std::string, AssetObject> objects;
  static const core::json::Record<AssetIndex>& json_record();
};

// An asset hash may name a file only when it is 40 hexadecimal digits.
bool is_asset_hash(std::string_view hash);

// meta/assets/{indexes,objects,log_configs} of the data folder.
std::filesystem::path assets_dir(const std::filesystem::path& data_dir);

// The job of one asset object: {base}/{first two}/{hash} to
// objects/{first two}/{hash}, checked against the hash.
download::DownloadJob asset_download_jobs_next(const std::filesystem::path& data_dir, std::string_view resources_base,
                                               const AssetObject& object);

// The library pass (client jar, libraries, logging configuration), then the
// asset index and the asset pass.
core::Status install_vanilla_files(state::AppState& state, const download::ProgressReporter& reporter, const meta::VersionJson& version);

}  // namespace qt::install
