#include "meta/library.hpp"

namespace qt::meta {

const json::Record<Artifact>& Artifact::json_record() {
  static const json::Record<Artifact> r{"Artifact",
                                        {json::optional("path", &Artifact::path), json::optional("url", &Artifact::url),
                                         json::optional("sha1", &Artifact::sha1), json::optional("size", &Artifact::size)}};
  return r;
}

json::ordered Artifact::serialize() const {
  json::ordered o = json::ordered::object();
  if (path) o["path"] = *path;
  o["url"] = url;
  if (sha1) o["sha1"] = *sha1;
  if (size) o["size"] = *size;
  return o;
}

const json::Record<LibraryDownloads>& LibraryDownloads::json_record() {
  static const json::Record<LibraryDownloads> r{
      "LibraryDownloads",
      {json::optional("artifact", &LibraryDownloads::artifact), json::optional("classifiers", &LibraryDownloads::classifiers)}};
  return r;
}

json::ordered LibraryDownloads::serialize() const {
  json::ordered o = json::ordered::object();
  if (artifact) o["artifact"] = artifact->serialize();
  if (classifiers) {
    json::ordered c = json::ordered::object();
    for (const auto& [k, v] : *classifiers) c[k] = v.serialize();
    o["classifiers"] = std::move(c);
  }
  return o;
}

const json::Record<OsRule>& OsRule::json_record() {
  static const json::Record<OsRule> r{"OsRule", {json::optional("name", &OsRule::name), json::optional("arch", &OsRule::arch)}};
  return r;
}

const json::Record<Rule>& Rule::json_record() {
  static const json::Record<Rule> r{"Rule",
                                    {json::required("action", &Rule::action), json::optional("os", &Rule::os),
                                     json::optional("features", &Rule::features)}};
  return r;
}

json::ordered Rule::serialize() const {
  json::ordered o = json::ordered::object();
  o["action"] = std::string(json::enum_name(action));
  if (os) {
    json::ordered so = json::ordered::object();
    if (os->name) so["name"] = *os->name;
    if (os->arch) so["arch"] = *os->arch;
    o["os"] = std::move(so);
  }
  if (features) {
    json::ordered f = json::ordered::object();
    for (const auto& [k, v] : *features) f[k] = v;
    o["features"] = std::move(f);
  }
  return o;
}

json::ordered Rule::serialize_list(const std::vector<Rule>& rules) {
  json::ordered a = json::ordered::array();
  for (const auto& r : rules) a.push_back(r.serialize());
  return a;
}

json::Expected<std::optional<std::vector<Rule>>> Rule::deserialize_vec_str(std::string_view text) {
  return json::read_text_as<std::optional<std::vector<Rule>>>(text);
}
json::Expected<std::optional<std::vector<Rule>>> Rule::deserialize_vec_slice(std::span<const uint8_t> bytes) {
  return deserialize_vec_str(as_text(bytes));
}
json::Expected<std::optional<std::vector<Rule>>> Rule::deserialize_vec_value(const nlohmann::json& value) {
  return json::read_value_as<std::optional<std::vector<Rule>>>(value);
}

const json::Record<Library>& Library::json_record() {
  static const json::Record<Library> r{
      "Library",
      {json::required("name", &Library::name), json::optional("downloads", &Library::downloads),
       json::optional("url", &Library::url), json::optional("rules", &Library::rules),
       json::optional("natives", &Library::natives), json::optional("sha1", &Library::sha1),
       json::optional("size", &Library::size)}};
  return r;
}

json::ordered Library::serialize() const {
  json::ordered o = json::ordered::object();
  o["name"] = name;
  if (downloads) o["downloads"] = downloads->serialize();
  if (url) o["url"] = *url;
  if (rules) o["rules"] = Rule::serialize_list(*rules);
  if (natives) {
    json::ordered n = json::ordered::object();
    for (const auto& [k, v] : *natives) n[k] = v;
    o["natives"] = std::move(n);
  }
  if (sha1) o["sha1"] = *sha1;
  if (size) o["size"] = *size;
  return o;
}

json::Expected<std::vector<Library>> Library::deserialize_vec_str(std::string_view text) {
  return json::read_text_as<std::vector<Library>>(text);
}
json::Expected<std::vector<Library>> Library::deserialize_vec_slice(std::span<const uint8_t> bytes) {
  return deserialize_vec_str(as_text(bytes));
}
json::Expected<std::vector<Library>> Library::deserialize_vec_value(const nlohmann::json& value) {
  return json::read_value_as<std::vector<Library>>(value);
}

}  // namespace qt::meta
