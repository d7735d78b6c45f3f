// Forge and NeoForge installers from a loopback stand-in of their Maven
// repositories, serving small installers shaped like the real ones (the
// recorded install profile and installer version documents where their
// format matters). Processors stay server-side or absent here: the client
// side's are tested with their own runner.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/hash.hpp"
#include "core/strings.hpp"
#include "loaders/forge.hpp"
#include "meta/maven.hpp"
#include "meta/version.hpp"
#include "support/install_support.hpp"
#include "support/mirror.hpp"
#include "support/mock_server.hpp"

namespace qt::loaders {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::Progress;

// toupper is undefined for negative values other than EOF, and a plain char may be negative, hence
// the cast to unsigned char first.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

json fixture_json(const std::string& name) { return json::parse(test::read_file(test::fixtures_dir() / "forge" / name)); }

// The recorded 1.20.1 install profile with its server-side processors only.
json modern_profile() {
  auto p = fixture_json("install_profile_modern_forge-1.20.1-47.1.0.json");
  // The comparison below is exact: a processor without sides, or one whose list names more than
  // the server, is dropped. The client installation then has nothing to run, which is also why the
  // data section can go.
  json server_side = json::array();
  for (const auto& proc : p["processors"])
    if (proc.contains("sides") && proc["sides"] == json::array({"server"})) server_side.push_back(proc);
  p["processors"] = server_side;
  p.erase("data");
  return p;
}

// An empty version_json leaves the entry out altogether, which is how tests get an installer
// without its document. Extra entries follow the standard ones under the names given.
std::string zip_of(const json& profile, const std::string& version_json, std::vector<test::ArchiveItem> extra = {}) {
  std::vector<test::ArchiveItem> items{{"install_profile.json", profile.dump(2)}};
  if (!version_json.empty()) items.push_back({"version.json", version_json});
  for (auto& i : extra) items.push_back(std::move(i));
  return test::make_zip(items);
}

// A Maven repository on loopback: files by raw request target, every request recorded.
struct Repository {
  struct File {
    int status = 200;
    std::string body;
    int delay_ms = 0;  // per quarter of the body
  };
  test::MockServer server;
  // Guards files and seen: the handler runs on the server's threads while the test publishes and
  // reads.
  std::mutex m;
  std::map<std::string, File> files;
  std::vector<std::string> seen;

  Repository() {
    // One pattern for all paths. The lookup is by the raw target, so percent-encoded characters
    // would have to be published encoded as well.
    server.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      File f;
      {
        // The lock covers only the lookup and the copy. If it were held during a slow answer,
        // requests() and put() would wait for the whole transfer.
        std::lock_guard lock(m);
        // Recorded before the lookup, so requests answered with 404 count too; the checks for
        // absent digests rely on this.
        seen.push_back(req.target);
        auto it = files.find(req.target);
        if (it == files.end()) {
          res.status = 404;
          return;
        }
        f = it->second;
      }
      res.status = f.status;
      if (f.delay_ms == 0) {
        res.set_content(f.body, "application/octet-stream");
        return;
      }
      // The provider runs after this handler has returned, when f is gone, so the body lives in a
      // shared pointer that the lambda holds.
      auto body = std::make_shared<std::string>(f.body);
      res.set_content_provider(body->size(), "application/octet-stream",
                               [body, delay = f.delay_ms](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                 // At most four parts: with 100 bytes a part is 100 / 4 + 1 = 26,
                                 // giving 26, 26, 26 and 22. The added 1 keeps the part above zero
                                 // for bodies shorter than four bytes.
                                 size_t n = std::min(body->size() - offset, body->size() / 4 + 1);
                                 sink.write(body->data() + offset, n);
                                 return true;
                               });
    });
    // Started after the route is registered, so no request can meet a server without it.
    server.start();
  }
  void put(const std::string& target, std::string body, int status = 200, int delay_ms = 0) {
    std::lock_guard lock(m);
    files[target] = {status, std::move(body), delay_ms};
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(m);
    return seen;
  }
  void clear() {
    std::lock_guard lock(m);
    seen.clear();
  }
};

// The stores are folders below the state's data directory, so state must be initialised before
// data, and data before libs and cache.
struct ForgeFixture : ::testing::Test {
  test::TempHome home;
  Repository repo;  // outlives the state's connections
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  download::ProgressReporter reporter{sink, "inst"};
  fs::path data = state->data_dir;
  fs::path libs = data / "meta/libraries";
  fs::path cache = data / "cache/installers";

