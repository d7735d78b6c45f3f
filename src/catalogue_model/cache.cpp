/*
 * Keeps JSON values under text keys in one locked map, each stamped with the clock's moment when
 * it was stored, and hands them back while that stamp is fresh. The triple functions are a typed
 * layer over the same map: the store builds a JSON array and goes through the value store, while
 * the read checks the shape again, because the entry under a key may have been stored in another
 * form. A read skips a stale entry without erasing it.
 */
#include "catalogue_model/cache.hpp"

namespace qt::catalogue_model {

CacheClock monotonic_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

bool cache_entry_fresh(std::chrono::steady_clock::time_point stored, std::chrono::steady_clock::time_point now) {
  if (now <= stored) return true;
  // The bound is inclusive: an entry stored at 0 s is still served at 1800 s and refused at 1801
  // s.
  return now - stored <= kCacheLifetime;
}

namespace {

// An empty array gives an empty list, which is a hit and differs from nullopt. One element of the
// wrong shape turns the whole value into a miss, so a caller never gets part of a list.
std::optional<CachedTriples> as_triples(const nlohmann::json& v) {
  if (!v.is_array()) return std::nullopt;
  CachedTriples out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_array() || e.size() != 3) return std::nullopt;
    TextTriple t;
    for (size_t i = 0; i < 3; ++i) {
      if (!e[i].is_string()) return std::nullopt;
      t[i] = e[i].get<std::string>();
    }
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

std::optional<nlohmann::json> api_cache_get_value(runtime::Locked<state::ApiCache>& cache, std::string_view key,
                                                  const CacheClock& clock) {
  auto map = cache.lock();
  auto it = map->find(std::string(key));
  if (it == map->end() || !cache_entry_fresh(it->second.stored, clock())) return std::nullopt;
  // Copied while the lock is held, so the caller can go on using the value after another thread
  // replaces the entry.
  return it->second.value;
}

void api_cache_put_value(runtime::Locked<state::ApiCache>& cache, std::string_view key, nlohmann::json value,
                         const CacheClock& clock) {
  // Built before the lock is taken, which keeps the clock call out of the locked stretch; the
  // stamp is the moment before any wait for the lock.
  state::CacheEntry entry{clock(), std::move(value)};
  auto map = cache.lock();
  map->insert_or_assign(std::string(key), std::move(entry));
}

std::optional<CachedTriples> api_cache_get(runtime::Locked<state::ApiCache>& cache, std::string_view key, const CacheClock& clock) {
  auto map = cache.lock();
  auto it = map->find(std::string(key));
  if (it == map->end() || !cache_entry_fresh(it->second.stored, clock())) return std::nullopt;
  return as_triples(it->second.value);
}

void api_cache_put(runtime::Locked<state::ApiCache>& cache, std::string_view key, const CachedTriples& triples,
                   const CacheClock& clock) {
  nlohmann::json value = nlohmann::json::array();
  for (const auto& t : triples) value.push_back(nlohmann::json::array({t[0], t[1], t[2]}));
  api_cache_put_value(cache, key, std::move(value), clock);
}

}  // namespace qt::catalogue_model
