#pragma once
// Paths built from outside input (ids, names from the page, archive entries,
// Maven coordinates, index paths) are checked component by component before
// they touch the file system.

#include <filesystem>
#include <optional>
#include <string_view>

namespace qt::core::paths {

// A single name: non-empty, not "." or "..", no "/", "\" or NUL.
bool is_plain_component(std::string_view name);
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

// A stored relative path made of plain name components only ("/" or "\\" separated).
bool is_plain_relative_path(std::string_view path);

}  // namespace qt::core::paths
