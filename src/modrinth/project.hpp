#pragma once
// One Modrinth project as its page shows it: the project record, its
// members (for the author) and, when the members name nobody, the
// organization that owns it. Requests go one after another; only the
// project request can fail the call.
//
//   project       GET {modrinth}/project/{id}          "Modrinth-Projekt"
//   members       GET {modrinth}/project/{id}/members  "Modrinth-Team"  (id of the record)
//   organization  GET {modrinth v3}/organization/{org}  "Modrinth-Organisation"
//
// Ids and organization ids go into the path as one percent-encoded segment;
// an id that cannot be one segment ("", ".", "..") is not found.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_model/project_details.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "state/enums.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::modrinth {

struct Gallery {
  std::string url;
  std::optional<std::string> title;
  int64_t ordering = 0;
  static const core::json::Record<Gallery>& json_record();
};

struct Project {
  std::string id;
  std::string slug;
  std::string title;
  std::string description;
  std::string body;
  uint64_t downloads = 0;
  std::vector<std::string> categories;
  std::optional<std::string> source_url;
  std::optional<std::string> issues_url;
  std::optional<std::string> wiki_url;
  std::optional<std::string> discord_url;
  std::optional<std::string> updated;
  std::vector<Gallery> gallery;
  std::optional<std::string> organization;
  std::optional<std::string> icon_url;
  static const core::json::Record<Project>& json_record();
};

struct MemberUser {
  std::string username;
  static const core::json::Record<MemberUser>& json_record();
};

struct Member {
  std::string role;
  MemberUser user;
  static const core::json::Record<Member>& json_record();
};

struct Organization {
  std::string name;
  static const core::json::Record<Organization>& json_record();
};

// The author a member list names: the first member whose role is "owner" in
// any ASCII case (exactly those five letters), else the first member; none
// for an empty list.
std::optional<std::string> author_from_members(const std::vector<Member>& members);

// The page record of a project, once the author is known. The gallery is
// sorted by `ordering` (stable); links "Quellcode", "Fehler melden", "Wiki",
// "Discord" for the addresses that are present, not empty and http(s); the
// page address is the website base, the caller's content type and the slug.
catalogue_model::ProjectDetails details_from_project(Project project, std::string author,
                                               state::ContentType project_type);

// GET {modrinth}/project/{id}, decoded as one Project ("Modrinth-Projekt").
core::Result<Project> fetch_modrinth_project(state::AppState& state, std::string_view id);

// The whole page of a project (see the top of this file).
core::Result<catalogue_model::ProjectDetails> fetch_modrinth_project_details(state::AppState& state, std::string_view id,
                                                                       state::ContentType project_type);

}  // namespace qt::modrinth
