/*
 * Reads, writes and merges version documents and builds the paths of an installed version's files.
 * The record tables at the top drive the readers, while serialize() is written by hand, so a new
 * member has to be added in both places and in merge_version(). Disk access goes through
 * version_json_path(), which checks the id before it becomes part of a path.
 * resolve_version_chain() loads documents from the requested version up to its root and then
 * merges them back down.
 */
#include "meta/version.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/utf8.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"

namespace qt::meta {

// ---- records ----------------------------------------------------------------

const core::json::Record<DownloadRef>& DownloadRef::json_record() {
  // The table is built once, on the first call, and lives until the program ends, so the returned
  // reference stays valid. The other records do the same.
  static const core::json::Record<DownloadRef> r{"DownloadRef",
                                           {core::json::required("url", &DownloadRef::url), core::json::required("sha1", &DownloadRef::sha1),
                                            core::json::required("size", &DownloadRef::size)}};
  return r;
}

const core::json::Record<VersionDownloads>& VersionDownloads::json_record() {
  static const core::json::Record<VersionDownloads> r{"VersionDownloads", {core::json::optional("client", &VersionDownloads::client)}};
  return r;
}

const core::json::Record<FileRef>& FileRef::json_record() {
  static const core::json::Record<FileRef> r{"FileRef",
                                       {core::json::required("id", &FileRef::id), core::json::required("url", &FileRef::url),
                                        core::json::required("sha1", &FileRef::sha1), core::json::required("size", &FileRef::size)}};
  return r;
}

const core::json::Record<JavaVersionRef>& JavaVersionRef::json_record() {
  static const core::json::Record<JavaVersionRef> r{
      "JavaVersionRef",
      {core::json::optional("component", &JavaVersionRef::component), core::json::required("majorVersion", &JavaVersionRef::majorVersion)}};
  return r;
}

const core::json::Record<LoggingClient>& LoggingClient::json_record() {
  static const core::json::Record<LoggingClient> r{
      "LoggingClient", {core::json::required("argument", &LoggingClient::argument), core::json::required("file", &LoggingClient::file)}};
  return r;
}

const core::json::Record<Logging>& Logging::json_record() {
  static const core::json::Record<Logging> r{"Logging", {core::json::optional("client", &Logging::client)}};
  return r;
}

// In the array form only `libraries` has a default; every other optional
// member must still have its position (null for absent).
const core::json::Record<VersionJson>& VersionJson::json_record() {
  static const core::json::Record<VersionJson> r{
      "VersionJson",
      {core::json::required("id", &VersionJson::id), core::json::optional_positional("inheritsFrom", &VersionJson::inheritsFrom),
       core::json::optional_positional("type", &VersionJson::type), core::json::optional_positional("mainClass", &VersionJson::mainClass),
       core::json::optional_positional("minecraftArguments", &VersionJson::minecraftArguments),
       core::json::optional_positional("arguments", &VersionJson::arguments), core::json::optional("libraries", &VersionJson::libraries),
       core::json::optional_positional("assetIndex", &VersionJson::assetIndex), core::json::optional_positional("assets", &VersionJson::assets),
       core::json::optional_positional("downloads", &VersionJson::downloads),
       core::json::optional_positional("javaVersion", &VersionJson::javaVersion),
       core::json::optional_positional("logging", &VersionJson::logging)}};
  return r;
}

core::json::Expected<VersionJson> VersionJson::deserialize_str(std::string_view text) {
  return core::json::read_text_as<VersionJson>(text);
}
core::json::Expected<VersionJson> VersionJson::deserialize_slice(std::span<const uint8_t> bytes) {
  // Bytes go through the text reader, so both report the same messages and positions.
  return deserialize_str(as_text(bytes));
}
core::json::Expected<VersionJson> VersionJson::deserialize_value(const nlohmann::json& value) {
  return core::json::read_value_as<VersionJson>(value);
}

namespace {

core::json::ordered file_ref(const FileRef& f) {
  core::json::ordered o = core::json::ordered::object();
  o["id"] = f.id;
  o["url"] = f.url;
  o["sha1"] = f.sha1;
  o["size"] = f.size;
  return o;
}

}  // namespace

core::json::ordered VersionJson::serialize() const {
  // Members are written in the order they are assigned here, so moving a line changes the text of
  // the file.
  core::json::ordered o = core::json::ordered::object();
  o["id"] = id;
  if (inheritsFrom) o["inheritsFrom"] = *inheritsFrom;
  if (type) o["type"] = *type;
  if (mainClass) o["mainClass"] = *mainClass;
  if (minecraftArguments) o["minecraftArguments"] = *minecraftArguments;
  if (arguments) o["arguments"] = arguments->serialize();
  // The list is written even when it is empty, as "libraries": [], unlike the optional members
  // around it.
  core::json::ordered libs = core::json::ordered::array();
  for (const auto& l : libraries) libs.push_back(l.serialize());
  o["libraries"] = std::move(libs);
  if (assetIndex) o["assetIndex"] = file_ref(*assetIndex);
  if (assets) o["assets"] = *assets;
  if (downloads) {
    // A present but empty record is written as {}, so that reading the text again gives a
    // `downloads` without a client rather than none at all. `logging` below works the same way.
    core::json::ordered d = core::json::ordered::object();
    if (downloads->client) {
      core::json::ordered c = core::json::ordered::object();
      c["url"] = downloads->client->url;
      c["sha1"] = downloads->client->sha1;
      c["size"] = downloads->client->size;
      d["client"] = std::move(c);
    }
    o["downloads"] = std::move(d);
  }
  if (javaVersion) {
    core::json::ordered j = core::json::ordered::object();
    // An absent component is written as null instead of being left out.
    j["component"] = core::json::or_null(javaVersion->component);
    j["majorVersion"] = javaVersion->majorVersion;
    o["javaVersion"] = std::move(j);
  }
  if (logging) {
    core::json::ordered l = core::json::ordered::object();
    if (logging->client) {
      core::json::ordered c = core::json::ordered::object();
      c["argument"] = logging->client->argument;
      c["file"] = file_ref(logging->client->file);
      l["client"] = std::move(c);
    }
    o["logging"] = std::move(l);
  }
  return o;
}

std::string VersionJson::to_text() const { return core::json::dump_pretty(serialize()); }

// ---- files --------------------------------------------------------------------

bool is_plain_version_id(std::string_view id) {
  // ":" is refused on top of the path check because on Windows it can mark a drive or an alternate
  // data stream, so "C:x" would not name a plain folder.
  return core::paths::is_plain_component(id) && id.find(':') == std::string_view::npos;
}

core::AppError invalid_version_id(std::string_view id) {
  return core::AppError::install(fmt::format("Ungültige Versions-ID: {}", id));
}

namespace {

std::filesystem::path versions_dir(const std::filesystem::path& data_dir) { return data_dir / "meta" / "versions"; }

}  // namespace

core::Result<std::filesystem::path> version_json_path(const std::filesystem::path& data_dir, std::string_view id) {
  if (!is_plain_version_id(id)) return core::fail(invalid_version_id(id));
  std::string name(id);
  return versions_dir(data_dir) / name / (name + ".json");
}

core::Result<std::filesystem::path> client_jar_path(const std::filesystem::path& data_dir, std::string_view id) {
  // For a merged version the jar to use is that of its `jar_id`, the root of the chain; its own
  // `id` may name a version that has no client jar.
  if (!is_plain_version_id(id)) return core::fail(invalid_version_id(id));
  std::string name(id);
  return versions_dir(data_dir) / name / (name + ".jar");
}

core::Result<std::filesystem::path> natives_dir(const std::filesystem::path& data_dir, std::string_view id) {
  if (!is_plain_version_id(id)) return core::fail(invalid_version_id(id));
  return data_dir / "meta" / "natives" / std::string(id);
}

core::Status write_version_json(const std::filesystem::path& data_dir, const VersionJson& version) {
  // The path is built first, so a refused id returns before any folder is created. The folder must
  // exist before the write, which puts its temp file there.
  auto path = TRY(version_json_path(data_dir, version.id));
  TRY(core::files::create_dirs(path.parent_path()));
  return core::files::write_atomic(path, version.to_text());
}

core::Result<VersionJson> load_version_json(const std::filesystem::path& data_dir, std::string_view id) {
  auto path = version_json_path(data_dir, id);
  // The builder's own error is replaced, so a caller asking for a version sees "not installed"
  // here too. The lambda below reads *path and may only be used after this check.
  if (!path) return core::fail(core::AppError::install(fmt::format("Version {} ist nicht installiert (ungültige Versions-ID).", id)));
  auto not_installed = [&] {
    return core::AppError::install(fmt::format("Version {} ist nicht installiert ({}).", id, path->string()));
  };
  auto text = core::files::read(*path);
  // A missing file, a failed read and invalid UTF-8 give the same error. Checking the encoding
  // before parsing keeps bad bytes from being reported as a JSON error.
  if (!text || !core::utf8::valid(*text)) return core::fail(not_installed());
  auto doc = VersionJson::deserialize_str(*text);
  if (!doc) return core::fail(core::json::to_app_error(doc.error()));
  return std::move(*doc);
}

VersionJson merge_version(VersionJson parent, const VersionJson& child) {
  VersionJson out = std::move(parent);
  out.id = child.id;
  // The result already contains its parent, so it must not point to it any more.
  out.inheritsFrom.reset();
  // A member the child has replaces the parent's as a whole, not field by field: a child's
  // javaVersion with majorVersion 17 and no component drops the parent's component as well.
  auto take = [](auto& into, const auto& from) {
    if (from) into = from;
  };
  take(out.type, child.type);
  take(out.mainClass, child.mainClass);
  take(out.minecraftArguments, child.minecraftArguments);
  take(out.assetIndex, child.assetIndex);
  take(out.assets, child.assets);
  take(out.downloads, child.downloads);
  take(out.javaVersion, child.javaVersion);
  take(out.logging, child.logging);
  // Unlike the members above, argument lists add up: game [a] in the parent and [b] in the child
  // give [a, b]. A child without arguments leaves the parent's untouched.
  if (child.arguments) {
    if (out.arguments) {
      out.arguments->game.insert(out.arguments->game.end(), child.arguments->game.begin(), child.arguments->game.end());
      out.arguments->jvm.insert(out.arguments->jvm.end(), child.arguments->jvm.begin(), child.arguments->jvm.end());
    } else {
      out.arguments = child.arguments;
    }
  }
  // The child's libraries must come first because resolve_libraries() keeps the first of each
  // group:artifact. With "g:a:1.0" in the parent and "g:a:2.0" in the child, the list is 2.0, 1.0
  // and 2.0 is used.
  std::vector<Library> libs;
  libs.reserve(child.libraries.size() + out.libraries.size());
  libs.insert(libs.end(), child.libraries.begin(), child.libraries.end());
  libs.insert(libs.end(), std::make_move_iterator(out.libraries.begin()), std::make_move_iterator(out.libraries.end()));
  out.libraries = std::move(libs);
  // jar_id stays the parent's.
  return out;
}

core::Result<VersionJson> resolve_version_chain(const std::filesystem::path& data_dir, std::string_view id) {
  std::vector<VersionJson> chain;
  chain.push_back(TRY(load_version_json(data_dir, id)));
  std::unordered_set<std::string> seen{std::string(id)};
  while (chain.back().inheritsFrom) {
    std::string parent = *chain.back().inheritsFrom;
    // Checked before loading, so each pass either adds a new id or ends the loop; a version that
    // inherits from itself fails on the first pass.
    if (seen.contains(parent)) return core::fail(core::AppError::install(fmt::format("Zirkuläre Vererbung bei {}.", parent)));
    seen.insert(parent);
    chain.push_back(TRY(load_version_json(data_dir, parent)));
  }
  VersionJson result = std::move(chain.back());
  chain.pop_back();
  // Set before the merges, since merge_version() replaces `id` with the child's but leaves
  // `jar_id` alone. For the chain [loader, game] the result has the id of loader and the jar_id of
  // game. A version without a parent gets its own id.
  result.jar_id = result.id;
  // Merging runs from the root's direct child down to the requested version, so the document
  // nearest to the request is applied last and wins.
  while (!chain.empty()) {
    result = merge_version(std::move(result), chain.back());
    chain.pop_back();
  }
  return result;
}

}  // namespace qt::meta
