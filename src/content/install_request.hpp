#pragma once
// What an installation of platform content is asked to do (InstallRequest
// with its Target) and what it reports back (InstallResult), with their JSON
// forms as the page sends and reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "catalogue_model/project_details.hpp"
#include "core/json.hpp"
#include "state/enums.hpp"

namespace qt::content {

// Where content goes: an instance (a world's data-pack folder for data packs)
// or a plain existing folder. JSON: an object tagged by "kind" ("instance"
// with instanceId and world, "folder" with path), or the array form with the
// tag first.
struct Target {
  struct Instance {
    std::string instance_id;
    std::optional<std::string> world;
    static const core::json::Record<Instance>& json_record();
  };
  struct Folder {
    std::string path;
    static const core::json::Record<Folder>& json_record();
  };
  std::variant<Instance, Folder> value;
};

struct InstallRequest {
  state::Platform platform = state::Platform::Modrinth;
  std::string project_id;
  std::optional<std::string> version_id;  // none: the newest matching release
  state::ContentType project_type = state::ContentType::Mod;
  Target target;
  static const core::json::Record<InstallRequest>& json_record();
};

// One entry of the install queue.
struct QueuedProject {
  std::string project_id;
  std::optional<std::string> version_id;
  bool dependency = false;
  state::Platform platform = state::Platform::Modrinth;
};

// One installed (or withheld) project of a run.
struct InstalledItem {
  std::string title;
  std::string version_name;
  std::string file_name;
  bool dependency = false;
  core::json::ordered serialize() const;
};

struct InstallResult {
  std::vector<InstalledItem> installed;  // in processing order
  uint64_t blocked = 0;                  // files to fetch by hand
  std::vector<catalogue_model::NamedLink> external;
  std::vector<std::string> warnings;
  // {installed, blocked, external, warnings} in this order.
  core::json::ordered serialize() const;
};

}  // namespace qt::content

namespace qt::core::json {
template <>
struct Read<content::Target, void> {
  static Expected<content::Target> read(const Node& n);
};
}  // namespace qt::core::json
