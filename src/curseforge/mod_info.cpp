/*
 * Condenses a full project record into a small summary and keeps that summary in the platform
 * cache. A lookup tries the cache first, then fetches, condenses and stores. The stored form is
 * written by to_cache_value and read back through json_record, so a key changed in one must be
 * changed in the other.
 */
#include "curseforge/mod_info.hpp"

#include <fmt/format.h>

#include "catalogue_model/model.hpp"
#include "curseforge/access.hpp"

namespace qt::curseforge {

const core::json::Record<ModInfo>& ModInfo::json_record() {
  using namespace core::json;
  static const Record<ModInfo> r{"ModInfo",
                                 {required("name", &ModInfo::name), optional("icon_url", &ModInfo::icon_url),
                                  required("website", &ModInfo::website), optional("class_id", &ModInfo::class_id)}};
  return r;
}

nlohmann::json ModInfo::to_cache_value() const {
  nlohmann::json j = nlohmann::json::object();
  j["name"] = name;
  // An absent icon is written as an explicit null, so the stored object has the same four keys for
  // every project.
  j["icon_url"] = icon_url ? nlohmann::json(*icon_url) : nlohmann::json(nullptr);
  j["website"] = website;
  j["class_id"] = class_id ? nlohmann::json(*class_id) : nlohmann::json(nullptr);
  return j;
}

ModInfo mod_info_of(const Mod& mod) {
  ModInfo info;
  info.name = mod.name;
  if (mod.logo && !mod.logo->thumbnail_url.empty()) info.icon_url = catalogue_model::web_link(mod.logo->thumbnail_url);
  info.website = curseforge_page_url(mod);
  info.class_id = mod.class_id;
  return info;
}

core::Result<ModInfo> fetch_curseforge_mod_info(state::AppState& state, uint64_t mod_id, const catalogue_model::CacheClock& clock) {
  const std::string key = fmt::format("curseforge:mod:{}", mod_id);
  if (auto cached = catalogue_model::api_cache_get_value(state.api_cache, key, clock)) {
    auto info = core::json::read_value_as<ModInfo>(*cached);
    // A cached value that does not read as ModInfo is no error: control falls through to the
    // fetch, whose result is stored under the same key.
    if (info) return std::move(*info);
  }
  Mod mod = TRY(fetch_curseforge_mod(state, mod_id));
  ModInfo info = mod_info_of(mod);
  catalogue_model::api_cache_put_value(state.api_cache, key, info.to_cache_value(), clock);
  return info;
}

}  // namespace qt::curseforge
