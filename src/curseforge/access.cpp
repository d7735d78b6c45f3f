/*
 * Prepares and sends the project lookup, and holds the small rules around it: reading ids and
 * choosing a web page. fetch_curseforge_mod() passes its request through
 * apply_curseforge_headers() first, so without a usable key nothing is sent.
 */
#include "curseforge/access.hpp"

#include <fmt/format.h>

#include "catalogue_model/model.hpp"
#include "core/strings.hpp"

namespace qt::curseforge {

// Takes the request by value and hands it back extended; on failure it is simply destroyed.
core::Result<net::Request> apply_curseforge_headers(const state::AppState& state, net::Request req) {
  // A key with a control character would put a header of its own into the
  // request: it is no key.
  const auto& key = state.config.curseforge_api_key;
  if (!key || core::strings::has_control_character(*key))
    return core::fail(core::AppError::config(
        fmt::format("Kein CurseForge-API-Key konfiguriert. Trage ihn als \"curseforgeApiKey\" in {} ein (oder setze "
                    "QUARRYTIDE_CURSEFORGE_API_KEY) und starte QUARRYTIDE neu.",
                    state.config.config_path.string())));
  req.header("x-api-key", *key, /*secret=*/true);
  req.header("Accept", "application/json");
  return req;
}

core::Result<uint64_t> parse_curseforge_id(std::string_view text) {
  auto invalid = [&] { return core::fail(core::AppError::not_found(fmt::format("Ungültige CurseForge-ID: {}", text))); };
  std::string_view digits = text;
  // Only one sign is removed: "+" alone leaves nothing and fails, "++5" fails at the second plus.
  // Leading zeros are accepted.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return invalid();
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid();
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the value can't wrap. After 1844674407370955161 a 5 is accepted
    // and gives exactly UINT64_MAX, while a 6 lowers the bound to ...160 and is refused.
    if (value > (UINT64_MAX - d) / 10) return invalid();
    value = value * 10 + d;
  }
  return value;
}

std::string_view curseforge_class_slug(std::optional<uint32_t> class_id) {
  // No case uses 0, so a missing class takes the default.
  switch (class_id.value_or(0)) {
    case 4471: return "modpacks";
    case 12: return "texture-packs";
    case 6552: return "shaders";
    case 5: return "bukkit-plugins";
    case 6945: return "data-packs";
    default: return "mc-mods";
  }
}

std::string curseforge_page_url(const Mod& mod) {
  // Both optionals are tested before the link is read. Otherwise class 12 with slug "x" gives
  // "/minecraft/texture-packs/x" on the site.
  if (mod.links && mod.links->website_url && catalogue_model::is_web_link(*mod.links->website_url)) return *mod.links->website_url;
  return fmt::format("{}/minecraft/{}/{}", kWebsiteBase, curseforge_class_slug(mod.class_id), mod.slug);
}

core::Result<Mod> fetch_curseforge_mod(state::AppState& state, uint64_t mod_id) {
  auto req = TRY(apply_curseforge_headers(state, net::Request::get(fmt::format("{}/mods/{}", state.endpoints.curseforge, mod_id))));
  auto reply = TRY(catalogue_model::decode_platform_response<Data<Mod>>(*state.http, req, catalogue_model::label::kCurseForgeProject));
  // The reply wraps the project in a `data` field, which is moved out of the local reply.
  return std::move(reply.data);
}

}  // namespace qt::curseforge
