/*
 * Reads an install request from JSON and writes the result back as JSON. Plain records are read
 * through field tables, while the target needs its own reader because its tag decides which table
 * applies: the tag is found and removed, and the remaining members or items go to the table of the
 * chosen kind.
 */
#include "content/install_request.hpp"

namespace qt::content {

namespace json = core::json;

const json::Record<Target::Instance>& Target::Instance::json_record() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for the
  // rest of the program.
  static const json::Record<Instance> r{
      "variant Target::Instance",
      {json::required("instanceId", &Instance::instance_id), json::optional("world", &Instance::world)}};
  return r;
}

const json::Record<Target::Folder>& Target::Folder::json_record() {
  static const json::Record<Folder> r{"variant Target::Folder", {json::required("path", &Folder::path)}};
  return r;
}

const json::Record<InstallRequest>& InstallRequest::json_record() {
  static const json::Record<InstallRequest> r{
      "InstallRequest",
      {json::required("platform", &InstallRequest::platform), json::required("projectId", &InstallRequest::project_id),
       json::optional_positional("versionId", &InstallRequest::version_id),
       json::required("projectType", &InstallRequest::project_type), json::required("target", &InstallRequest::target)}};
  return r;
}

core::json::ordered InstalledItem::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  o["title"] = title;
  o["versionName"] = version_name;
  o["fileName"] = file_name;
  o["dependency"] = dependency;
  return o;
}

// The ordered JSON type keeps keys as inserted, so the order of these statements is the order in
// the output.
core::json::ordered InstallResult::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  core::json::ordered items = core::json::ordered::array();
  for (const auto& i : installed) items.push_back(i.serialize());
  o["installed"] = std::move(items);
  o["blocked"] = blocked;
  catalogue_model::serialize_named_links(o, "external", external);
  core::json::ordered list = core::json::ordered::array();
  for (const auto& w : warnings) list.push_back(w);
  o["warnings"] = std::move(list);
  return o;
}

}  // namespace qt::content

namespace qt::core::json {

namespace {
// The position in this list is the kind number that read_variant_body() tests: 0 is the instance
// and anything else the folder. Reordering it would swap the two.
const std::vector<std::string_view> kTargetKinds{"instance", "folder"};

// Expects a body whose tag has been taken out. An error from the chosen table is passed on
// unchanged.
Expected<content::Target> read_variant_body(size_t kind, const Node& body) {
  content::Target t;
  if (kind == 0) {
    auto v = content::Target::Instance::json_record().read(body);
    if (!v) return std::unexpected(std::move(v).error());
    t.value = std::move(*v);
  } else {
    auto v = content::Target::Folder::json_record().read(body);
    if (!v) return std::unexpected(std::move(v).error());
    t.value = std::move(*v);
  }
  return t;
}
}  // namespace

Expected<content::Target> Read<content::Target, void>::read(const Node& n) {
  if (n.is_object()) {
    const Node* tag = nullptr;
    // The copy remains an object node and only its members are rebuilt without the tag. The loop
    // reads from `n`, since the copy's list has just been emptied.
    Node body = n;
    auto& rest = body.members_to_change();
    rest.clear();
    for (const auto& m : n.members()) {
      if (m.key != "kind") {
        rest.push_back(m);
        continue;
      }
      // A second "kind" is refused rather than letting one of them win silently.
      if (tag) return std::unexpected(Error{"duplicate field `kind`", m.line, m.col});
      tag = &m.value;
    }
    if (!tag) return std::unexpected(at_end(n, "missing field `kind`"));
    if (!tag->is_string()) return std::unexpected(invalid_type(*tag, "variant identifier"));
    auto kind = read_variant(*tag, kTargetKinds);
    if (!kind) return std::unexpected(std::move(kind).error());
    return read_variant_body(*kind, body);
  }
  if (n.is_array()) {
    if (n.items().empty())
      return std::unexpected(at_end(n, "invalid length 0, expected internally tagged enum Target"));
    if (!n.items()[0].is_string()) return std::unexpected(invalid_type(n.items()[0], "variant identifier"));
    auto kind = read_variant(n.items()[0], kTargetKinds);
    if (!kind) return std::unexpected(std::move(kind).error());
    Node body = n;
    auto& rest = body.items_to_change();
    // Dropping the tag leaves the fields in their positions: ["folder", "/srv/mods"] becomes
    // ["/srv/mods"], which is then read as the folder's path.
    rest.erase(rest.begin());
    return read_variant_body(*kind, body);
  }
  return std::unexpected(invalid_type(n, "internally tagged enum Target"));
}

}  // namespace qt::core::json