  void SetUp() override {
    // Points the repositories at the loopback server, whose base is read while it runs, so the
    // port need not be written down here. The prefixes forge, neo/releases and mojang let the
    // recorded targets show which repository was asked.
    state->endpoints.forge_maven = repo.server.base() + "/forge";
    state->endpoints.neoforge_maven = repo.server.base() + "/neo/releases";
    state->endpoints.mojang_libraries = repo.server.base() + "/mojang";
  }

  // For the version "walk" this gives
  // /forge/net/minecraftforge/forge/walk/forge-walk-installer.jar; the leading /forge is the
  // prefix set in SetUp.
  static std::string installer_target(const std::string& version) {
    return fmt::format("/forge/net/minecraftforge/forge/{}/forge-{}-installer.jar", version, version);
  }
  // Publishes a Forge installer with its .sha1 beside it.
  void publish(const std::string& version, const std::string& zip) {
    repo.put(installer_target(version), zip);
    // The digest is computed from the bytes given, so even a broken zip published this way passes
    // the digest check.
    repo.put(installer_target(version) + ".sha1", core::sha1_hex(zip));
  }
  // No Java is expected at this path: an installation that had to start a processor could not
  // succeed. The default game version becomes inheritsFrom in documents that name no parent.
  core::Result<std::string> install(const std::string& version, const std::string& mc = "1.20.2",
                                    state::Loader loader = state::Loader::Forge) {
    return install_forge(*state, reporter, loader, mc, version, "/nonexistent/bin/java");
  }
  std::string library_url(const std::string& path) { return repo.server.base() + "/libs/" + path; }
  std::vector<std::string> version_folders() { return test::tree_of(data / "meta/versions"); }
};

TEST(ForgeInstallerLocation, RepositoryArtifactAndCacheFile) {
  state::Endpoints e;
  const fs::path data = "/data";
  // The artifact name depends on the loader and the game version: NeoForge for 1.20.1 is named
  // forge, for the other game versions here neoforge. The cache folder follows the loader alone,
  // so both folders may hold a forge-47.1.106-installer.jar.
  struct Case {
    state::Loader loader;
    const char* mc;
    const char* version;
    const char* url;
    const char* cached;  // below cache/installers
  } cases[] = {
      {state::Loader::Forge, "1.20.1", "1.20.1-47.3.0",
       "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-installer.jar",
       "forge/forge-1.20.1-47.3.0-installer.jar"},
      {state::Loader::NeoForge, "1.20.1", "47.1.106",
       "https://maven.neoforged.net/releases/net/neoforged/forge/47.1.106/forge-47.1.106-installer.jar",
       "neoforge/forge-47.1.106-installer.jar"},
      {state::Loader::NeoForge, "1.20", "20.0.1-beta",
       "https://maven.neoforged.net/releases/net/neoforged/neoforge/20.0.1-beta/neoforge-20.0.1-beta-installer.jar",
       "neoforge/neoforge-20.0.1-beta-installer.jar"},
      {state::Loader::NeoForge, "1.20.2", "20.2.88",
       "https://maven.neoforged.net/releases/net/neoforged/neoforge/20.2.88/neoforge-20.2.88-installer.jar",
       "neoforge/neoforge-20.2.88-installer.jar"},
      // Forge's artifact does not depend on the game version.
      {state::Loader::Forge, "1.20.2", "47.1.106",
       "https://maven.minecraftforge.net/net/minecraftforge/forge/47.1.106/forge-47.1.106-installer.jar",
       "forge/forge-47.1.106-installer.jar"},
      // One encoded segment in the URL, the characters themselves on disk.
      {state::Loader::Forge, "1.20.1", "1.20.1-47.3.0+x y",
       "https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.3.0%2Bx%20y/forge-1.20.1-47.3.0%2Bx%20y-installer.jar",
       "forge/forge-1.20.1-47.3.0+x y-installer.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto r = forge_installer(data, e, c.loader, c.mc, c.version);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->url, c.url);
    EXPECT_EQ(r->path, data / "cache/installers" / c.cached);
  }
  // The version becomes a folder in the URL and part of a file name in the cache, so separators, a
  // colon, dot names and the empty text are refused.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "c:d"}) {
    auto r = forge_installer(data, e, state::Loader::Forge, "1.20.1", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), fmt::format("Ungültige Versions-ID: {}", bad));
  }
}

