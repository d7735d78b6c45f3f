/*
 * Turns an update into an ordinary install request and passes it to install_content; the world is
 * recovered from the installed path, since it is read from nowhere else here.
 */
#include "content/apply_update.hpp"

namespace qt::content {

std::optional<std::string> world_of_content_path(std::string_view path) {
  constexpr std::string_view kSaves = "saves/";
  if (!path.starts_with(kSaves)) return std::nullopt;
  auto rest = path.substr(kSaves.size());
  // Without a further "/", find gives npos and substr takes the rest: "saves/A" and
  // "saves/A/datapacks/x.zip" both give "A".
  return std::string(rest.substr(0, rest.find('/')));
}

InstallRequest update_install_request(std::string instance_id, const UpdateInfo& update) {
  InstallRequest r;
  r.platform = update.platform;
  r.project_id = update.project_id;
  r.version_id = update.new_version_id;
  r.project_type = update.project_type;
  r.target.value = Target::Instance{std::move(instance_id), world_of_content_path(update.path)};
  return r;
}

core::Result<InstallResult> apply_content_update(runtime::AppHandle& app, std::string instance_id, const UpdateInfo& update) {
  return install_content(app, update_install_request(std::move(instance_id), update), true);
}

}  // namespace qt::content
