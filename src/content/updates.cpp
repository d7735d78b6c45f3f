#include "content/updates.hpp"

namespace qt::content {

core::json::ordered UpdateInfo::serialize() const {
  core::json::ordered j;
  j["path"] = path;
  j["title"] = title;
  j["platform"] = platform;
  j["projectId"] = project_id;
  j["projectType"] = project_type;
  j["currentVersion"] = core::json::or_null(current_version);
  j["newVersionId"] = new_version_id;
  j["newVersionName"] = new_version_name;
  return j;
}

const core::json::Record<UpdateInfo>& UpdateInfo::json_record() {
  namespace j = core::json;
  static const j::Record<UpdateInfo> r{"UpdateInfo",
                                       {j::required("path", &UpdateInfo::path), j::required("title", &UpdateInfo::title),
                                        j::required("platform", &UpdateInfo::platform),
                                        j::required("projectId", &UpdateInfo::project_id),
                                        j::required("projectType", &UpdateInfo::project_type),
                                        j::optional("currentVersion", &UpdateInfo::current_version),
                                        j::required("newVersionId", &UpdateInfo::new_version_id),
                                        j::required("newVersionName", &UpdateInfo::new_version_name)}};
  return r;
}

core::Result<UpdateInfo> read_update_info(const nlohmann::json& value) {
  return core::json::from_json_value<UpdateInfo>(value);
}

}  // namespace qt::content