TEST_F(ForgeFixture, RealInstallerFilesPlaceEveryCarriedLibraryAndAskNothingTheSecondTime) {
  // The document is of 1.20.2-48.1.0 and the profile of 1.20.1-47.1.0. The mixture does no harm,
  // as the test only needs both library lists in their real format.
  const auto version_text = test::read_file(test::fixtures_dir() / "forge/installer_version_forge-1.20.2-48.1.0.json");
  const auto profile = modern_profile();
  // The installer carries every library of the document and of the profile below "maven/".
  std::vector<test::ArchiveItem> carried;
  std::map<std::string, std::string> expected;
  // Gives each path a content made from the library's name, so a jar placed at the wrong path
  // would be noticed. A path in both lists is packed once, otherwise the zip would hold two
  // entries with one name.
  auto carry = [&](const json& list) {
    for (const auto& lib : list) {
      std::string path = lib["downloads"]["artifact"]["path"];
      if (expected.count(path)) continue;
      expected[path] = "jar of " + std::string(lib["name"]);
      carried.push_back({"maven/" + path, expected[path]});
    }
  };
  carry(json::parse(version_text)["libraries"]);
  carry(profile["libraries"]);
  publish("1.20.2-48.1.0", zip_of(profile, version_text, carried));

  auto id = install("1.20.2-48.1.0");
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(*id, "1.20.2-forge-48.1.0");
  auto doc = meta::VersionJson::deserialize_str(version_text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(test::read_file(data / "meta/versions" / *id / (*id + ".json")), doc->to_text());
  for (const auto& [path, content] : expected) EXPECT_EQ(test::read_file(libs / path), content) << path;
  // The digest is asked for first, and no library request follows, since all of them came out of
  // the archive.
  EXPECT_EQ(repo.requests(), (std::vector<std::string>{installer_target("1.20.2-48.1.0") + ".sha1", installer_target("1.20.2-48.1.0")}));
  // The totals are zero because no library is left to download; the closing stage is reported all
  // the same.
  const std::vector<Progress> reports{
      {"Installer wird geladen", 0, 0}, {"Loader-Bibliotheken werden geladen", 0, 0}, {"Loader-Bibliotheken", 0, 0}};
  EXPECT_EQ(sink.progress(), reports);
  EXPECT_TRUE(fs::is_regular_file(cache / "forge/forge-1.20.2-48.1.0-installer.jar"));

  // Again: the installer comes from the cache, the libraries are present, the document is written anew.
  repo.clear();
  sink.clear();
  // Removed so that its presence afterwards proves that the second run stored it.
  fs::remove(data / "meta/versions" / *id / (*id + ".json"));
  auto again = install("1.20.2-48.1.0");
  ASSERT_TRUE(again) << again.error().display();
  // Not even the digest is asked for again: a cached installer that opens is used without a new
  // check.
  EXPECT_TRUE(repo.requests().empty());
  EXPECT_EQ(sink.progress(), reports);
  EXPECT_TRUE(fs::is_regular_file(data / "meta/versions" / *id / (*id + ".json")));
}

// The recorded 1.12.2 document names Forge's own jar with an empty URL: not
// carried and not present, it gets neither a file nor an error.
TEST_F(ForgeFixture, EmptyArtifactUrlIsLeftAlone) {
  const auto version_text = test::read_file(test::fixtures_dir() / "forge/installer_version_forge-1.12.2-14.23.5.2860.json");
  std::string forge_path;
  const json doc = json::parse(version_text);
  // Splits the recording by URL: the jar with the empty one is remembered, the others are put in
  // place beforehand so that they need no download.
  for (const auto& lib : doc["libraries"]) {
    std::string path = lib["downloads"]["artifact"]["path"];
    if (lib["downloads"]["artifact"]["url"].get<std::string>().empty())
      forge_path = path;
    else
      test::write_file(libs / path, "present");
  }
  ASSERT_FALSE(forge_path.empty());
  publish("1.12.2-14.23.5.2860", zip_of(json{{"json", "/version.json"}}, version_text));
  auto id = install("1.12.2-14.23.5.2860", "1.12.2");
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(*id, "1.12.2-forge-14.23.5.2860");
  EXPECT_FALSE(fs::exists(libs / forge_path));
  EXPECT_EQ(repo.requests().size(), 2u);  // the digest and the installer
}

TEST_F(ForgeFixture, LibraryWalk) {
  const std::string own_base = repo.server.base() + "/own/";
  const std::string verified = "verified bytes";
  repo.put("/libs/v/verified.jar", verified);
  repo.put("/mojang/m/default/1/default-1.jar", "default bytes");
  repo.put("/own/o/own/1/own-1.jar", "own bytes");
  repo.put("/libs/p/profile.jar", "profile bytes");
  // Published on purpose: a wrong request for it would succeed and overwrite the empty file, and
  // so be seen.
  repo.put("/libs/present.jar", "never fetched");
  // One library per way of finding a file. Where an entry gives no artifact path, the place
  // follows from the coordinate: c.carried:lib:2 becomes c/carried/lib/2/lib-2.jar, the name it
  // also has below maven/ in the installer.
  const json version = {
      {"id", "forge-walk"},
      {"libraries",
       {
           // present: an empty file, a folder
           {{"name", "p:present:1"}, {"downloads", {{"artifact", {{"path", "p/present.jar"}, {"url", library_url("present.jar")}}}}}},
           {{"name", "p:folder:1"}},
           // carried by the installer, by the coordinate's path
           {{"name", "c.carried:lib:2"}},
           // an artifact without URL, not carried
           {{"name", "e:empty:1"}, {"downloads", {{"artifact", {{"path", "e/empty.jar"}, {"url", ""}}}}}},
           // the default repository, no hash
           {{"name", "m:default:1"}},
           // its own repository
           {{"name", "o:own:1"}, {"url", own_base}},
           // an artifact with hash and size
           {{"name", "v:verified:1"},
            {"downloads",
             {{"artifact",
               {{"path", "v/verified.jar"}, {"url", library_url("v/verified.jar")}, {"sha1", core::sha1_hex(verified)}, {"size", verified.size()}}}}}},
           // names that give no place in the store
           {{"name", "no-coordinate"}},
           {{"name", "x:escape:1"}, {"downloads", {{"artifact", {{"path", "../../escape.jar"}, {"url", library_url("escape.jar")}}}}}},
           {{"name", "x:abs:1"}, {"downloads", {{"artifact", {{"path", "/tmp/abs.jar"}, {"url", library_url("abs.jar")}}}}}},
       }},
  };
  // This second entry for v/verified.jar has no hash. The file is fetched once all the same, since
  // entries with the same path count as one.
  const json profile = {{"json", "/version.json"},
                        {"libraries",
                         {
                             // the same file again, and one of the profile's own
                             {{"name", "v:verified:1"}, {"downloads", {{"artifact", {{"path", "v/verified.jar"}, {"url", library_url("v/verified.jar")}}}}}},
                             {{"name", "p:profile:1"}, {"downloads", {{"artifact", {{"path", "p/profile.jar"}, {"url", library_url("p/profile.jar")}}}}}},
                         }}};
  publish("walk", zip_of(profile, version.dump(), {{"maven/c/carried/lib/2/lib-2.jar", "carried bytes"}}));
  // These entries carry no hash, so presence is enough: the empty file here and the folder made on
  // the next line both count as a library already in place.
  test::write_file(libs / "p/present.jar", "");
  fs::create_directories(libs / "p/folder/1/folder-1.jar");

  auto id = install("walk");
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(*id, "forge-walk");
  EXPECT_EQ(test::read_file(libs / "p/present.jar"), "");
  EXPECT_EQ(test::read_file(libs / "c/carried/lib/2/lib-2.jar"), "carried bytes");
  EXPECT_FALSE(fs::exists(libs / "e/empty.jar"));
  EXPECT_EQ(test::read_file(libs / "m/default/1/default-1.jar"), "default bytes");
  EXPECT_EQ(test::read_file(libs / "o/own/1/own-1.jar"), "own bytes");
  EXPECT_EQ(test::read_file(libs / "v/verified.jar"), verified);
  EXPECT_EQ(test::read_file(libs / "p/profile.jar"), "profile bytes");
  // Two steps up from data/meta/libraries is data, so this is where ../../escape.jar would have
  // landed.
  EXPECT_FALSE(fs::exists(data / "escape.jar"));
  EXPECT_FALSE(fs::exists("/tmp/abs.jar"));

  // Each file was asked for once; nothing for present, carried, empty or refused ones.
  auto asked = repo.requests();
  // Digest and installer come in a fixed order, but the libraries may arrive in any, so only the
  // part behind the first two is sorted.
  std::sort(asked.begin() + 2, asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{installer_target("walk") + ".sha1", installer_target("walk"), "/libs/p/profile.jar",
                                             "/libs/v/verified.jar", "/mojang/m/default/1/default-1.jar", "/own/o/own/1/own-1.jar"}));
  auto progress = sink.progress();
  // One report for the installer and one for the start of the libraries, which leaves four for the
  // four downloads, ending at 4 of 4.
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress[1], (Progress{"Loader-Bibliotheken werden geladen", 0, 0}));
  EXPECT_EQ(progress[5], (Progress{"Loader-Bibliotheken", 4, 4}));
}

