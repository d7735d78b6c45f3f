// Changelogs: CurseForge's own request, Modrinth and Hangar through the
// single version lookup.
#include <gtest/gtest.h>

#include "catalogue/changelog.hpp"
#include "catalogue/platform_stand_in.hpp"

namespace qt::catalogue {
namespace {

using state::Platform;

// The id is parsed as a number and written back in decimal, so "+042" asks for /cf/mods/42. The
// text itself is handed on exactly as decoded, with its HTML, line break and trailing spaces;
// unknown fields such as pagination are skipped.
TEST(CurseForgeChangelog, OneRequestWithDecimalIds) {
  test::PlatformStandIn world;
  world.on("/cf/mods/42/files/7/changelog", R"({"data":"<p>Fixed \"crash\" \u00e9\n</p>  ","pagination":{"x":1}})");
  auto text = fetch_version_changelog(*world.state, Platform::CurseForge, "+042", "7");
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(*text, "<p>Fixed \"crash\" \xC3\xA9\n</p>  ");
  // No mod summary: exactly the changelog request, with the key.
  EXPECT_EQ(world.requests(), std::vector<std::string>{"/cf/mods/42/files/7/changelog"});
  EXPECT_EQ(world.keys(), std::vector<std::string>{test::kStandInKey});
}

// An empty text is a valid changelog, and spaces around the object do no harm. Null, a missing
// field, another type, a repeated data key and a second value after the object are all refused
// rather than guessed at.
TEST(CurseForgeChangelog, DataMustBeOneText) {
  test::PlatformStandIn world;
  struct Case {
    std::string body;
    std::optional<std::string> text;  // none: unreadable
  } cases[] = {
      {R"({"data":""})", ""},
      {R"(  {"other":[1,2],"data":"x"} )", "x"},
      {R"({"data":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"data":"a","data":"b"})", std::nullopt},
      {R"({"data":3})", std::nullopt},
      {R"({"data":["a"]})", std::nullopt},
      {R"({"data":"a"} {})", std::nullopt},
  };
  for (const auto& c : cases) {
    world.on("/cf/mods/1/files/2/changelog", c.body);
    auto r = fetch_version_changelog(*world.state, Platform::CurseForge, "1", "2");
    // Turns an error into an empty optional, so one comparison covers both the readable and the
    // unreadable cases.
    EXPECT_EQ(r ? std::optional(*r) : std::nullopt, c.text) << c.body;
    if (!r) {
      EXPECT_EQ(r.error().kind(), core::ErrorKind::Http) << c.body;
      EXPECT_EQ(r.error().display().rfind("Netzwerkfehler: ", 0), 0u) << r.error().display();
    }
  }
}

// Both ids are checked before anything is sent, the project first: with "4 2" and "x" the message
// names "4 2". This also keeps a version such as "7/../../8" from becoming part of the request
// path.
TEST(CurseForgeChangelog, RefusalsSendNothing) {
  test::PlatformStandIn world;
  struct Case {
    std::string project, version, text;
  } cases[] = {
      {"42", "abc", "Ungültige CurseForge-ID: abc"},
      {"4 2", "x", "Ungültige CurseForge-ID: 4 2"},
      {"42", "7/../../8", "Ungültige CurseForge-ID: 7/../../8"},
      {"", "7", "Ungültige CurseForge-ID: "},
  };
  for (const auto& c : cases) {
    auto r = fetch_version_changelog(*world.state, Platform::CurseForge, c.project, c.version);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::NotFound);
    EXPECT_EQ(r.error().display(), c.text);
  }
  // The ids are valid now, so the missing key is what stops the call, still before any request.
  world.state->config.curseforge_api_key.reset();
  auto r = fetch_version_changelog(*world.state, Platform::CurseForge, "42", "7");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
  EXPECT_EQ(world.requests().size(), 0u);

  // The key is set again so that the call reaches the server and the 404 can be told apart from
  // the refusals above.
  world.state->config.curseforge_api_key = test::kStandInKey;
  world.on("/cf/mods/42/files/7/changelog", "{}", 404);
  r = fetch_version_changelog(*world.state, Platform::CurseForge, "42", "7");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "CurseForge-Changelog nicht gefunden.");
}

// Modrinth versions are found by their id alone, so an empty or unrelated project makes no
// difference. Hangar needs both, since the project is part of the path. A changelog that is null
// or absent gives an empty text, not an error.
TEST(VersionChangelog, ModrinthAndHangarFromTheVersion) {
  test::PlatformStandIn world;
  // The shared fields without braces; each reply below adds its own changelog part and closes the
  // object.
  const std::string head = R"("id":"v1","project_id":"p1","name":"N","version_number":"1","version_type":"release","date_published":"d")";
  world.on("/mr/version/with", "{" + head + R"(,"changelog":"# Neu\n- mehr"})");
  world.on("/mr/version/null", "{" + head + R"(,"changelog":null})");
  world.on("/mr/version/absent", "{" + head + "}");
  world.on("/hg/projects/Plug/versions/1.0", test::hangar_version("1.0", {"1.20.1"}, "**Paper** only").dump());
  world.on("/hg/projects/Plug/versions/2.0", test::hangar_version("2.0", {"1.20.1"}).dump());
  struct Case {
    Platform platform;
    std::string project, version, text;
  } cases[] = {
      {Platform::Modrinth, "", "with", "# Neu\n- mehr"},
      {Platform::Modrinth, "anything", "null", ""},
      {Platform::Modrinth, "p1", "absent", ""},
      {Platform::Hangar, "Plug", "1.0", "**Paper** only"},
      {Platform::Hangar, "Plug", "2.0", ""},
  };
  for (const auto& c : cases) {
    auto r = fetch_version_changelog(*world.state, c.platform, c.project, c.version);
    ASSERT_TRUE(r) << c.version << ": " << r.error().display();
    EXPECT_EQ(*r, c.text);
  }
  // No reply is set up for this version, so the lookup's own not-found message must come through
  // unchanged.
  auto missing = fetch_version_changelog(*world.state, Platform::Modrinth, "", "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Modrinth-Version nicht gefunden.");
}

}  // namespace
}  // namespace qt::catalogue
