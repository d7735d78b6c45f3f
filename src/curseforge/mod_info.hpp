#pragma once
// The four facts about a CurseForge project that content rows and file
// pages need, kept in the platform-data cache for 1800 s.

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue_model/cache.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "curseforge/records.hpp"
#include "state/app_state.hpp"

namespace qt::curseforge {

struct ModInfo {
  std::string name;
  std::optional<std::string> icon_url;  // an http(s) logo address, else none
  std::string website;
  std::optional<uint32_t> class_id;
  // The cached form: {"name","icon_url","website","class_id"}.
  nlohmann::json to_cache_value() const;
  static const core::json::Record<ModInfo>& json_record();
};

ModInfo mod_info_of(const Mod& mod);

// From the cache under "curseforge:mod:{id}" while fresh and readable, else
// fetched (fetch_curseforge_mod) and stored; a failed fetch stores nothing.
core::Result<ModInfo> fetch_curseforge_mod_info(state::AppState& state, uint64_t mod_id,
                                                const catalogue_model::CacheClock& clock = catalogue_model::monotonic_clock());

}  // namespace qt::curseforge
