#pragma once
// Modrinth projects reduced to what the launcher shows of installed content
// (`catalogue_model::ProjectRef`): many at once, or one.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_model/project_ref.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::modrinth {

// One element of the several-projects reply.
struct Meta {
  std::string id;
  std::string slug;
  std::string title;
  std::optional<std::string> icon_url;
  std::string project_type;
  static const core::json::Record<Meta>& json_record();
};

// The single project reply, read for its reference only.
struct ProjectMeta {
  std::string slug;
  std::string title;
  std::optional<std::string> icon_url;
  std::string project_type;
  static const core::json::Record<ProjectMeta>& json_record();
};

// {title; icon_url unless absent, empty or not http(s);
//  {website}/{project_type}/{slug}, both as the reply has them}.
catalogue_model::ProjectRef ref_from_reply(std::string title, std::optional<std::string> icon_url, std::string_view project_type,
                                     std::string_view slug);

// The ids in chunks of 100, one after another: GET {modrinth}/projects with
// the query `ids` = the chunk as a compact JSON array ("Modrinth-Projekte").
// Ids Modrinth does not return are absent; a repeated id keeps the later
// entry. Any failing chunk fails the whole lookup; an empty list sends nothing.
core::Result<std::map<std::string, catalogue_model::ProjectRef>> fetch_modrinth_project_refs(state::AppState& state,
                                                                                       const std::vector<std::string>& ids);

// GET {modrinth}/project/{id} ("Modrinth-Projekt") as a reference.
core::Result<catalogue_model::ProjectRef> fetch_modrinth_project_ref(state::AppState& state, std::string_view id);

}  // namespace qt::modrinth
