// One project as a reference on each platform, against loopback platforms
// answering the recorded JEI and FancyGlow projects and replies shaped like
// Modrinth's.
#include <gtest/gtest.h>

#include "catalogue/project_ref.hpp"
#include "core/json.hpp"
#include "support/instances_support.hpp"
#include "support/platform_mock.hpp"

namespace qt::catalogue {
namespace {

using state::Platform;

// Checks how fetch_project_ref turns a platform and an id into a title, an optional icon and a
// page address. Each test registers replies by path on the mock, calls through ok() where success
// is expected, and calls the function directly where the error matters. The CurseForge test
// depends on its order: its first call fills the summary cache that a later call without a key is
// answered from.
std::string recorded(const char* file) { return test::read_file(test::fixtures_dir() / file); }

class ProjectRefs : public test::PlatformStateTest {
 protected:
  // On failure an empty ProjectRef is returned, so the caller's comparison fails instead of
  // reading a value that is not there.
  catalogue_model::ProjectRef ok(Platform p, std::string_view id) {
    auto r = fetch_project_ref(*state, p, id);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : catalogue_model::ProjectRef{};
  }
};

TEST_F(ProjectRefs, Modrinth) {
  mock.on("/modrinth/v2/project/AABB", R"({"slug":"example","title":"Example","icon_url":null,"project_type":"mod"})");
  // The page address is built from the reply's type and slug: AABB was asked for, mod/example
  // comes out.
  EXPECT_EQ(ok(Platform::Modrinth, "AABB"), (catalogue_model::ProjectRef{"Example", std::nullopt, "https://modrinth.com/mod/example"}));
  mock.on("/modrinth/v2/project/gone", "", 404);
  EXPECT_EQ(fetch_project_ref(*state, Platform::Modrinth, "gone").error().display(), "Modrinth-Projekt nicht gefunden.");
}

TEST_F(ProjectRefs, CurseForgeThroughTheModSummaryCache) {
  mock.on("/cf/v1/mods/238222", recorded("curseforge/mod_238222_jei.json"));
  // The id is read as a number, so the sign and the leading zero vanish and the request goes to
  // 238222, the only path registered.
  EXPECT_EQ(ok(Platform::CurseForge, "+0238222"),
            (catalogue_model::ProjectRef{"Just Enough Items (JEI)", "https://media.forgecdn.net/avatars/thumbnails/29/69/256/256/635838945588716414.jpeg",
                        "https://www.curseforge.com/minecraft/mc-mods/jei"}));
  ASSERT_EQ(mock.seen().size(), 1u);

  // A fresh summary answers without a request, and without a key.
  state->config.curseforge_api_key.reset();
  EXPECT_EQ(ok(Platform::CurseForge, "238222").title, "Just Enough Items (JEI)");
  EXPECT_EQ(mock.seen().size(), 1u);

  // The key is still missing here, yet the error is about the id: its form is checked first.
  auto bad = fetch_project_ref(*state, Platform::CurseForge, "42a");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "Ungültige CurseForge-ID: 42a");
  // A well-formed id without a cached summary does need the key, and fails before anything is
  // sent.
  auto no_key = fetch_project_ref(*state, Platform::CurseForge, "42");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().kind(), core::ErrorKind::Config);
  EXPECT_EQ(mock.seen().size(), 1u);

  // Without the key back in place the call would stop at the Config error and never see the 404.
  state->config.curseforge_api_key = kApiKey;
  mock.on("/cf/v1/mods/42", "", 404);
  EXPECT_EQ(fetch_project_ref(*state, Platform::CurseForge, "42").error().display(), "CurseForge-Projekt nicht gefunden.");
}

TEST_F(ProjectRefs, Hangar) {
  auto project = nlohmann::json::parse(recorded("hangar/project_fancyglow.json"));
  mock.on("/hangar/v1/projects/fancyglow", project.dump());
  EXPECT_EQ(ok(Platform::Hangar, "fancyglow"),
            (catalogue_model::ProjectRef{"FancyGlow", "https://hangarcdn.papermc.io/avatars/project/1950.webp?v=1",
                        "https://hangar.papermc.io/testowner/fancyglow"}));

  struct Case {
    nlohmann::json avatar;  // null: key removed
    std::optional<std::string> icon;
  };
  // An empty avatar is kept as an empty string, while a missing one and one with another scheme
  // both become no icon.
  for (const auto& c : {Case{"", ""}, Case{nullptr, std::nullopt}, Case{"javascript:alert(1)", std::nullopt}}) {
    // A fresh copy, so that the key erased in one case is present again in the next.
    auto p = project;
    if (c.avatar.is_null()) p.erase("avatarUrl");
    else p["avatarUrl"] = c.avatar;
    mock.on("/hangar/v1/projects/fancyglow", p.dump());
    EXPECT_EQ(ok(Platform::Hangar, "fancyglow").icon_url, c.icon) << c.avatar;
  }

  // The page address names the reply's owner and slug, not the id passed.
  project["namespace"] = {{"owner", "TestOwner"}, {"slug", "FancyGlow"}};
  mock.on("/hangar/v1/projects/fancyglow", project.dump());
  EXPECT_EQ(ok(Platform::Hangar, "fancyglow").url, "https://hangar.papermc.io/TestOwner/FancyGlow");

  mock.on("/hangar/v1/projects/gone", "", 404);
  EXPECT_EQ(fetch_project_ref(*state, Platform::Hangar, "gone").error().display(), "Hangar-Projekt nicht gefunden.");
}

}  // namespace
}  // namespace qt::catalogue
