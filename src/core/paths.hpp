#pragma once
// Paths built from outside input (ids, names from the page, archive entries,
// Maven coordinates, index paths) are checked component by component before
// they touch the file system.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace qt::core::paths {

// A single name: non-empty, not "." or "..", no "/", "\" or NUL.
bool is_plain_component(std::string_view name);
// A name of a file already on this machine: non-empty, not "." or "..", no
// "/" or NUL. A backslash is an ordinary character of such a name.
bool is_local_name(std::string_view name);
// A plain component that also holds no ":" (a drive or stream mark on Windows),
// so that the name means the same file on every system.
bool is_portable_name(std::string_view name);

// Joins a relative path whose components are separated by "/" under root.
// Refuses empty, ".", ".." and absolute components, "\" and NUL anywhere.
std::optional<std::filesystem::path> join_under(const std::filesystem::path& root, std::string_view relative);

// Whether `inner` lies strictly inside `root`, compared component by component
// after lexical normalisation (no string prefixes).
bool is_within(const std::filesystem::path& root, const std::filesystem::path& inner);

// Whether a symbolic link stands anywhere on the way from `root` (itself not
// looked at) down to `inner`, `inner` included. Only what exists is looked
// at; `inner` must lie within `root`. A file written there would otherwise
// land wherever the link points.
bool crosses_link(const std::filesystem::path& root, const std::filesystem::path& inner);

// A relative path of a file on this machine as stored or named by the page
// ("mods/a.jar"): only "/" separates, a backslash is a character of a name. No
// drive ("C:"), no leading "/", no ".." anywhere, no "." first, no NUL.
bool is_plain_relative_path(std::string_view path);
// Its pieces that count (empty and later "." pieces dropped); none when the
// path is not plain.
std::optional<std::vector<std::string_view>> relative_path_pieces(std::string_view path);
// `root` joined with those pieces; none when the path is not plain.
std::optional<std::filesystem::path> join_relative_path(const std::filesystem::path& root, std::string_view path);

}  // namespace qt::core::paths
