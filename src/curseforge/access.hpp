#pragma once
// What every CurseForge request shares: the API key step, ids read from
// text, the lookup of one project and the rule for a project's web page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "curseforge/records.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"

namespace qt::curseforge {

// CurseForge's web site; only the page rule uses it.
inline constexpr std::string_view kWebsiteBase = "https://www.curseforge.com";

// The request with "x-api-key" (the configured key) and then "Accept:
// application/json" added; without a key, Config with the missing-key text
// and the request is dropped unsent. The key goes nowhere else: the client
// follows no redirect to another host with it.
core::Result<net::Request> apply_curseforge_headers(const state::AppState& state, net::Request req);

// A project or file id: decimal digits with at most one leading "+", below
// 2^64; anything else fails with NotFound "Ungültige CurseForge-ID: {text}".
core::Result<uint64_t> parse_curseforge_id(std::string_view text);

// The web-site path segment of a CurseForge class ("mc-mods" for others and none).
std::string_view curseforge_class_slug(std::optional<uint32_t> class_id);

// The project's page: its own website link when that is a non-empty http(s)
// address, else "{site}/minecraft/{class slug}/{slug}".
std::string curseforge_page_url(const Mod& mod);

// GET {curseforge}/mods/{id} through the key step and the reply check.
core::Result<Mod> fetch_curseforge_mod(state::AppState& state, uint64_t mod_id);

}  // namespace qt::curseforge
