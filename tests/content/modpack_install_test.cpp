// Modpacks installed from a platform: the version looked up, its file
// downloaded into cache/modpacks, imported with its origin and removed again;
// the refusals before anything is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "content/modpack_install.hpp"
#include "core/hash.hpp"
#include "runtime/tasks.hpp"
#include "state/instance_store.hpp"
#include "support/install_support.hpp"
#include "support/mirror.hpp"
#include "support/pack_writer.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The cached name is the version id, a dash and the last segment of the platform's file name.
// Slash and backslash both count as separators, so "packs\\x.zip" under v1 gives v1-x.zip and a
// folder in the name never becomes a folder in the cache.
TEST(CachedPackPath, StaysInTheModpackCache) {
  const fs::path data = "/data";
  EXPECT_EQ(cached_pack_path(data, "v1", "packs/My Pack 1.0.mrpack"), data / "cache/modpacks/v1-My Pack 1.0.mrpack");
  EXPECT_EQ(cached_pack_path(data, "v1", "packs\\x.zip"), data / "cache/modpacks/v1-x.zip");
  // These file names have no usable last segment. They don't fail the install: modpack.zip takes
  // their place, still behind the version id.
  for (const auto* odd : {"", "packs/..", "..", "a/", "C:"})
    EXPECT_EQ(cached_pack_path(data, "v1", odd), data / "cache/modpacks/v1-modpack.zip") << odd;
  // A version id is not repaired the way a file name is. One with a separator, a lone ".." or an
  // empty one gives no path at all, and the caller has to stop there.
  for (const auto* hostile : {"../x", "..", "a/b", "a\\b", ""}) EXPECT_EQ(cached_pack_path(data, hostile, "p.zip"), std::nullopt);
}

// Builds a version answer whose sha1 and size are worked out from the given bytes, so a download
// of exactly those bytes passes its checks. The project id is fixed to PACK. Tests that need a
// faulty answer change the returned JSON afterwards.
json modrinth_version(const std::string& id, const std::string& url, const std::string& bytes, const std::string& name) {
  return {{"id", id},
          {"project_id", "PACK"},
          {"name", "Pack " + id},
          {"version_number", id},
          {"version_type", "release"},
          {"date_published", "2024-01-01T00:00:00Z"},
          {"loaders", json::array({"minecraft"})},
          {"game_versions", json::array({"1.21.11"})},
          {"dependencies", json::array()},
          {"files", json::array({{{"hashes", {{"sha1", core::sha1_hex(bytes)}}},
                                  {"url", url},
                                  {"filename", name},
                                  {"primary", true},
                                  {"size", bytes.size()}}})}};
}

// The order of the members matters: app holds on to state, sink and pool, so they are declared
// before it and destroyed after it. For the same reason home comes before the state made from it.
struct ModpackInstall : ::testing::Test {
  test::TempHome home;
  test::LoopbackMirror mirror{[] {
    test::MirrorSpec spec;
    spec.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json"};
    spec.asset_count = 4;
    return spec;
  }()};
  test::PackHost host;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  runtime::TaskPool pool;
  runtime::AppHandle app{*state, sink, pool};

  // The Modrinth addresses are set after apply_to, so they hold whatever the mirror wrote. Version
  // answers and pack archives then come from host, the game's own files from mirror.
  void SetUp() override {
    mirror.apply_to(state->endpoints);
    state->endpoints.modrinth = host.base() + "/modrinth";
    state->endpoints.modrinth_cdn = host.base() + "/cdn";
  }
  fs::path cache() const { return state->data_dir / "cache/modpacks"; }
};

