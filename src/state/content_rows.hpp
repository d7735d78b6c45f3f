#pragma once
// Rows of instance_content: which platform project and version each
// installed file of an instance came from.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "state/db.hpp"
#include "state/enums.hpp"

namespace qt {

struct AppState;

struct InstalledContent {
  std::string path;  // relative to the game directory, components joined by "/"
  ContentType project_type = ContentType::Mod;
  std::optional<Platform> platform;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> title;
  std::optional<std::string> version_name;
  std::optional<std::string> icon_url;
};

using ContentMap = std::unordered_map<std::string, InstalledContent>;

// Maps one row of the list query (columns by position); never fails on unknown names.
Result<InstalledContent> installed_content_from_row(const Stmt& row);
Result<ContentMap> list_instance_content(AppState& state, std::string_view instance_id);
Status upsert_instance_content(AppState& state, std::string_view instance_id, const InstalledContent& record);
// Removes the instance's other files of the new record's project, and their rows.
Status remove_replaced_content(AppState& state, std::string_view instance_id, const ContentMap& content,
                               const InstalledContent& record);
// Removes whatever lies at the path (a folder with everything in it); nothing there is fine.
Status remove_path(const std::filesystem::path& path);
// A stored relative path made of plain name components only ("/" or "\" separated).
bool is_plain_relative_path(std::string_view path);

}  // namespace qt
