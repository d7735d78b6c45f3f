/*
 * Exercises the API cache against a clock the tests move by hand. Triples go in through
 * api_cache_put, the test shifts the clock, and api_cache_get either returns them or reports a
 * miss depending on the age at read time. Each test builds its own cache, so no entries leak
 * between tests.
 */
#include <gtest/gtest.h>

#include "catalogue_model/cache.hpp"

namespace qt::catalogue_model {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using Tp = std::chrono::steady_clock::time_point;

// fn() captures this, so the clock must outlive its callables, and each call sees the latest now.
// Starting 1000 hours in leaves room to step backwards.
struct FakeClock {
  Tp now = Tp{} + std::chrono::hours(1000);
  CacheClock fn() {
    return [this] { return now; };
  }
};

TEST(ApiCache, FreshUpToExactly1800Seconds) {
  runtime::Locked<state::ApiCache> cache;
  FakeClock clock;
  const CachedTriples tags{{"adventure", "mod", "categories"}, {"fabric", "mod", "loaders"}};
  api_cache_put(cache, "modrinth:tags", tags, clock.fn());
  EXPECT_EQ(api_cache_get(cache, "modrinth:tags", clock.fn()), tags);
  const Tp stored = clock.now;
  clock.now = stored + seconds(1800);
  EXPECT_EQ(api_cache_get(cache, "modrinth:tags", clock.fn()), tags);
  // One nanosecond must be enough to expire: an age truncated to whole seconds would still read
  // 1800 and pass as fresh.
  clock.now = stored + seconds(1800) + nanoseconds(1);
  EXPECT_FALSE(api_cache_get(cache, "modrinth:tags", clock.fn()));
  EXPECT_EQ(cache.lock()->count("modrinth:tags"), 1u);  // stale entries stay
  clock.now = stored - seconds(5);                      // a clock behind the store: age 0
  EXPECT_EQ(api_cache_get(cache, "modrinth:tags", clock.fn()), tags);
  EXPECT_FALSE(api_cache_get(cache, "curseforge:categories:6", clock.fn()));
}

TEST(ApiCache, KeysExpireSeparatelyAndPutReplaces) {
  runtime::Locked<state::ApiCache> cache;
  FakeClock clock;
  api_cache_put(cache, "curseforge:categories:6", {{"1", "Tech", "tech"}}, clock.fn());
  clock.now += seconds(1000);
  api_cache_put(cache, "curseforge:categories:6945", {{"2", "Fun", "fun"}}, clock.fn());
  // The first entry is now 2000 s old and expired, the second 1000 s old and fresh.
  clock.now += seconds(1000);
  EXPECT_FALSE(api_cache_get(cache, "curseforge:categories:6", clock.fn()));
  EXPECT_TRUE(api_cache_get(cache, "curseforge:categories:6945", clock.fn()));
  api_cache_put(cache, "curseforge:categories:6", {{"3", "Magic", "magic"}}, clock.fn());
  auto renewed = api_cache_get(cache, "curseforge:categories:6", clock.fn());
  ASSERT_TRUE(renewed);
  EXPECT_EQ(*renewed, (CachedTriples{{"3", "Magic", "magic"}}));
  // A stored empty list is a hit, distinct from a miss.
  api_cache_put(cache, "empty", {}, clock.fn());
  EXPECT_EQ(api_cache_get(cache, "empty", clock.fn()), CachedTriples{});
}

TEST(ApiCache, ValuesOfAnotherShapeCountAsAbsent) {
  runtime::Locked<state::ApiCache> cache;
  FakeClock clock;
  const char* shapes[] = {R"({"a":1})", R"([["a","b"]])", R"([["a","b","c","d"]])", R"([["a","b",3]])", R"([["a","b",null]])",
                          R"(["abc"])", R"("x")"};
  for (const char* s : shapes) {
    api_cache_put_value(cache, "k", nlohmann::json::parse(s), clock.fn());
    EXPECT_FALSE(api_cache_get(cache, "k", clock.fn())) << s;
    EXPECT_TRUE(api_cache_get_value(cache, "k", clock.fn())) << s;  // the entry stays
  }
}

}  // namespace
}  // namespace qt::catalogue_model
