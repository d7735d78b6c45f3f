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

std::filesystem::path instance_game_dir(const std::filesystem::path& data_dir, std::string_view id) {
  return data_dir / "instances" / std::string(id) / "minecraft";
}

}  // namespace qt
