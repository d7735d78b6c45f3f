#pragma once
// The front end served from the embedded file table under our own scheme,
// quarrytide://app/ (GTK-free: the window code hands requests in here).

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "shell/file_table.hpp"

namespace qt::shell {

inline constexpr std::string_view kScheme = "quarrytide";
inline constexpr std::string_view kAppOrigin = "quarrytide://app";
inline constexpr std::string_view kStartUrl = "quarrytide://app/index.html";

// The path of an address of our origin ("/assets/x.js", without query or
// fragment), or nothing for any other address.
std::optional<std::string> app_path_of(std::string_view uri);

// Whether a page at `uri` is one of ours: the embedded pages, or in a
// development build the development server's pages (`dev_url`, may be empty).
bool is_own_page(std::string_view uri, std::string_view dev_url);

// The content security policy served with every file of ours: scripts, styles
// and frames only from our own files; images also from data: and https
// addresses; connections to our origin, the loopback addresses and the
// online service at `api_url` (its origin, and the same host over WebSocket).
// An `api_url` that is not a plain http or https address is left out.
std::string content_security_policy(const std::optional<std::string>& api_url);

// The table key for a request path: the root and folder addresses mean their
// "index.html"; everything else is looked up as it stands.
std::string table_key(std::string_view request_path);

// Content type by file extension.
std::string_view mime_type(std::string_view path);

// The decompressed bytes of one table entry.
core::Result<std::string> inflate(const EmbeddedFile& file);

struct Asset {
  std::string bytes;
  std::string_view mime;
};

// The file for a request path; nothing when the table has no such file.
core::Result<std::optional<Asset>> load_asset(const FileTable& table, std::string_view request_path);

// The files of the front end and of the window icons (generated at build time).
extern const FileTable kUiFiles;
extern const FileTable kIconFiles;

}  // namespace qt::shell
