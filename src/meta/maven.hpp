#pragma once
// Maven coordinates and where their files live. A coordinate
// "group:artifact:version[:classifier][@extension]" names one file; its
// relative path is both its place in the shared library store
// (data folder/meta/libraries) and the tail of its download URL.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qt::meta {

// The relative path of a coordinate in the Maven layout: each "."-separated
// segment of the group, the artifact, the version, then
// "artifact-version[-classifier].extension" (extension "jar" unless "@ext"
// is given). Empty components add no folder. None when the part before the
// first "@" has fewer than three ":"-separated parts. Parts are not checked
// for their characters: join the result only through library_file().
std::optional<std::filesystem::path> maven_path(std::string_view coordinate);

// The shared library store: data folder, "meta", "libraries".
std::filesystem::path libraries_dir(const std::filesystem::path& data_dir);

// A relative library path ("/"-separated, as version documents and
// maven_path() give it) joined under the library store. None when a
// component is empty, "." or "..", the path is absolute or starts with a
// drive ("C:"), or it holds "\" or NUL: such a file would leave the store.
std::optional<std::filesystem::path> library_file_under(const std::filesystem::path& libraries_root,
                                                        std::string_view relative);

// library_file_under() of the coordinate's maven_path(); none for an invalid
// coordinate or one whose parts would leave the store.
std::optional<std::filesystem::path> library_file(const std::filesystem::path& libraries_root,
                                                  std::string_view coordinate);

// "{base}/{relative}": every trailing "/" cut from the base, every "\" of the
// relative path turned into "/", each "/"-separated component of it
// percent-encoded (net::url_encode) so that none can add a query, a fragment
// or an escape. The base is used as it stands. Components are not checked:
// pass only a path library_file_under() accepted (no "." or ".." in it).
std::string join_library_url(std::string_view base, std::string_view relative);
std::string join_library_url(std::string_view base, const std::filesystem::path& relative);

}  // namespace qt::meta
