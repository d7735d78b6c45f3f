#include "hangar/site.hpp"

#include "catalogue/model.hpp"

namespace qt::hangar {

std::string project_page_url(const Project& project) {
  return std::string(kWebsiteBase) + "/" + project.namespace_.owner + "/" + project.namespace_.slug;
}

std::optional<std::string> project_icon_url(const Project& project) {
  if (project.avatar_url && project.avatar_url->empty()) return std::string();
  return catalogue::web_link(project.avatar_url);
}

}  // namespace qt::hangar