TEST_F(ForgeFixture, OneFailedDownloadLetsTheOthersFinishAndStoresNoDocument) {
  repo.put("/libs/a.jar", "a");
  repo.put("/libs/c.jar", "c");
  auto lib = [&](const std::string& name, const std::string& file) {
    return json{{"name", name}, {"downloads", {{"artifact", {{"path", "l/" + file}, {"url", library_url(file)}}}}}};
  };
  const json version = {{"id", "forge-fails"}, {"libraries", {lib("l:a:1", "a.jar"), lib("l:b:1", "b.jar"), lib("l:c:1", "c.jar")}}};
  publish("fails", zip_of(json{{"json", "/version.json"}}, version.dump()));
  auto r = install("fails");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), fmt::format("Download fehlgeschlagen: {} (HTTP 404)", library_url("b.jar")));
  EXPECT_EQ(test::read_file(libs / "l/a.jar"), "a");
  EXPECT_EQ(test::read_file(libs / "l/c.jar"), "c");
  EXPECT_FALSE(fs::exists(libs / "l/b.jar"));
  // The version document is held back until the libraries are in place, so a failed one keeps the
  // version out of the store.
  EXPECT_TRUE(version_folders().empty());
}

TEST_F(ForgeFixture, ProfileAndVersionDocumentFromTheInstaller) {
  // Leading slashes of the profile's json are dropped, so /version.json and ///version.json name
  // the same entry. A missing value, or one that is no text, falls back to version.json.
  const std::string doc = R"({"id":"forge-doc"})";
  // A row expects success when text is empty and kind is left at Install. The Json rows give no
  // text, so their kind alone marks them as failures.
  struct Case {
    const char* name;
    std::string zip;
    std::string text;  // display text of the failure; empty: success
    core::ErrorKind kind = core::ErrorKind::Install;
  } cases[] = {
      {"json /version.json", zip_of(json{{"json", "/version.json"}}, doc), ""},
      {"json version.json", zip_of(json{{"json", "version.json"}}, doc), ""},
      {"json ///version.json", zip_of(json{{"json", "///version.json"}}, doc), ""},
      {"no json", zip_of(json::object(), doc), ""},
      {"json not a text", zip_of(json{{"json", 5}}, doc), ""},
      {"profile not an object", zip_of(json::array(), doc), ""},
      {"json of its own", zip_of(json{{"json", "/forge.json"}}, "", {{"forge.json", doc}}), ""},
      {"document missing", zip_of(json::object(), ""), "version.json fehlt im Installer."},
      {"named document missing", zip_of(json{{"json", "//forge.json"}}, doc), "forge.json fehlt im Installer."},
      {"no install profile", test::make_zip({{"version.json", doc}}), "Installer enthält kein install_profile.json."},
      {"profile in a folder", test::make_zip({{"data/install_profile.json", "{}"}}), "Installer enthält kein install_profile.json."},
      {"profile no JSON", test::make_zip({{"install_profile.json", "{nope"}}), "", core::ErrorKind::Json},
      {"document without id", zip_of(json::object(), "{}"), "", core::ErrorKind::Json},
      {"document no JSON", zip_of(json::object(), "nope"), "", core::ErrorKind::Json},
      {"libraries null", zip_of(json{{"libraries", nullptr}}, doc), "", core::ErrorKind::Json},
      {"libraries not a list", zip_of(json{{"libraries", json::object()}}, doc), "", core::ErrorKind::Json},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A version of its own for each row: with a shared one, the installer cached by an earlier row
    // would be used again.
    const std::string version = fmt::format("doc-{}", n++);
    publish(version, c.zip);
    // Successful rows leave forge-doc behind, which would break the check for an empty store in a
    // later failing row.
    fs::remove_all(data / "meta/versions");
    auto r = install(version);
    // For the row "libraries null" the text is empty but kind is Json, so it has to fail; for the
    // first row both are at their defaults, so it has to succeed.
    const bool fails = !c.text.empty() || c.kind != core::ErrorKind::Install;
    if (!fails) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(*r, "forge-doc");
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().display();
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().display(), c.text);
    }
    EXPECT_TRUE(version_folders().empty());
  }
}

