#pragma once
// Many CurseForge mods at once, each kept whole.

#include <cstdint>
#include <map>
#include <vector>

#include "core/error.hpp"
#include "curseforge/records.hpp"

namespace qt::state {
struct AppState;
}

namespace qt::curseforge {

// The ids in chunks of 500, one after another: POST {curseforge}/mods with
// {"modIds":[…]} and the CurseForge headers ("CurseForge-Projekte"). Mods
// CurseForge does not return are absent; a repeated id keeps the later
// record. Any failing chunk fails the whole lookup; without an API key it
// fails before anything is sent. An empty list sends nothing and needs no key.
core::Result<std::map<uint64_t, Mod>> fetch_curseforge_mods(state::AppState& state, const std::vector<uint64_t>& ids);

}  // namespace qt::curseforge
