#include "core/paths.hpp"

#include "core/strings.hpp"

namespace qt::core::paths {

bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

bool is_portable_name(std::string_view name) {
  return is_plain_component(name) && name.find(':') == std::string_view::npos;
}

std::optional<std::filesystem::path> join_under(const std::filesystem::path& root, std::string_view relative) {
  if (relative.empty()) return std::nullopt;
  std::filesystem::path out = root;
  for (auto part : strings::split(relative, '/')) {
    if (!is_plain_component(part)) return std::nullopt;
    out /= std::filesystem::path(std::string(part));
  }
  return out;
}

bool is_within(const std::filesystem::path& root, const std::filesystem::path& inner) {
  auto r = root.lexically_normal();
  if (!r.has_filename() && r.has_parent_path() && r != r.root_path()) r = r.parent_path();
  auto i = inner.lexically_normal();
  auto ri = r.begin(), ii = i.begin();
  for (; ri != r.end(); ++ri, ++ii) {
    if (ii == i.end() || *ri != *ii) return false;
  }
  for (; ii != i.end(); ++ii)
    if (!ii->empty() && *ii != ".") return true;
  return false;
}

bool crosses_link(const std::filesystem::path& root, const std::filesystem::path& inner) {
  std::filesystem::path at = root;
  for (const auto& part : inner.lexically_normal().lexically_relative(root.lexically_normal())) {
    if (part.empty() || part == ".") continue;
    at /= part;
    std::error_code ec;
    auto st = std::filesystem::symlink_status(at, ec);
    if (ec || st.type() == std::filesystem::file_type::not_found) return false;
    if (st.type() == std::filesystem::file_type::symlink) return true;
  }
  return false;
}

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

}  // namespace qt::core::paths