TEST_F(ForgeFixture, InheritsFromIsSetOnlyWhenAbsent) {
  // Both are installed for 1.20.1. The first document takes that as its parent, the second keeps
  // its own 1.20.4, which differs so that an overwrite would show.
  publish("parentless", zip_of(json::object(), R"({"id":"forge-a"})"));
  publish("parented", zip_of(json::object(), R"({"id":"forge-b","inheritsFrom":"1.20.4"})"));
  ASSERT_TRUE(install("parentless", "1.20.1"));
  ASSERT_TRUE(install("parented", "1.20.1"));
  EXPECT_EQ(meta::load_version_json(data, "forge-a")->inheritsFrom, "1.20.1");
  EXPECT_EQ(meta::load_version_json(data, "forge-b")->inheritsFrom, "1.20.4");
}

TEST_F(ForgeFixture, OldInstallerGoesToTheLegacyInstallation) {
  const auto profile = fixture_json("install_profile_legacy_1.7.10-10.13.4.1614.json");
  const std::string version = "1.7.10-10.13.4.1614-1.7.10";
  // The version.json in this installer is a decoy: if it were read, the id would be "not-read".
  // The old kind is told by its profile, and the version document is taken from there.
  publish(version, test::make_zip({{"install_profile.json", profile.dump()},
                                   {"forge-1.7.10-10.13.4.1614-1.7.10-universal.jar", "universal"},
                                   {"version.json", R"({"id":"not-read"})"}}));
  auto id = install(version, "1.7.10");
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(*id, "1.7.10-Forge10.13.4.1614-1.7.10");
  EXPECT_EQ(test::read_file(libs / "net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10.jar"),
            "universal");
  EXPECT_EQ(version_folders(), (std::vector<std::string>{*id + "/", *id + "/" + *id + ".json"}));
  // No library pass: only the installer was fetched.
  EXPECT_EQ(sink.stages(), std::vector<std::string>{"Installer wird geladen"});
  EXPECT_EQ(repo.requests().size(), 2u);
}

