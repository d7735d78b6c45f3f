/*
 * Converts instances and their editable settings to JSON, describes how settings are read back,
 * and derives the game folder from an id. An Instance is narrowed by to_settings, whose result
 * serialize turns into ordered JSON and manifest_text into text. The key names appear separately
 * in json_record and in serialize, so a change to one has to be made in the other for a written
 * manifest to be readable again.
 */
#include "state/instance_row.hpp"

namespace qt::state {

// The ordered type keeps the keys in the order of assignment. Absent optionals still get their
// key, with null, so the set of keys is the same for every instance.
core::json::ordered Instance::serialize() const {
  core::json::ordered j;
  j["id"] = id;
  j["name"] = name;
  j["mcVersion"] = mc_version;
  j["loader"] = std::string(name_of(loader));
  j["loaderVersion"] = core::json::or_null(loader_version);
  j["versionId"] = core::json::or_null(version_id);
  j["javaPath"] = core::json::or_null(java_path);
  j["memoryMinMb"] = memory_min_mb;
  j["memoryMaxMb"] = memory_max_mb;
  j["jvmArgs"] = jvm_args;
  j["width"] = core::json::or_null(width);
  j["height"] = core::json::or_null(height);
  j["createdAt"] = created_at;
  j["lastPlayedAt"] = core::json::or_null(last_played_at);
  j["playTimeSecs"] = play_time_secs;
  j["gameDir"] = game_dir;
  j["iconUrl"] = core::json::or_null(icon_url);
  return j;
}

const core::json::Record<InstanceSettings>& InstanceSettings::json_record() {
  using S = InstanceSettings;
  // The order matters as well as the names: in the array form, width is the ninth value and height
  // the tenth. The record is built once and shared by later calls.
  static const core::json::Record<S> r{"InstanceSettings",
                                 {
                                     core::json::required("name", &S::name),
                                     core::json::required("mcVersion", &S::mc_version),
                                     core::json::required("loader", &S::loader),
                                     core::json::optional_positional("loaderVersion", &S::loader_version),
                                     core::json::optional_positional("javaPath", &S::java_path),
                                     core::json::required("memoryMinMb", &S::memory_min_mb),
                                     core::json::required("memoryMaxMb", &S::memory_max_mb),
                                     core::json::required("jvmArgs", &S::jvm_args),
                                     core::json::optional_positional("width", &S::width),
                                     core::json::optional_positional("height", &S::height),
                                 }};
  return r;
}

core::json::ordered InstanceSettings::serialize() const {
  core::json::ordered j;
  j["name"] = name;
  j["mcVersion"] = mc_version;
  j["loader"] = std::string(name_of(loader));
  j["loaderVersion"] = core::json::or_null(loader_version);
  j["javaPath"] = core::json::or_null(java_path);
  j["memoryMinMb"] = memory_min_mb;
  j["memoryMaxMb"] = memory_max_mb;
  j["jvmArgs"] = jvm_args;
  j["width"] = core::json::or_null(width);
  j["height"] = core::json::or_null(height);
  return j;
}

std::string InstanceSettings::manifest_text() const {
  // Two-space indentation, ": " after each key, control characters as
  // \b \t \n \f \r or \u00xx, everything else as plain UTF-8.
  return core::json::dump_pretty(serialize());
}

// Identity, installed version, times, icon and folder are left behind, so the result can be
// written to another instance without carrying them over. A new editable field has to be added
// here too, or it silently keeps its default.
InstanceSettings Instance::to_settings() const {
  InstanceSettings s;
  s.name = name;
  s.mc_version = mc_version;
  s.loader = loader;
  s.loader_version = loader_version;
  s.java_path = java_path;
  s.memory_min_mb = memory_min_mb;
  s.memory_max_mb = memory_max_mb;
  s.jvm_args = jvm_args;
  s.width = width;
  s.height = height;
  return s;
}

// For the data folder "/data" and the id "ab1" this gives "/data/instances/ab1/minecraft". The
// folder depends on nothing but these two, so renaming an instance does not move it.
std::filesystem::path instance_game_dir(const std::filesystem::path& data_dir, std::string_view id) {
  return data_dir / "instances" / std::string(id) / "minecraft";
}

}  // namespace qt::state
