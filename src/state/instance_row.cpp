#include "state/instance_row.hpp"

namespace qt {

json::ordered Instance::serialize() const {
  json::ordered j;
  j["id"] = id;
  j["name"] = name;
  j["mcVersion"] = mc_version;
  j["loader"] = std::string(name_of(loader));
  j["loaderVersion"] = json::or_null(loader_version);
  j["versionId"] = json::or_null(version_id);
  j["javaPath"] = json::or_null(java_path);
  j["memoryMinMb"] = memory_min_mb;
  j["memoryMaxMb"] = memory_max_mb;
  j["jvmArgs"] = jvm_args;
  j["width"] = json::or_null(width);
  j["height"] = json::or_null(height);
  j["createdAt"] = created_at;
  j["lastPlayedAt"] = json::or_null(last_played_at);
  j["playTimeSecs"] = play_time_secs;
  j["gameDir"] = game_dir;
  j["iconUrl"] = json::or_null(icon_url);
  return j;
}

const json::Record<InstanceSettings>& InstanceSettings::json_record() {
  using S = InstanceSettings;
  static const json::Record<S> r{"InstanceSettings",
                                 {
                                     json::required("name", &S::name),
                                     json::required("mcVersion", &S::mc_version),
                                     json::required("loader", &S::loader),
                                     json::optional_positional("loaderVersion", &S::loader_version),
                                     json::optional_positional("javaPath", &S::java_path),
                                     json::required("memoryMinMb", &S::memory_min_mb),
                                     json::required("memoryMaxMb", &S::memory_max_mb),
                                     json::required("jvmArgs", &S::jvm_args),
                                     json::optional_positional("width", &S::width),
                                     json::optional_positional("height", &S::height),
                                 }};
  return r;
}

json::ordered InstanceSettings::serialize() const {
  json::ordered j;
  j["name"] = name;
  j["mcVersion"] = mc_version;
  j["loader"] = std::string(name_of(loader));
  j["loaderVersion"] = json::or_null(loader_version);
  j["javaPath"] = json::or_null(java_path);
  j["memoryMinMb"] = memory_min_mb;
  j["memoryMaxMb"] = memory_max_mb;
  j["jvmArgs"] = jvm_args;
  j["width"] = json::or_null(width);
  j["height"] = json::or_null(height);
  return j;
}

std::string InstanceSettings::manifest_text() const {
  // Two-space indentation, ": " after each key, control characters as
  // \b \t \n \f \r or \u00xx, everything else as plain UTF-8.
  return json::dump_pretty(serialize());
}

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

std::filesystem::path instance_game_dir(const std::filesystem::path& data_dir, std::string_view id) {
  return data_dir / "instances" / std::string(id) / "minecraft";
}

}  // namespace qt