TEST_F(ForgeFixture, CachedInstallers) {
  const std::string good = zip_of(json::object(), R"({"id":"forge-cache"})");
  publish("cache", good);
  ASSERT_TRUE(install("cache"));
  const fs::path cached = cache / "forge/forge-cache-installer.jar";
  ASSERT_EQ(test::read_file(cached), good);

  // A cached installer that can't be read as an archive is fetched again, once.
  for (const std::string& damage : std::vector<std::string>{"not a zip", good.substr(0, good.size() / 2)}) {
    // Half of a zip has lost the directory at its end, so it can't be opened although its
    // beginning is intact.
    test::write_file(cached, damage);
    repo.clear();
    auto r = install("cache");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(repo.requests(), (std::vector<std::string>{installer_target("cache") + ".sha1", installer_target("cache")}));
    EXPECT_EQ(test::read_file(cached), good);
  }

  // A cached installer that opens is used as it is, even without a profile.
  test::write_file(cached, test::make_zip({{"other", "x"}}));
  repo.clear();
  auto opened = install("cache");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "Installer enthält kein install_profile.json.");
  // An archive that lacks its profile is an error of content, and no reason to download it again.
  EXPECT_TRUE(repo.requests().empty());

  // A damaged installer fresh from the repository is not fetched twice.
  publish("damaged", "not a zip");
  repo.clear();
  auto damaged = install("damaged");
  ASSERT_FALSE(damaged);
  // publish gave it a matching digest, so the failure comes from opening the archive: two requests
  // and no second attempt.
  EXPECT_EQ(damaged.error().kind(), core::ErrorKind::Zip);
  EXPECT_EQ(repo.requests().size(), 2u);
}

// NeoForge's 1.20.1 artifact "forge" and a Forge installer of the same
// number are different files: each repository has its own cache folder.
TEST_F(ForgeFixture, RepositoriesKeepTheirOwnInstallers) {
  const std::string forge = zip_of(json::object(), R"({"id":"forge-47.1.106"})");
  const std::string neo = zip_of(json::object(), R"({"id":"neoforge-47.1.106"})");
  publish("47.1.106", forge);
  // Put directly and not through publish, so this repository has no digest files.
  repo.put("/neo/releases/net/neoforged/forge/47.1.106/forge-47.1.106-installer.jar", neo);
  auto a = install("47.1.106", "1.20.1", state::Loader::Forge);
  auto b = install("47.1.106", "1.20.1", state::Loader::NeoForge);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, "forge-47.1.106");
  EXPECT_EQ(*b, "neoforge-47.1.106");
  EXPECT_EQ(test::read_file(cache / "forge/forge-47.1.106-installer.jar"), forge);
  EXPECT_EQ(test::read_file(cache / "neoforge/forge-47.1.106-installer.jar"), neo);
  // Without a published digest the NeoForge installer was taken as it came (.sha1, then .sha256 asked).
  auto asked = repo.requests();
  EXPECT_EQ(std::vector<std::string>(asked.begin() + 2, asked.end()),
            (std::vector<std::string>{"/neo/releases/net/neoforged/forge/47.1.106/forge-47.1.106-installer.jar.sha1",
                                      "/neo/releases/net/neoforged/forge/47.1.106/forge-47.1.106-installer.jar.sha256",
                                      "/neo/releases/net/neoforged/forge/47.1.106/forge-47.1.106-installer.jar"}));
}

