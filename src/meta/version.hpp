#pragma once
// Version documents: the record of one game or mod loader version as the
// vendor's launcher metadata describes it, its three readers and its fixed
// writer, the files of an installed version, and the merge of a version with
// the versions it inherits from.
//
// Layout under the data folder:
//   meta/versions/<id>/<id>.json   the version document
//   meta/versions/<id>/<id>.jar    the client jar
//   meta/natives/<id>/             the unpacked natives
// Ids become path components only when they are plain version ids
// (is_plain_version_id); the path builders refuse any other.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "meta/arguments.hpp"
#include "meta/library.hpp"

namespace qt::meta {

struct DownloadRef {
  std::string url;
  std::string sha1;
  uint64_t size = 0;
  bool operator==(const DownloadRef&) const = default;
  static const core::json::Record<DownloadRef>& json_record();
};

struct VersionDownloads {
  std::optional<DownloadRef> client;  // the client jar
  bool operator==(const VersionDownloads&) const = default;
  static const core::json::Record<VersionDownloads>& json_record();
};

struct FileRef {
  std::string id;
  std::string url;
  std::string sha1;
  uint64_t size = 0;
  bool operator==(const FileRef&) const = default;
  static const core::json::Record<FileRef>& json_record();
};

struct JavaVersionRef {
  std::optional<std::string> component;
  uint32_t majorVersion = 0;
  bool operator==(const JavaVersionRef&) const = default;
  static const core::json::Record<JavaVersionRef>& json_record();
};

struct LoggingClient {
  std::string argument;
  FileRef file;
  bool operator==(const LoggingClient&) const = default;
  static const core::json::Record<LoggingClient>& json_record();
};

struct Logging {
  std::optional<LoggingClient> client;
  bool operator==(const Logging&) const = default;
  static const core::json::Record<Logging>& json_record();
};

struct VersionJson {
  std::string id;
  std::optional<std::string> inheritsFrom;
  std::optional<std::string> type;
  std::optional<std::string> mainClass;
  std::optional<std::string> minecraftArguments;
  std::optional<Arguments> arguments;
  std::vector<Library> libraries;
  std::optional<FileRef> assetIndex;
  std::optional<std::string> assets;
  std::optional<VersionDownloads> downloads;
  std::optional<JavaVersionRef> javaVersion;
  std::optional<Logging> logging;
  // The id of the chain's root (the game version whose client jar the chain
  // uses). Readers leave it empty, the writer ignores it; only
  // resolve_version_chain sets it.
  std::string jar_id;

  bool operator==(const VersionJson&) const = default;
  static const core::json::Record<VersionJson>& json_record();

  // The three readers accept the same documents and give the same records
  // and messages; text and bytes add " at line L column C".
  static core::json::Expected<VersionJson> deserialize_str(std::string_view text);
  static core::json::Expected<VersionJson> deserialize_slice(std::span<const uint8_t> bytes);
  static core::json::Expected<VersionJson> deserialize_value(const nlohmann::json& value);

  // The document in the writer's member order (absent members left out,
  // `component` of javaVersion always written).
  core::json::ordered serialize() const;
  // The exact file text: two-space indentation, no newline at the end.
  std::string to_text() const;
};

// Non-empty, not "." or "..", no "/", "\", ":" or NUL.
bool is_plain_version_id(std::string_view id);
// Install "Ungültige Versions-ID: {id}": the refusal of an id that can't
// name a file or a URL segment.
core::AppError invalid_version_id(std::string_view id);

// Path builders; they touch no file. A non-plain id fails with Install
// "Ungültige Versions-ID: {id}".
core::Result<std::filesystem::path> version_json_path(const std::filesystem::path& data_dir, std::string_view id);
core::Result<std::filesystem::path> client_jar_path(const std::filesystem::path& data_dir, std::string_view id);
core::Result<std::filesystem::path> natives_dir(const std::filesystem::path& data_dir, std::string_view id);

// Writes the document to version_json_path of its `id` (folders created,
// temp file + rename). A non-plain id is refused before anything is touched.
core::Status write_version_json(const std::filesystem::path& data_dir, const VersionJson& version);

// Reads an installed version's document. Install "Version {} ist nicht
// installiert ({})." when the id is not plain or the file cannot be read as
// UTF-8 text; Json with the reader's message when it is no valid document.
core::Result<VersionJson> load_version_json(const std::filesystem::path& data_dir, std::string_view id);

// The version merged with all its ancestors: `inheritsFrom` absent, `jar_id`
// the root's id. Libraries child-first, argument lists parent-first, every
// other member from the nearest document that has it. A chain that comes back
// to an id already in it fails with Install "Zirkuläre Vererbung bei {}.";
// a missing ancestor with the not-installed message naming it.
core::Result<VersionJson> resolve_version_chain(const std::filesystem::path& data_dir, std::string_view id);

// The merge of one child into its parent (the rule resolve_version_chain applies).
VersionJson merge_version(VersionJson parent, const VersionJson& child);

}  // namespace qt::meta
