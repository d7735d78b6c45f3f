/*
 * Builds the category list for a platform and a content type, each source brought into the same id
 * and label pairs. Modrinth's tags pass through a cache shared by all content types and are
 * filtered, labelled, sorted and freed of repeats on each call. CurseForge's categories are
 * fetched for the type and sorted, while Hangar's come from a constant table, keep its order and
 * ignore the type.
 */
#include "catalogue/categories.hpp"

#include <algorithm>

#include "catalogue_model/cache.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "curseforge/categories.hpp"
#include "hangar/records.hpp"
#include "modrinth/tags.hpp"
#include "state/app_state.hpp"

namespace qt::catalogue {

namespace {

constexpr std::string_view kTagsKey = "modrinth:tags";

// Data packs and plugins share the tags of mods. The switch has no default, so compilers that
// check enum switches can point out a type added later; the return after it covers values outside
// the enum.
std::string_view modrinth_project_type(state::ContentType type) {
  switch (type) {
    case state::ContentType::Modpack: return "modpack";
    case state::ContentType::Shader: return "shader";
    case state::ContentType::ResourcePack: return "resourcepack";
    case state::ContentType::Mod:
    case state::ContentType::DataPack:
    case state::ContentType::Plugin: return "mod";
  }
  return "mod";
}

// Every tag as (name, project_type, header): from the cache while fresh,
// else fetched ("Modrinth-Kategorien") and stored unfiltered.
core::Result<catalogue_model::CachedTriples> modrinth_tags(state::AppState& state) {
  // The key holds no content type, so what is stored under it must stay unfiltered: a list
  // narrowed to shaders would be served to a later request for mods.
  if (auto cached = catalogue_model::api_cache_get(state.api_cache, kTagsKey)) return std::move(*cached);
  auto tags = TRY(catalogue_model::decode_platform_response<std::vector<modrinth::Tag>>(
      *state.http, net::Request::get(state.endpoints.modrinth + "/tag/category"), catalogue_model::label::kModrinthCategories));
  catalogue_model::CachedTriples out;
  out.reserve(tags.size());
  for (auto& t : tags) out.push_back({std::move(t.name), std::move(t.project_type), std::move(t.header)});
  // Reached only after a successful fetch, so a failed one is not cached and the next call tries
  // again.
  catalogue_model::api_cache_put(state.api_cache, kTagsKey, out);
  return out;
}

core::Result<std::vector<ContentCategory>> modrinth_categories(state::AppState& state, state::ContentType type) {
  auto tags = TRY(modrinth_tags(state));
  const std::string_view wanted = modrinth_project_type(type);
  std::vector<ContentCategory> list;
  // The name is copied, not moved, because modrinth_tag_label still reads it after the id has been
  // filled. Tags under "resolutions" are left out for every type.
  for (auto& [name, project_type, header] : tags)
    if (project_type == wanted && header != "resolutions") list.push_back({name, modrinth_tag_label(name)});
  sort_categories_by_name(list);
  // One entry per tag name: the same tag may come under several headers.
  std::vector<ContentCategory> out;
  // Compares with the last kept entry only, so it relies on the sort above to bring repeats
  // together. Of the same tag under two headers, the first is kept.
  for (auto& c : list)
    if (out.empty() || out.back().id != c.id) out.push_back(std::move(c));
  return out;
}

}  // namespace

core::json::ordered ContentCategory::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  o["id"] = id;
  o["name"] = name;
  return o;
}

std::string modrinth_tag_label(std::string_view name) {
  std::string out;
  bool first_piece = true;
  for (auto piece : core::strings::split(name, '-')) {
    if (!first_piece) out += ' ';
    first_piece = false;
    // An empty piece adds nothing but its blank, so the pieces "a", "" and "b" become "A", two
    // blanks and "B".
    if (piece.empty()) continue;
    uint32_t cp = 0;
    // n is the byte length of the first character, not 1: for a piece starting with "é" it is 2,
    // and the rest is appended from byte 2 on.
    size_t n = core::utf8::decode(piece, 0, cp);
    if (n == 0) {  // not UTF-8: the bytes stay as they are
      out += piece;
      continue;
    }
    core::utf8::append_upper(out, cp);
    out += piece.substr(n);
  }
  return out;
}

void sort_categories_by_name(std::vector<ContentCategory>& list) {
  // std::string compares bytes as unsigned values; a proper prefix comes first.
  std::stable_sort(list.begin(), list.end(),
                   [](const ContentCategory& a, const ContentCategory& b) { return a.name < b.name; });
}

core::Result<std::vector<ContentCategory>> content_categories(state::AppState& state, catalogue_model::SearchPlatform platform,
                                                              state::ContentType type) {
  switch (platform) {
    case catalogue_model::SearchPlatform::All:
    case catalogue_model::SearchPlatform::Modrinth: return modrinth_categories(state, type);
    case catalogue_model::SearchPlatform::CurseForge: {
      auto triples = TRY(curseforge::fetch_curseforge_categories(state, type));
      std::vector<ContentCategory> out;
      out.reserve(triples.size());
      // The slug is dropped; the id is what identifies a CurseForge category here.
      for (auto& [id, name, slug] : triples) out.push_back({std::move(id), std::move(name)});
      sort_categories_by_name(out);
      return out;
    }
    case catalogue_model::SearchPlatform::Hangar: {
      std::vector<ContentCategory> out;
      for (const auto& [id, label] : hangar::kCategories) out.push_back({std::string(id), std::string(label)});
      return out;
    }
  }
  return std::vector<ContentCategory>{};
}

}  // namespace qt::catalogue