// An installer is run only once it matches the digest its repository publishes.
TEST_F(ForgeFixture, InstallerDigests) {
  const std::string zip = zip_of(json::object(), R"({"id":"forge-digest"})");
  const std::string sha1 = core::sha1_hex(zip);
  const std::string sha256 = core::hash::sha256_hex(zip);
  // Well-formed digests of the right length: they pass the format check and fail only when
  // compared with the installer.
  const std::string wrong1(40, 'a'), wrong256(64, 'b');
  struct Case {
    const char* name;
    // Status and body of the digest file; nullopt leaves it unpublished, so the repository answers
    // 404. That answer moves on from .sha1 to .sha256, and from there to taking the installer
    // without a digest, while 500 and 403 end the installation.
    std::optional<std::pair<int, std::string>> sha1_file, sha256_file;
    std::string error;  // display text, or its start; empty: success
    bool installer_asked;
  } cases[] = {
      {"sha1", std::pair{200, sha1}, std::nullopt, "", true},
      {"sha1 upper case with a file name", std::pair{200, "  " + upper(sha1) + "  forge.jar\n"}, std::nullopt, "", true},
      {"sha256 when there is no sha1", std::nullopt, std::pair{200, sha256}, "", true},
      {"neither", std::nullopt, std::nullopt, "", true},
      {"sha1 mismatch", std::pair{200, wrong1}, std::nullopt, "Download fehlgeschlagen: {url}: Prüfsumme stimmt nicht", true},
      {"sha256 mismatch", std::nullopt, std::pair{200, wrong256}, "Download fehlgeschlagen: {url}: Prüfsumme stimmt nicht", true},
      {"sha1 too short", std::pair{200, sha1.substr(0, 39)}, std::nullopt, "Download fehlgeschlagen: {url}.sha1: keine gültige Prüfsumme", false},
      {"sha1 too long", std::pair{200, sha1 + "0"}, std::nullopt, "Download fehlgeschlagen: {url}.sha1: keine gültige Prüfsumme", false},
      {"sha1 no hex", std::pair{200, std::string(40, 'x')}, std::nullopt, "Download fehlgeschlagen: {url}.sha1: keine gültige Prüfsumme", false},
      {"sha1 huge", std::pair{200, std::string(100000, 'a')}, std::nullopt, "Download fehlgeschlagen: {url}.sha1: keine gültige Prüfsumme", false},
      {"sha1 refused", std::pair{500, ""}, std::nullopt, "Download fehlgeschlagen: {url}.sha1 (HTTP 500)", false},
      {"sha256 refused", std::nullopt, std::pair{403, ""}, "Download fehlgeschlagen: {url}.sha256 (HTTP 403)", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string version = fmt::format("digest-{}", n++);
    const std::string target = installer_target(version);
    const std::string url = repo.server.base() + target;
    // put instead of publish, because publish would add a correct .sha1 to each row.
    repo.put(target, zip);
    if (c.sha1_file) repo.put(target + ".sha1", c.sha1_file->second, c.sha1_file->first);
    if (c.sha256_file) repo.put(target + ".sha256", c.sha256_file->second, c.sha256_file->first);
    repo.clear();
    auto r = install(version);
    auto asked = repo.requests();
    // A malformed or refused digest stops the run before the installer is fetched; a mismatch can
    // be found only afterwards.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), target) > 0, c.installer_asked);
    const fs::path cached = cache / "forge" / fmt::format("forge-{}-installer.jar", version);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(test::read_file(cached), zip);
      continue;
    }
    ASSERT_FALSE(r);
    std::string expected = c.error;
    core::strings::replace_all(expected, "{url}", url);
    EXPECT_TRUE(r.error().display().starts_with(expected)) << r.error().display();
    EXPECT_FALSE(fs::exists(cached));
    // The dash after the version keeps the rows apart: "digest-1-" is not found in a name with
    // digest-10. Installers of earlier successful rows are still in this folder and must not
    // match.
    for (const auto& f : test::tree_of(cached.parent_path()))
      EXPECT_EQ(f.find(version + "-"), std::string::npos) << f << ": no temporary file stays behind";
  }

  // No answer at all: the client's error, nothing fetched.
  auto offline_state = test::make_state(home);
  offline_state->endpoints.forge_maven = "http://127.0.0.1:1";
  auto offline = install_forge(*offline_state, reporter, state::Loader::Forge, "1.20.2", "offline", "java");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().kind(), core::ErrorKind::Http);
}

