/*
 * Turns Maven coordinates into relative paths, and relative paths into files below a library
 * folder or download URLs. library_file chains the first two steps: maven_path builds the path and
 * library_file_under places it below the root or refuses it. join_library_url works on its own
 * from a base and a relative path.
 */
#include "meta/maven.hpp"

#include <fmt/format.h>

#include "core/paths.hpp"
#include "core/strings.hpp"
#include "net/http.hpp"

namespace qt::meta {

// "org.a:lib:1.0:linux@zip" gives org/a/lib/1.0/lib-1.0-linux.zip; without the last two pieces it
// ends in lib-1.0.jar. Fewer than three parts give none, and parts after the fourth are ignored.
std::optional<std::filesystem::path> maven_path(std::string_view coordinate) {
  std::string_view proper = coordinate;
  std::string_view extension = "jar";
  if (auto at = coordinate.find('@'); at != std::string_view::npos) {
    proper = coordinate.substr(0, at);
    extension = coordinate.substr(at + 1);
  }
  auto parts = core::strings::split(proper, ':');
  if (parts.size() < 3) return std::nullopt;
  std::string_view group = parts[0], artifact = parts[1], version = parts[2];

  std::filesystem::path out;
  auto add = [&out](std::string_view component) {
    if (!component.empty()) out /= std::filesystem::path(std::string(component));
  };
  for (auto segment : core::strings::split(group, '.')) add(segment);
  add(artifact);
  add(version);
  if (parts.size() >= 4)
    add(fmt::format("{}-{}-{}.{}", artifact, version, parts[3], extension));
  else
    add(fmt::format("{}-{}.{}", artifact, version, extension));
  return out;
}

std::filesystem::path libraries_dir(const std::filesystem::path& data_dir) { return data_dir / "meta" / "libraries"; }

std::optional<std::filesystem::path> library_file_under(const std::filesystem::path& libraries_root,
                                                        std::string_view relative) {
  // A drive ("C:") in front would make the path absolute where the documents come from.
  std::string_view first = relative.substr(0, relative.find('/'));
  if (first.find(':') != std::string_view::npos) return std::nullopt;
  // join_under refuses every component that could climb out or restart at a root.
  return core::paths::join_under(libraries_root, relative);
}

std::optional<std::filesystem::path> library_file(const std::filesystem::path& libraries_root,
                                                  std::string_view coordinate) {
  auto rel = maven_path(coordinate);
  if (!rel) return std::nullopt;
  // generic_string separates with '/' on every platform, which the search for the first component
  // relies on.
  return library_file_under(libraries_root, rel->generic_string());
}

std::string join_library_url(std::string_view base, std::string_view relative) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Backslashes become separators before the split, since encoding them would leave one long
  // component. Each component is encoded alone so that the slashes between them stay literal.
  std::string rel(relative);
  for (char& c : rel)
    if (c == '\\') c = '/';
  std::string out(base);
  for (auto component : core::strings::split(rel, '/')) {
    out += '/';
    out += net::url_encode(component);
  }
  return out;
}

std::string join_library_url(std::string_view base, const std::filesystem::path& relative) {
  return join_library_url(base, std::string_view(relative.string()));
}

}  // namespace qt::meta
