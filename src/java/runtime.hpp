#pragma once
// The launcher's own Java runtimes: one folder per major version below
// "java" in the data folder, filled from Adoptium's archives.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "download/progress.hpp"
#include "platform/host.hpp"
#include "state/app_state.hpp"

namespace qt::java {

struct InstalledJava {
  uint32_t major = 0;
  std::string path;
  core::json::ordered serialize() const;
};

// data folder / "java" / major, and its staging folder "<major>.tmp".
std::filesystem::path java_runtime_dir(const std::filesystem::path& data_dir, uint32_t major);
std::filesystem::path java_staging_dir(const std::filesystem::path& data_dir, uint32_t major);

// The runtime's executable in root/bin or root/Contents/Home/bin, or in the
// same places one folder further down. Never fails.
std::optional<std::filesystem::path> find_java_exe(const std::filesystem::path& root,
                                                   const platform::HostPlatform& host = platform::host());

// Every runtime folder named by a number that holds an executable, by major.
std::vector<InstalledJava> java_installed(const std::filesystem::path& data_dir);

struct AdoptiumPackage {
  std::string link;
  std::string checksum;
  std::string name;
  uint64_t size = 0;  // the archive's length in bytes
  static const core::json::Record<AdoptiumPackage>& json_record();
};
struct AdoptiumBinary {
  AdoptiumPackage package;
  static const core::json::Record<AdoptiumBinary>& json_record();
};
struct AdoptiumAsset {
  AdoptiumBinary binary;
  std::string release_name;
  static const core::json::Record<AdoptiumAsset>& json_record();
};

// The assets query for one image type ("jre", "jdk") below the API base;
// the text values are percent-encoded as query values.
std::string adoptium_query_url(std::string_view base, uint32_t major, std::string_view image_type,
                               const platform::HostPlatform& host = platform::host());

// The first build Adoptium offers, as a JRE or else as a JDK.
core::Result<AdoptiumAsset> find_adoptium_asset(const net::HttpClient& http, std::string_view base, uint32_t major,
                                                const platform::HostPlatform& host = platform::host());

// The executable of the managed runtime of this major version, downloaded and
// unpacked first when it is missing. Calls for the same major run one after
// another, so they end with one good runtime. The archive streams into a
// file of its own beside the runtime folder, is unpacked only once its
// length and SHA-256 are the announced ones, and is removed again whatever
// happens. An announced length beyond what a runtime may unpack to
// (kMaxRuntimeUnpackedBytes) is refused before the download: Download
// "Java {}: Archiv zu groß ({} Bytes, erlaubt sind höchstens {})".
core::Result<std::filesystem::path> ensure_java_runtime(state::AppState& state, uint32_t major, const download::ProgressReporter& progress);

}  // namespace qt::java