TEST_F(ForgeFixture, IdsAndLinksThatLeadOutOfTheStores) {
  // Both the id and the parent are checked, since each names a folder in the version store. Two
  // rows list a library, so that a check made after the library pass would show as a further
  // request.
  struct Case {
    const char* doc;
    const char* text;
  } cases[] = {
      {R"({"id":"../../x","libraries":[{"name":"l:a:1"}]})", "Ungültige Versions-ID: ../../x"},
      {R"({"id":"a/b"})", "Ungültige Versions-ID: a/b"},
      {R"({"id":"ok","inheritsFrom":"../1.20.1","libraries":[{"name":"l:a:1"}]})", "Ungültige Versions-ID: ../1.20.1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const std::string version = fmt::format("ids-{}", n++);
    publish(version, zip_of(json::object(), c.doc));
    repo.clear();
    auto r = install(version);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.text);
    EXPECT_EQ(repo.requests().size(), 2u) << "no library is fetched";
  }
  EXPECT_FALSE(fs::exists(data / "meta/versions"));
  EXPECT_FALSE(fs::exists(libs));

  // A link on the way to a library's place: nothing is written through it.
  const fs::path elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(libs);
  // The carried library lies below net/, so writing it would pass through this link.
  fs::create_directory_symlink(elsewhere, libs / "net");
  repo.put("/libs/net/x.jar", "x");
  publish("link", zip_of(json::object(), R"({"id":"forge-link","libraries":[{"name":"net.example:carried:1"}]})",
                         {{"maven/net/example/carried/1/carried-1.jar", "carried"}}));
  auto r = install("link");
  ASSERT_FALSE(r);
  // A path that leaves the store is passed over in LibraryWalk; a link in the way ends the
  // installation instead and keeps the document from being stored.
  EXPECT_EQ(r.error().display(), "Ungültiger Bibliothekspfad: net/example/carried/1/carried-1.jar");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(data / "meta/versions"));
}

// Plain-http library URLs are fetched over https unless a loopback entry of the endpoint table names their origin.
TEST_F(ForgeFixture, PlainHttpLibraryUrlsOutsideTheStandIns) {
  // The repository's origin is no entry of the table here: its URLs would be upgraded.
  state->endpoints.forge_maven = repo.server.base() + "/forge";
  // The same server under another host name. An origin consists of scheme, host and port, so
  // localhost doesn't match the entries from SetUp.
  const std::string other = "http://localhost:" + std::to_string(repo.server.port()) + "/libs/u.jar";
  publish("upgrade", zip_of(json::object(), json{{"id", "forge-upgrade"},
                                                 {"libraries", {{{"name", "u:u:1"}, {"downloads", {{"artifact", {{"path", "u/u.jar"}, {"url", other}}}}}}}}}
                                                    .dump()));
  repo.put("/libs/u.jar", "u");
  auto r = install("upgrade");
  ASSERT_FALSE(r);
  // The upgraded request speaks TLS to a plain http server and can't succeed; the https address in
  // the message proves the upgrade.
  EXPECT_NE(r.error().display().find("https://localhost:"), std::string::npos) << r.error().display();
  EXPECT_FALSE(fs::exists(libs / "u/u.jar"));

  // The same origin as a loopback entry: fetched as it stands.
  state->endpoints.fabric_maven = "http://localhost:" + std::to_string(repo.server.port());
  auto kept = install("upgrade");
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(test::read_file(libs / "u/u.jar"), "u");
}

TEST_F(ForgeFixture, OneInstallationOfALoaderVersionAtATime) {
  const std::string zip = zip_of(json::object(), R"({"id":"forge-once"})");
  // The zip leaves in four parts with 150 ms before each, so the download takes about 600 ms. b
  // starts after 100 ms and is checked after 200 ms, well inside that time.
  repo.put(installer_target("once"), zip, 200, 150);
  test::RecordingSink sa, sb;
  download::ProgressReporter ra{sa, "a"}, rb{sb, "b"};
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> order;
  std::mutex om;
  auto run = [&](const download::ProgressReporter& r, const std::string& who) {
    auto out = install_forge(*state, r, state::Loader::Forge, "1.20.2", "once", "java");
    std::lock_guard lock(om);
    order.emplace_back(who, std::chrono::steady_clock::now());
    return out;
  };
  // launch::async forces a thread of its own; a deferred call would run only at get(), and the two
  // would not overlap. std::cref is needed because async copies its arguments.
  auto a = std::async(std::launch::async, run, std::cref(ra), "a");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // b asks while a downloads the installer; it starts only once a is done.
  auto b = std::async(std::launch::async, run, std::cref(rb), "b");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(sb.events().empty()) << "b reported while a held the loader version";
  ASSERT_TRUE(a.get());
  ASSERT_TRUE(b.get());
  EXPECT_EQ(order.front().first, "a");
  auto asked = repo.requests();
  // b finds the installer of a in the cache, so it is downloaded once.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), installer_target("once")), 1);
  EXPECT_EQ(sb.progress().front(), (Progress{"Installer wird geladen", 0, 0}));
}

}  // namespace
}  // namespace qt::loaders
