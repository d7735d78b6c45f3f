#pragma once
// The neutral record of one project page, with its gallery and named links.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_model/versions_model.hpp"
#include "core/json.hpp"
#include "state/enums.hpp"

namespace qt::catalogue_model {

// A link with a display name.
struct NamedLink {
  std::string name;
  std::string url;
};

// Appends `key`: an array of {name, url} objects in list order.
void serialize_named_links(core::json::ordered& obj, std::string_view key, const std::vector<NamedLink>& links);

struct GalleryImage {
  std::string url;
  std::optional<std::string> title;
};

struct ProjectDetails {
  state::Platform platform = state::Platform::Modrinth;
  std::string id;
  std::string slug;
  std::string title;
  std::string description;
  std::string body;
  TextFormat body_format = TextFormat::Markdown;
  std::string author;
  std::optional<std::string> icon_url;
  uint64_t downloads = 0;
  std::optional<std::string> updated;
  std::vector<std::string> categories;
  std::vector<GalleryImage> gallery;
  std::vector<NamedLink> links;
  std::string url;
  state::ContentType project_type = state::ContentType::Mod;
  // All sixteen keys in order. Only http(s) addresses leave: another icon
  // reads as null, other gallery images and links are left out.
  core::json::ordered serialize() const;
};

}  // namespace qt::catalogue_model
