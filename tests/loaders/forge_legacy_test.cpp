// Old Forge install profiles ("install" + "versionInfo"), read from the
// recorded 1.7.10 profile and from small handmade ones.
#include <gtest/gtest.h>

#include "loaders/forge_legacy.hpp"
#include "meta/version.hpp"
#include "support/install_support.hpp"
#include "support/mirror.hpp"

namespace qt::loaders {
namespace {

namespace fs = std::filesystem;

// Parsed during static initialisation, before main. parse throws on malformed text, so a broken
// recording ends the program instead of failing one test.
const nlohmann::json kRealProfile =
    nlohmann::json::parse(test::read_file(test::fixtures_dir() / "forge/install_profile_legacy_1.7.10-10.13.4.1614.json"));
// Entry name of the Forge jar inside the installer. It has to equal install.filePath of the
// recorded profile, because the installation looks the entry up by that text.
const std::string kUniversal = "forge-1.7.10-10.13.4.1614-1.7.10-universal.jar";
// Where install.path leads below the library store, in Maven layout: the dots of the group become
// slashes, then artifact, version and artifact-version.jar follow.
const std::string kLibrary = "net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/forge-1.7.10-10.13.4.1614-1.7.10.jar";

// Members are initialised in the order they are declared, so home must stay ahead of data, and
// data ahead of libs. gtest builds a new fixture for each test, so damage done to the installer
// stays in one test.
struct LegacyFixture : ::testing::Test {
  test::TempHome home;
  fs::path data = home.data_dir();
  fs::path libs = data / "meta/libraries";
  fs::path installer = home.root() / "installer.jar";
  state::Endpoints endpoints;
  const std::string universal = test::make_zip({{"net/minecraftforge/Forge.class", "forge bytes"}});

  void SetUp() override {
    test::write_file(installer, test::make_zip({{"install_profile.json", kRealProfile.dump()}, {kUniversal, universal}}));
  }
  // A profile without versionInfo hands over a JSON null. value() throws when the profile itself
  // is no object, so the tests vary only the members of one.
  core::Result<std::string> run(const nlohmann::json& profile, const std::string& mc = "1.7.10") {
    return install_forge_legacy(data, endpoints, installer, profile, profile.value("versionInfo", nlohmann::json()), mc);
  }
  // A profile shaped like the real one, with its own versionInfo.
  static nlohmann::json profile_with(nlohmann::json version_info) {
    // Works on a copy because the tests share kRealProfile. The install section stays as recorded,
    // so path and filePath still match the installer from SetUp.
    auto p = kRealProfile;
    p["versionInfo"] = std::move(version_info);
    return p;
  }
};

TEST_F(LegacyFixture, RealProfilePlacesTheForgeLibraryAndStoresTheVersion) {
  const std::string id = "1.7.10-Forge10.13.4.1614-1.7.10";
  // A file already at the library's place is replaced.
  test::write_file(libs / kLibrary, "old");
  auto r = run(kRealProfile);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, id);
  EXPECT_EQ(test::read_file(libs / kLibrary), universal);

