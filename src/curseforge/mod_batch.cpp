/*
 * Looks up many mods by posting their ids chunk by chunk and merging the replies into one map
 * keyed by mod id. The first error returns at once, so records from earlier chunks are dropped
 * with it.
 */
#include "curseforge/mod_batch.hpp"

#include <algorithm>

#include "catalogue_model/model.hpp"
#include "curseforge/access.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"

namespace qt::curseforge {

core::Result<std::map<uint64_t, Mod>> fetch_curseforge_mods(state::AppState& state, const std::vector<uint64_t>& ids) {
  constexpr size_t kChunk = 500;
  std::map<uint64_t, Mod> out;
  // 1200 ids give the ranges 0 to 500, 500 to 1000 and 1000 to 1200.
  for (size_t start = 0; start < ids.size(); start += kChunk) {
    const size_t end = std::min(ids.size(), start + kChunk);
    nlohmann::json body = {{"modIds", std::vector<uint64_t>(ids.begin() + start, ids.begin() + end)}};
    net::Request req{"POST", state.endpoints.curseforge + "/mods"};
    req.json_body(core::json::dump(body));
    auto prepared = apply_curseforge_headers(state, std::move(req));
    if (!prepared) return core::fail(std::move(prepared).error());
    auto mods = catalogue_model::decode_platform_response<Data<std::vector<Mod>>>(*state.http, std::move(*prepared), catalogue_model::label::kCurseForgeProjects);
    if (!mods) return core::fail(std::move(mods).error());
    for (auto& m : mods->data) {
      // Copied first so that the key does not refer into the record being moved from.
      const uint64_t id = m.id;
      out.insert_or_assign(id, std::move(m));
    }
  }
  return out;
}

}  // namespace qt::curseforge
