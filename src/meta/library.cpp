/*
 * Maps library entries, their downloads and their rules between JSON and the structs. Each
 * json_record lists the members to read and marks them as required or optional, and each serialize
 * builds an object whose keys keep the order of insertion. The nested types are written through
 * their own serialize, from Library down to LibraryDownloads and Artifact. The deserialize
 * functions are the entry points for whole lists given as text, bytes or a parsed value.
 */
#include "meta/library.hpp"

namespace qt::meta {

// The record is built on the first call and shared afterwards; C++ makes the initialisation of a
// local static thread-safe, and the returned reference stays valid while the program runs.
const core::json::Record<Artifact>& Artifact::json_record() {
  static const core::json::Record<Artifact> r{"Artifact",
                                        {core::json::optional("path", &Artifact::path), core::json::optional("url", &Artifact::url),
                                         core::json::optional("sha1", &Artifact::sha1), core::json::optional("size", &Artifact::size)}};
  return r;
}

// `url` is written even when it is empty, so an entry read without one comes back with "url": "".
// The other members leave no key when they hold nothing.
core::json::ordered Artifact::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  if (path) o["path"] = *path;
  o["url"] = url;
  if (sha1) o["sha1"] = *sha1;
  if (size) o["size"] = *size;
  return o;
}

const core::json::Record<LibraryDownloads>& LibraryDownloads::json_record() {
  static const core::json::Record<LibraryDownloads> r{
      "LibraryDownloads",
      {core::json::optional("artifact", &LibraryDownloads::artifact), core::json::optional("classifiers", &LibraryDownloads::classifiers)}};
  return r;
}

core::json::ordered LibraryDownloads::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  if (artifact) o["artifact"] = artifact->serialize();
  // An empty map still writes "classifiers": {}, which keeps it apart from a missing one.
  if (classifiers) {
    core::json::ordered c = core::json::ordered::object();
    for (const auto& [k, v] : *classifiers) c[k] = v.serialize();
    o["classifiers"] = std::move(c);
  }
  return o;
}

const core::json::Record<OsRule>& OsRule::json_record() {
  static const core::json::Record<OsRule> r{"OsRule", {core::json::optional("name", &OsRule::name), core::json::optional("arch", &OsRule::arch)}};
  return r;
}

// Only `action` must be present; a rule without `os` or `features` keeps them as none rather than
// as empty values.
const core::json::Record<Rule>& Rule::json_record() {
  static const core::json::Record<Rule> r{"Rule",
                                    {core::json::required("action", &Rule::action), core::json::optional("os", &Rule::os),
                                     core::json::optional("features", &Rule::features)}};
  return r;
}

core::json::ordered Rule::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  o["action"] = std::string(core::json::enum_name(action));
  // An OS rule with neither name nor arch is written as "os": {}, so it does not turn into a rule
  // without an `os` member.
  if (os) {
    core::json::ordered so = core::json::ordered::object();
    if (os->name) so["name"] = *os->name;
    if (os->arch) so["arch"] = *os->arch;
    o["os"] = std::move(so);
  }
  if (features) {
    core::json::ordered f = core::json::ordered::object();
    for (const auto& [k, v] : *features) f[k] = v;
    o["features"] = std::move(f);
  }
  return o;
}

core::json::ordered Rule::serialize_list(const std::vector<Rule>& rules) {
  core::json::ordered a = core::json::ordered::array();
  for (const auto& r : rules) a.push_back(r.serialize());
  return a;
}

core::json::Expected<std::optional<std::vector<Rule>>> Rule::deserialize_vec_str(std::string_view text) {
  return core::json::read_text_as<std::optional<std::vector<Rule>>>(text);
}
// as_text only views the bytes, so they must stay alive and unchanged until the call returns.
core::json::Expected<std::optional<std::vector<Rule>>> Rule::deserialize_vec_slice(std::span<const uint8_t> bytes) {
  return deserialize_vec_str(as_text(bytes));
}
core::json::Expected<std::optional<std::vector<Rule>>> Rule::deserialize_vec_value(const nlohmann::json& value) {
  return core::json::read_value_as<std::optional<std::vector<Rule>>>(value);
}

// Only `name` must be present: {"name":"a:b:1"} is a complete entry with every other member none.
const core::json::Record<Library>& Library::json_record() {
  static const core::json::Record<Library> r{
      "Library",
      {core::json::required("name", &Library::name), core::json::optional("downloads", &Library::downloads),
       core::json::optional("url", &Library::url), core::json::optional("rules", &Library::rules),
       core::json::optional("natives", &Library::natives), core::json::optional("sha1", &Library::sha1),
       core::json::optional("size", &Library::size)}};
  return r;
}

core::json::ordered Library::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  o["name"] = name;
  if (downloads) o["downloads"] = downloads->serialize();
  if (url) o["url"] = *url;
  // Tests for presence, not for content: an empty rule list is written as [] and no list writes no
  // key, so both survive a round trip.
  if (rules) o["rules"] = Rule::serialize_list(*rules);
  if (natives) {
    core::json::ordered n = core::json::ordered::object();
    for (const auto& [k, v] : *natives) n[k] = v;
    o["natives"] = std::move(n);
  }
  if (sha1) o["sha1"] = *sha1;
  if (size) o["size"] = *size;
  return o;
}

core::json::Expected<std::vector<Library>> Library::deserialize_vec_str(std::string_view text) {
  return core::json::read_text_as<std::vector<Library>>(text);
}
core::json::Expected<std::vector<Library>> Library::deserialize_vec_slice(std::span<const uint8_t> bytes) {
  return deserialize_vec_str(as_text(bytes));
}
core::json::Expected<std::vector<Library>> Library::deserialize_vec_value(const nlohmann::json& value) {
  return core::json::read_value_as<std::vector<Library>>(value);
}

}  // namespace qt::meta
