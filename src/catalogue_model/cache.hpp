#pragma once
// The platform-data cache (AppState::api_cache): entries count while they
// are at most 1800 s old by the monotonic clock. The lock is held only for
// one lookup or one store, never across a request. Nothing is evicted.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/locked.hpp"
#include "state/app_state.hpp"

namespace qt::catalogue_model {

using CacheClock = std::function<std::chrono::steady_clock::time_point()>;
// The monotonic clock; tests hand in their own.
CacheClock monotonic_clock();

inline constexpr std::chrono::seconds kCacheLifetime{1800};

// Fresh while now - stored <= 1800 s; a stored moment after now counts as age 0.
bool cache_entry_fresh(std::chrono::steady_clock::time_point stored, std::chrono::steady_clock::time_point now);

using TextTriple = std::array<std::string, 3>;
using CachedTriples = std::vector<TextTriple>;

// The fresh entry under the key as a list of text triples; nothing when the
// key is absent, stale, or its value is not an array of three-string arrays.
std::optional<CachedTriples> api_cache_get(runtime::Locked<state::ApiCache>& cache, std::string_view key,
                                           const CacheClock& clock = monotonic_clock());
// Stores the triples under the key with the current moment, replacing any entry.
void api_cache_put(runtime::Locked<state::ApiCache>& cache, std::string_view key, const CachedTriples& triples,
                   const CacheClock& clock = monotonic_clock());

// The same rule for entries with a value form of their own.
std::optional<nlohmann::json> api_cache_get_value(runtime::Locked<state::ApiCache>& cache, std::string_view key,
                                                  const CacheClock& clock = monotonic_clock());
void api_cache_put_value(runtime::Locked<state::ApiCache>& cache, std::string_view key, nlohmann::json value,
                         const CacheClock& clock = monotonic_clock());

}  // namespace qt::catalogue_model
