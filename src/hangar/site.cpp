#include "hangar/site.hpp"

#include "catalogue_model/model.hpp"
#include "net/http.hpp"

namespace qt::hangar {

std::string project_page_url(const Project& project) {
  // Owner and slug come from the platform: each stays one segment of the address.
  return std::string(kWebsiteBase) + "/" + net::url_encode(project.namespace_.owner) + "/" + net::url_encode(project.namespace_.slug);
}

std::optional<std::string> project_icon_url(const Project& project) {
  if (project.avatar_url && project.avatar_url->empty()) return std::string();
  return catalogue_model::web_link(project.avatar_url);
}

}  // namespace qt::hangar
