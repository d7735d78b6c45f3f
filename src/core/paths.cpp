/*
 * Checks names and paths as text and joins the accepted ones under a root. Two grammars exist:
 * join_under refuses any odd component, while relative_path_pieces tolerates repeated separators
 * and later "." pieces. is_within compares spelling alone, and crosses_link asks the file system
 * about links, which spelling cannot show.
 */
#include "core/paths.hpp"

#include "core/strings.hpp"

namespace qt::core::paths {

bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

bool is_local_name(std::string_view name) {
  // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool is_portable_name(std::string_view name) {
  return is_plain_component(name) && name.find(':') == std::string_view::npos;
}

std::optional<std::filesystem::path> join_under(const std::filesystem::path& root, std::string_view relative) {
  if (relative.empty()) return std::nullopt;
  std::filesystem::path out = root;
  for (auto part : strings::split(relative, '/')) {
    // Splitting keeps empty pieces, so "/a", "a//b" and "a/" all fail here.
    if (!is_plain_component(part)) return std::nullopt;
    out /= std::filesystem::path(std::string(part));
  }
  return out;
}

bool is_within(const std::filesystem::path& root, const std::filesystem::path& inner) {
  auto r = root.lexically_normal();
  // A root written "/a/b/" ends in an empty component that would match no child name, so it is
  // dropped. The file system root "/" stays whole.
  if (!r.has_filename() && r.has_parent_path() && r != r.root_path()) r = r.parent_path();
  auto i = inner.lexically_normal();
  auto ri = r.begin(), ii = i.begin();
  for (; ri != r.end(); ++ri, ++ii) {
    if (ii == i.end() || *ri != *ii) return false;
  }
  // Something real must remain after the root: "/a/b/c" is inside "/a/b", but "/a/b/" is not.
  // "/a/bc" already failed above, as "b" differs from "bc".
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
    // symlink_status reports the link itself instead of following it, so a dangling link is found
    // too.
    auto st = std::filesystem::symlink_status(at, ec);
    if (ec || st.type() == std::filesystem::file_type::not_found) return false;
    if (st.type() == std::filesystem::file_type::symlink) return true;
  }
  return false;
}

// "a//b/./c" gives "a", "b", "c", while "./a" and "a/.." are refused. A success holds at least one
// piece, since the first can be neither empty nor ".". The pieces point into `path`, which must
// outlive them.
std::optional<std::vector<std::string_view>> relative_path_pieces(std::string_view path) {
  if (path.empty()) return std::nullopt;
  // A drive ("C:") or a leading separator makes the path absolute.
  if (path.size() >= 2 && path[1] == ':') return std::nullopt;
  if (path.front() == '/') return std::nullopt;
  std::vector<std::string_view> pieces;
  for (auto part : strings::split(path, '/')) {
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    if (part == "." && pieces.empty()) return std::nullopt;
    if (!part.empty() && part != ".") pieces.push_back(part);
  }
  return pieces;
}

bool is_plain_relative_path(std::string_view path) { return relative_path_pieces(path).has_value(); }

std::optional<std::filesystem::path> join_relative_path(const std::filesystem::path& root, std::string_view path) {
  auto pieces = relative_path_pieces(path);
  if (!pieces) return std::nullopt;
  std::filesystem::path out = root;
  for (auto part : *pieces) out /= std::filesystem::path(std::string(part));
  return out;
}

}  // namespace qt::core::paths
