#include "content/installed_files.hpp"

#include "state/content_store.hpp"
#include "state/instance_row.hpp"

namespace qt::content {

bool is_plain_relative_path(std::string_view path) {
  if (path.empty()) return false;
  // A drive ("C:") or a leading separator makes the path absolute.
  if (path.size() >= 2 && path[1] == ':') return false;
  if (path.front() == '/' || path.front() == '\\') return false;
  size_t start = 0;
  bool first = true;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (part == "..") return false;
    if (part == "." && first) return false;
    if (part.find('\0') != std::string_view::npos) return false;
    if (!part.empty()) first = false;
    start = end + 1;
  }
  return true;
}

core::Status remove_path(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::filesystem::remove_all(path, ec);
    if (ec) return core::fail(core::io_error(ec));
    return {};
  }
  auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(st)) return {};
  std::filesystem::remove(path, ec);
  if (ec) return core::fail(core::io_error(ec));
  return {};
}

core::Status remove_replaced_content(state::AppState& state, std::string_view instance_id, const state::ContentMap& content,
                                     const state::InstalledContent& record) {
  auto game_dir = state::instance_game_dir(state.data_dir, instance_id);
  for (const auto& [key, entry] : content) {
    if (entry.platform != record.platform) continue;
    if (!entry.project_id || !record.project_id || *entry.project_id != *record.project_id) continue;
    if (entry.path == record.path) continue;
    if (!is_plain_relative_path(entry.path)) return core::fail(core::AppError::install("Ungültiger Pfad: " + entry.path));
    std::filesystem::path rel;
    for (size_t start = 0; start <= entry.path.size();) {
      size_t end = entry.path.find_first_of("/\\", start);
      if (end == std::string::npos) end = entry.path.size();
      auto part = entry.path.substr(start, end - start);
      if (!part.empty() && part != ".") rel /= part;
      start = end + 1;
    }
    // A bare top folder ("mods") is a whole content folder, never one project's file.
    if (std::distance(rel.begin(), rel.end()) < 2) return core::fail(core::AppError::install("Ungültiger Pfad: " + entry.path));
    TRY(remove_path(game_dir / rel));
    TRY(remove_path(game_dir / (rel.string() + ".disabled")));
    auto db = state.db.lock();
    TRY(state::delete_instance_content(*db, instance_id, entry.path));
  }
  return {};
}

}  // namespace qt::content
