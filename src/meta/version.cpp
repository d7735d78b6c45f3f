#include "meta/version.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/utf8.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"

namespace qt::meta {

// ---- records ----------------------------------------------------------------

const json::Record<DownloadRef>& DownloadRef::json_record() {
  static const json::Record<DownloadRef> r{"DownloadRef",
                                           {json::required("url", &DownloadRef::url), json::required("sha1", &DownloadRef::sha1),
                                            json::required("size", &DownloadRef::size)}};
  return r;
}

const json::Record<VersionDownloads>& VersionDownloads::json_record() {
  static const json::Record<VersionDownloads> r{"VersionDownloads", {json::optional("client", &VersionDownloads::client)}};
  return r;
}

const json::Record<FileRef>& FileRef::json_record() {
  static const json::Record<FileRef> r{"FileRef",
                                       {json::required("id", &FileRef::id), json::required("url", &FileRef::url),
                                        json::required("sha1", &FileRef::sha1), json::required("size", &FileRef::size)}};
  return r;
}

const json::Record<JavaVersionRef>& JavaVersionRef::json_record() {
  static const json::Record<JavaVersionRef> r{
      "JavaVersionRef",
      {json::optional("component", &JavaVersionRef::component), json::required("majorVersion", &JavaVersionRef::majorVersion)}};
  return r;
}

const json::Record<LoggingClient>& LoggingClient::json_record() {
  static const json::Record<LoggingClient> r{
      "LoggingClient", {json::required("argument", &LoggingClient::argument), json::required("file", &LoggingClient::file)}};
  return r;
}

const json::Record<Logging>& Logging::json_record() {
  static const json::Record<Logging> r{"Logging", {json::optional("client", &Logging::client)}};
  return r;
}

// In the array form only `libraries` has a default; every other optional
// member must still have its position (null for absent).
const json::Record<VersionJson>& VersionJson::json_record() {
  static const json::Record<VersionJson> r{
      "VersionJson",
      {json::required("id", &VersionJson::id), json::optional_positional("inheritsFrom", &VersionJson::inheritsFrom),
       json::optional_positional("type", &VersionJson::type), json::optional_positional("mainClass", &VersionJson::mainClass),
       json::optional_positional("minecraftArguments", &VersionJson::minecraftArguments),
       json::optional_positional("arguments", &VersionJson::arguments), json::optional("libraries", &VersionJson::libraries),
       json::optional_positional("assetIndex", &VersionJson::assetIndex), json::optional_positional("assets", &VersionJson::assets),
       json::optional_positional("downloads", &VersionJson::downloads),
       json::optional_positional("javaVersion", &VersionJson::javaVersion),
       json::optional_positional("logging", &VersionJson::logging)}};
  return r;
}

json::Expected<VersionJson> VersionJson::deserialize_str(std::string_view text) {
  return json::read_text_as<VersionJson>(text);
}
json::Expected<VersionJson> VersionJson::deserialize_slice(std::span<const uint8_t> bytes) {
  return deserialize_str(as_text(bytes));
}
json::Expected<VersionJson> VersionJson::deserialize_value(const nlohmann::json& value) {
  return json::read_value_as<VersionJson>(value);
}

namespace {

json::ordered file_ref(const FileRef& f) {
  json::ordered o = json::ordered::object();
  o["id"] = f.id;
  o["url"] = f.url;
  o["sha1"] = f.sha1;
  o["size"] = f.size;
  return o;
}

}  // namespace

json::ordered VersionJson::serialize() const {
  json::ordered o = json::ordered::object();
  o["id"] = id;
  if (inheritsFrom) o["inheritsFrom"] = *inheritsFrom;
  if (type) o["type"] = *type;
  if (mainClass) o["mainClass"] = *mainClass;
  if (minecraftArguments) o["minecraftArguments"] = *minecraftArguments;
  if (arguments) o["arguments"] = arguments->serialize();
  json::ordered libs = json::ordered::array();
  for (const auto& l : libraries) libs.push_back(l.serialize());
  o["libraries"] = std::move(libs);
  if (assetIndex) o["assetIndex"] = file_ref(*assetIndex);
  if (assets) o["assets"] = *assets;
  if (downloads) {
    json::ordered d = json::ordered::object();
    if (downloads->client) {
      json::ordered c = json::ordered::object();
      c["url"] = downloads->client->url;
      c["sha1"] = downloads->client->sha1;
      c["size"] = downloads->client->size;
      d["client"] = std::move(c);
    }
    o["downloads"] = std::move(d);
  }
  if (javaVersion) {
    json::ordered j = json::ordered::object();
    j["component"] = json::or_null(javaVersion->component);
    j["majorVersion"] = javaVersion->majorVersion;
    o["javaVersion"] = std::move(j);
  }
  if (logging) {
    json::ordered l = json::ordered::object();
    if (logging->client) {
      json::ordered c = json::ordered::object();
      c["argument"] = logging->client->argument;
      c["file"] = file_ref(logging->client->file);
      l["client"] = std::move(c);
    }
    o["logging"] = std::move(l);
  }
  return o;
}

std::string VersionJson::to_text() const { return json::dump_pretty(serialize()); }

// ---- files --------------------------------------------------------------------

bool is_plain_version_id(std::string_view id) {
  return paths::is_plain_component(id) && id.find(':') == std::string_view::npos;
}

namespace {

AppError bad_id(std::string_view id) { return AppError::install(fmt::format("Ungültige Versions-ID: {}", id)); }

std::filesystem::path versions_dir(const std::filesystem::path& data_dir) { return data_dir / "meta" / "versions"; }

}  // namespace

Result<std::filesystem::path> version_json_path(const std::filesystem::path& data_dir, std::string_view id) {
  if (!is_plain_version_id(id)) return fail(bad_id(id));
  std::string name(id);
  return versions_dir(data_dir) / name / (name + ".json");
}

Result<std::filesystem::path> client_jar_path(const std::filesystem::path& data_dir, std::string_view id) {
  if (!is_plain_version_id(id)) return fail(bad_id(id));
  std::string name(id);
  return versions_dir(data_dir) / name / (name + ".jar");
}

Result<std::filesystem::path> natives_dir(const std::filesystem::path& data_dir, std::string_view id) {
  if (!is_plain_version_id(id)) return fail(bad_id(id));
  return data_dir / "meta" / "natives" / std::string(id);
}

Status write_version_json(const std::filesystem::path& data_dir, const VersionJson& version) {
  auto path = TRY(version_json_path(data_dir, version.id));
  TRY(files::create_dirs(path.parent_path()));
  return files::write_atomic(path, version.to_text());
}

Result<VersionJson> load_version_json(const std::filesystem::path& data_dir, std::string_view id) {
  auto path = version_json_path(data_dir, id);
  if (!path) return fail(AppError::install(fmt::format("Version {} ist nicht installiert (ungültige Versions-ID).", id)));
  auto not_installed = [&] {
    return AppError::install(fmt::format("Version {} ist nicht installiert ({}).", id, path->string()));
  };
  auto text = files::read(*path);
  if (!text || !utf8::valid(*text)) return fail(not_installed());
  auto doc = VersionJson::deserialize_str(*text);
  if (!doc) return fail(json::to_app_error(doc.error()));
  return std::move(*doc);
}

VersionJson merge_version(VersionJson parent, const VersionJson& child) {
  VersionJson out = std::move(parent);
  out.id = child.id;
  out.inheritsFrom.reset();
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
  if (child.arguments) {
    if (out.arguments) {
      out.arguments->game.insert(out.arguments->game.end(), child.arguments->game.begin(), child.arguments->game.end());
      out.arguments->jvm.insert(out.arguments->jvm.end(), child.arguments->jvm.begin(), child.arguments->jvm.end());
    } else {
      out.arguments = child.arguments;
    }
  }
  std::vector<Library> libs;
  libs.reserve(child.libraries.size() + out.libraries.size());
  libs.insert(libs.end(), child.libraries.begin(), child.libraries.end());
  libs.insert(libs.end(), std::make_move_iterator(out.libraries.begin()), std::make_move_iterator(out.libraries.end()));
  out.libraries = std::move(libs);
  // jar_id stays the parent's.
  return out;
}

Result<VersionJson> resolve_version_chain(const std::filesystem::path& data_dir, std::string_view id) {
  std::vector<VersionJson> chain;
  chain.push_back(TRY(load_version_json(data_dir, id)));
  std::unordered_set<std::string> seen{std::string(id)};
  while (chain.back().inheritsFrom) {
    std::string parent = *chain.back().inheritsFrom;
    if (seen.contains(parent)) return fail(AppError::install(fmt::format("Zirkuläre Vererbung bei {}.", parent)));
    seen.insert(parent);
    chain.push_back(TRY(load_version_json(data_dir, parent)));
  }
  VersionJson result = std::move(chain.back());
  chain.pop_back();
  result.jar_id = result.id;
  while (!chain.empty()) {
    result = merge_version(std::move(result), chain.back());
    chain.pop_back();
  }
  return result;
}

}  // namespace qt::meta
