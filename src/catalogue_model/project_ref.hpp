#pragma once
// What the launcher keeps of one project for display and for the
// instance_content row of installed content: title, icon and page address.

#include <optional>
#include <string>

namespace qt::catalogue_model {

struct ProjectRef {
  std::string title;
  // Absent when the platform gives none (or no http(s) address). Modrinth and
  // CurseForge leave an empty address absent; Hangar keeps it as it is.
  std::optional<std::string> icon_url;
  std::string url;  // the project's page on the platform's website
  bool operator==(const ProjectRef&) const = default;
};

}  // namespace qt::catalogue_model
