/*
 * Writes the record of one project page as an ordered JSON object. The serializer goes through the
 * fields in a fixed key order, checks icon, gallery and link addresses on the way, and hands the
 * links that remain to a helper that writes name and address pairs.
 */
#include "catalogue_model/project_details.hpp"

#include "catalogue_model/model.hpp"

namespace qt::catalogue_model {

// Writes each link it is given without looking at the address, so a caller that wants web links
// only has to filter first, as ProjectDetails::serialize() does. An empty list still sets the key,
// to an empty array.
void serialize_named_links(core::json::ordered& obj, std::string_view key, const std::vector<NamedLink>& links) {
  core::json::ordered list = core::json::ordered::array();
  for (const auto& l : links) {
    core::json::ordered e = core::json::ordered::object();
    e["name"] = l.name;
    e["url"] = l.url;
    list.push_back(std::move(e));
  }
  obj[std::string(key)] = std::move(list);
}

core::json::ordered ProjectDetails::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  serialize_platform_entry(o, platform);
  o["id"] = id;
  o["slug"] = slug;
  o["title"] = title;
  o["description"] = description;
  o["body"] = body;
  serialize_text_format(o, "bodyFormat", body_format);
  o["author"] = author;
  o["iconUrl"] = core::json::or_null(web_link(icon_url));
  o["downloads"] = downloads;
  o["updated"] = core::json::or_null(updated);
  o["categories"] = categories;
  core::json::ordered images = core::json::ordered::array();
  for (const auto& g : gallery) {
    if (!is_web_link(g.url)) continue;
    core::json::ordered e = core::json::ordered::object();
    e["url"] = g.url;
    e["title"] = core::json::or_null(g.title);
    images.push_back(std::move(e));
  }
  o["gallery"] = std::move(images);
  // Filtered into a copy, because serialize() is const and the record keeps its full list.
  std::vector<NamedLink> web_links;
  for (const auto& l : links)
    if (is_web_link(l.url)) web_links.push_back(l);
  serialize_named_links(o, "links", web_links);
  o["url"] = url;
  serialize_project_type_entry(o, project_type);
  return o;
}

}  // namespace qt::catalogue_model