TEST_F(ModpackInstall, DownloadsImportsWithItsOriginAndRemovesTheArchive) {
  test::MrpackSpec spec;
  spec.name = "Platform Pack";
  spec.entries = {{"overrides/config/p.txt", "p"}};
  const std::string bytes = test::make_mrpack(spec);
  // add_file returns the address it serves the bytes under, and that address goes into the version
  // answer. The file name carries a folder on purpose, which the cache path has to drop.
  host.set_json("GET /modrinth/version/V1",
                modrinth_version("V1", host.add_file("/cdn/data/PACK/versions/V1/p.mrpack", bytes), bytes, "packs/p.mrpack"));
  host.set_json("GET /modrinth/project/PACK", {{"slug", "pack"}, {"title", "Pack"}, {"icon_url", "https://i/pack.png"},
                                               {"project_type", "modpack"}});

  auto r = modpack_install(app, {state::Platform::Modrinth, "PACK", "V1"});
  ASSERT_TRUE(r) << r.error().display();
  // The name comes from inside the archive. Neither the version's name "Pack V1" nor the project's
  // title "Pack" shows up in it, while the icon below can only come from the project answer.
  EXPECT_EQ(r->instance.name, "Platform Pack 1.0.0");
  EXPECT_EQ(r->instance.icon_url, "https://i/pack.png");
  EXPECT_EQ(host.count("/cdn/data/PACK/versions/V1/p.mrpack"), 1u);
  EXPECT_EQ(test::read_file(state::instance_game_dir(state->data_dir, r->instance.id) / "config/p.txt"), "p");
  // The archive is needed only until the import is done, so a successful install leaves nothing
  // behind in the cache.
  EXPECT_TRUE(test::tree_of(cache()).empty());
  {
    // The block limits how long the database lock is held. The statement is declared after the
    // lock and so is destroyed before the lock is released.
    auto db = state->db.lock();
    auto st = db->prepare("SELECT pack_platform, pack_project_id, pack_version_id FROM instances WHERE id = ?1");
    ASSERT_TRUE(st);
    st->bind(1, r->instance.id);
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->text_at(0), "modrinth");
    EXPECT_EQ(*st->text_at(1), "PACK");
    EXPECT_EQ(*st->text_at(2), "V1");
  }
  EXPECT_EQ(r->serialize().size(), 3u);
}

TEST_F(ModpackInstall, RefusesBeforeWritingAnything) {
  const std::string bytes = "pack";
  auto no_file = modrinth_version("V2", "https://x/p.zip", bytes, "p.zip");
  // The version itself is readable but lists no file, so there is no address to download from.
  no_file["files"] = json::array();
  host.set_json("GET /modrinth/version/V2", no_file);
  // Plain http to a host that is not a configured loopback endpoint. The address is refused as
  // such, and the error quotes it.
  host.set_json("GET /modrinth/version/V3", modrinth_version("V3", "http://example.com/p.zip", bytes, "p.zip"));
  // A size no disk holds: refused before the archive is asked for.
  const std::string absurd_url = host.add_file("/absurd.mrpack", bytes);
  auto absurd = modrinth_version("V4", absurd_url, bytes, "p.mrpack");
  absurd["files"][0]["size"] = 1'000'000'000'000'000;
  host.set_json("GET /modrinth/version/V4", absurd);
  // The id travels as one encoded segment; the stand-in answers however it decodes it.
  for (const auto* path : {"GET /modrinth/version/..%2Fx", "GET /modrinth/version/../x"})
    host.set_json(path, modrinth_version("../x", host.add_file("/p.zip", bytes), bytes, "p.zip"));

  EXPECT_EQ(modpack_install(app, {state::Platform::Modrinth, "PACK", "V2"}).error().display(),
            "Diese Modpack-Version hat keine Datei.");
  EXPECT_EQ(modpack_install(app, {state::Platform::Modrinth, "PACK", "V3"}).error().display(),
            "Download fehlgeschlagen: Keine sichere Download-Adresse: http://example.com/p.zip");
  auto too_large = modpack_install(app, {state::Platform::Modrinth, "PACK", "V4"});
  ASSERT_FALSE(too_large);
  // Only the start of the message is compared; what follows the stated need for space is left
  // open.
  EXPECT_THAT(too_large.error().display(),
              ::testing::StartsWith("Download fehlgeschlagen: " + absurd_url + ": nicht genug Speicherplatz (die Datei braucht "));
  EXPECT_EQ(host.count("/absurd.mrpack"), 0u);
  EXPECT_TRUE(test::tree_of(cache()).empty());
  // The version answer repeats the id "../x", so the lookup succeeds and the refusal has to come
  // from the check of the id. The archive's count of 0 below shows that this happens before the
  // download.
  auto climbing = modpack_install(app, {state::Platform::Modrinth, "PACK", "../x"});
  ASSERT_FALSE(climbing);
  EXPECT_EQ(climbing.error().display(), "Ungültige Versions-ID: ../x");
  EXPECT_EQ(host.count("/p.zip"), 0u);
  // This is where an unchecked id would lead: cache/modpacks/../x-p.zip is cache/x-p.zip, one
  // folder above the modpack cache.
  EXPECT_FALSE(fs::exists(state->data_dir / "cache/x-p.zip"));
  auto db = state->db.lock();
  EXPECT_TRUE(state::list_instances(*db, state->data_dir)->empty());
}

}  // namespace
}  // namespace qt::content
