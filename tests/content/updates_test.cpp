// Installed files identified on Modrinth and checked for newer files.
#include "content/updates.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace qt::content {
namespace {

TEST(UpdateInfoRecord, WritesEightKeysInOrderAndReadsThemBack) {
  UpdateInfo u{"mods/a.jar.disabled", "A", state::Platform::CurseForge, "238222", state::ContentType::ResourcePack,
               std::nullopt, "4434385", "a-2.jar"};
  const auto text = core::json::dump(u.serialize());
  EXPECT_EQ(text,
            R"({"path":"mods/a.jar.disabled","title":"A","platform":"curseforge","projectId":"238222",)"
            R"("projectType":"resourcepack","currentVersion":null,"newVersionId":"4434385","newVersionName":"a-2.jar"})");
  for (auto current : {std::optional<std::string>{}, std::optional<std::string>{"1.0"}}) {
    u.current_version = current;
    auto back = read_update_info(nlohmann::json::parse(core::json::dump(u.serialize())));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(core::json::dump(back->serialize()), core::json::dump(u.serialize()));
  }
}

TEST(UpdateInfoRecord, MissingOrWrongKeysFailWithTheReadersText) {
  auto j = nlohmann::json::parse(core::json::dump(
      UpdateInfo{"p", "t", state::Platform::Modrinth, "id", state::ContentType::Mod, "1", "v", "n"}.serialize()));
  j.erase("newVersionId");
  auto r = read_update_info(j);
  ASSERT_FALSE(r);
  EXPECT_EQ(core::error_into_string(std::move(r).error()), "Ungültiges JSON: missing field `newVersionId`");

  j["newVersionId"] = "v";
  j["platform"] = "github";
  r = read_update_info(j);
  ASSERT_FALSE(r);
  EXPECT_NE(core::error_into_string(std::move(r).error()).find("unknown variant `github`"), std::string::npos);
}

}  // namespace
}  // namespace qt::content