  // The expected text goes through the same model as the stored one, so the formatting of the
  // recording doesn't matter. No parent is added to it here: the recorded document names 1.7.10
  // itself.
  auto expected = meta::VersionJson::deserialize_value(kRealProfile["versionInfo"]);
  ASSERT_TRUE(expected);
  EXPECT_EQ(test::read_file(data / "meta/versions" / id / (id + ".json")), expected->to_text());
  auto stored = meta::load_version_json(data, id);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(stored->inheritsFrom, "1.7.10");
  EXPECT_EQ(stored->libraries.size(), kRealProfile["versionInfo"]["libraries"].size());
  // Nothing but the library and the document was written.
  EXPECT_EQ(test::tree_of(data / "meta"),
            (std::vector<std::string>{"libraries/", "libraries/net/", "libraries/net/minecraftforge/", "libraries/net/minecraftforge/forge/",
                                      "libraries/net/minecraftforge/forge/1.7.10-10.13.4.1614-1.7.10/", "libraries/" + kLibrary,
                                      "versions/", "versions/" + id + "/", "versions/" + id + "/" + id + ".json"}));
}

TEST_F(LegacyFixture, ParentAndRepositoriesOfTheStoredVersion) {
  // One library per form of repository address. The document names no parent, so the game version
  // 1.6.4 given to run has to become inheritsFrom.
  auto r = run(profile_with({{"id", "forge-legacy"},
                             {"libraries",
                              {{{"name", "a:plain:1"}, {"url", "http://files.minecraftforge.net/maven/"}},
                               {{"name", "a:secure:1"}, {"url", "https://files.minecraftforge.net/maven/"}},
                               {{"name", "a:deep:1"}, {"url", "https://files.minecraftforge.net/maven/net/"}},
                               {{"name", "a:other:1"}, {"url", "https://libraries.example/maven/"}},
                               {{"name", "a:none:1"}},
                               {{"name", "a:art:1"},
                                {"downloads", {{"artifact", {{"url", "http://files.minecraftforge.net/maven/a.jar"}}}}}}}}}),
               "1.6.4");
  ASSERT_TRUE(r) << r.error().display();
  auto v = *meta::load_version_json(data, "forge-legacy");
  EXPECT_EQ(v.inheritsFrom, "1.6.4");
  ASSERT_EQ(v.libraries.size(), 6u);
  // Only the old server with its maven/ folder is exchanged and the rest is kept, so maven/net/ on
  // the old server ends as net/ on the new one.
  EXPECT_EQ(v.libraries[0].url, "https://maven.minecraftforge.net/");
  EXPECT_EQ(v.libraries[1].url, "https://maven.minecraftforge.net/");
  EXPECT_EQ(v.libraries[2].url, "https://maven.minecraftforge.net/net/");
  EXPECT_EQ(v.libraries[3].url, "https://libraries.example/maven/");
  EXPECT_FALSE(v.libraries[4].url);
  // The rewrite covers a library's own url only; the same old server under downloads.artifact
  // stays as written.
  EXPECT_EQ(v.libraries[5].downloads->artifact->url, "http://files.minecraftforge.net/maven/a.jar");

  // A parent the document names is kept; the old server is the one the endpoint table names.
  endpoints.forge_files = "http://127.0.0.1:4100";
  endpoints.forge_maven = "http://127.0.0.1:4200/m2";
  // The same id as before, so this run replaces the stored document. run passes 1.7.10 by default,
  // and the check for 1.7.2 shows that the named parent wins.
  auto kept = run(profile_with({{"id", "forge-legacy"},
                                {"inheritsFrom", "1.7.2"},
                                {"libraries", {{{"name", "a:b:1"}, {"url", "http://127.0.0.1:4100/maven/"}}}}}));
  ASSERT_TRUE(kept) << kept.error().display();
  auto k = *meta::load_version_json(data, "forge-legacy");
  EXPECT_EQ(k.inheritsFrom, "1.7.2");
  EXPECT_EQ(k.libraries[0].url, "http://127.0.0.1:4200/m2/");
}

TEST_F(LegacyFixture, Failures) {
  auto without = [](nlohmann::json p, const char* key) {
    p.erase(key);
    return p;
  };
  auto install_of = [](nlohmann::json install) {
    auto p = kRealProfile;
    p["install"] = std::move(install);
    return p;
  };
  auto install_without = [&](const char* key) {
    auto p = kRealProfile;
    p["install"].erase(key);
    return p;
  };
  // The rows also fix the order of the checks: with versionInfo and install both broken the error
  // is Json, so versionInfo is read first. A missing path reads as an empty one, hence the message
  // that ends after the colon. A filePath with a leading slash is looked up as it stands.
  struct Case {
    const char* name;
    nlohmann::json profile;
    core::ErrorKind kind;
    std::string text;  // display text; empty: only the kind is checked
  } cases[] = {
      {"versionInfo null", profile_with(nullptr), core::ErrorKind::Json, ""},
      {"versionInfo text", profile_with("1.7.10"), core::ErrorKind::Json, ""},
      {"versionInfo without id", profile_with(nlohmann::json::object()), core::ErrorKind::Json, ""},
      {"broken versionInfo before missing install", without(profile_with(nullptr), "install"), core::ErrorKind::Json, ""},
      {"no install", without(kRealProfile, "install"), core::ErrorKind::Install,
       "install_profile.json: Abschnitt \"install\" fehlt."},
      {"install null", install_of(nullptr), core::ErrorKind::Install, "Ungültiger Forge-Pfad: "},
      {"install text", install_of("x"), core::ErrorKind::Install, "Ungültiger Forge-Pfad: "},
      {"install number", install_of(5), core::ErrorKind::Install, "Ungültiger Forge-Pfad: "},
      {"install without path", install_without("path"), core::ErrorKind::Install, "Ungültiger Forge-Pfad: "},
      {"path no coordinate", install_of({{"path", "net.minecraftforge:forge"}, {"filePath", kUniversal}}),
       core::ErrorKind::Install, "Ungültiger Forge-Pfad: net.minecraftforge:forge"},
      {"path leaving the store", install_of({{"path", "a:..:..:x"}, {"filePath", kUniversal}}), core::ErrorKind::Install,
       "Ungültiger Forge-Pfad: a:..:..:x"},
      {"install without filePath", install_without("filePath"), core::ErrorKind::Install, " fehlt im Installer."},
      {"filePath not in the installer", install_of({{"path", "a:b:1"}, {"filePath", "/" + kUniversal}}),
       core::ErrorKind::Install, "/" + kUniversal + " fehlt im Installer."},
      {"id leaving the version store", profile_with({{"id", "../../x"}}), core::ErrorKind::Install,
       "Ungültige Versions-ID: ../../x"},
      {"parent leaving the version store", profile_with({{"id", "ok"}, {"inheritsFrom", "a/b"}}), core::ErrorKind::Install,
       "Ungültige Versions-ID: a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.profile);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().display();
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().display(), c.text);
    }
    // The rows share one data folder, so a file left by an earlier row would show up here too. The
    // id rows have a valid install section, which means that ids are checked before the library is
    // written.
    EXPECT_EQ(test::tree_of(data / "meta"), (std::vector<std::string>{})) << "nothing is written";
  }

  // An installer that is no archive.
  test::write_file(installer, "not a zip");
  // The profile is valid, so the failure comes from opening the archive, before the version
  // document is stored.
  auto damaged = run(kRealProfile);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind(), core::ErrorKind::Zip);
  EXPECT_FALSE(fs::exists(data / "meta/versions"));
}

// A link inside the library store would carry the write elsewhere.
TEST_F(LegacyFixture, NoWriteThroughALink) {
  const fs::path elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(libs);
  // The link takes the place of net, the first folder of kLibrary, so creating the remaining
  // folders would follow it out of the store.
  fs::create_directory_symlink(elsewhere, libs / "net");
  auto r = run(kRealProfile);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Ungültiger Bibliothekspfad: " + kLibrary);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // A refused library leaves no version document behind either.
  EXPECT_FALSE(fs::exists(data / "meta/versions"));
}

}  // namespace
}  // namespace qt::loaders
