// Reading install requests and targets as the page sends them, writing the
// result, and the request an update turns into.
#include "content/install_request.hpp"

#include <gtest/gtest.h>

#include "content/apply_update.hpp"

namespace qt::content {
namespace {

// Checks how install requests are read from JSON text and how an update becomes such a request,
// without touching a platform or an instance. This helper reduces a read to its bare error
// message, or to the marker "(read)" on success, so a text accepted by mistake shows up as an
// ordinary mismatch in the table of refusals.
std::string read_error(std::string_view text) {
  auto r = core::json::read_text_as<InstallRequest>(text);
  return r ? std::string("(read)") : r.error().msg;
}

TEST(InstallRequestJson, ReadsBothTargetsAndArrayForms) {
  // The tag "kind" comes after "world" here, so the target cannot depend on its key order. The
  // unknown keys "name" and "label" are skipped, and a null versionId reads as no version.
  auto r = core::json::read_text_as<InstallRequest>(
      R"({"platform":"modrinth","projectId":"AANobbMI","versionId":null,"projectType":"datapack","name":"x",)"
      R"("target":{"world":"My World","kind":"instance","instanceId":"i1","label":"y"}})");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(r->version_id);
  EXPECT_EQ(r->project_type, state::ContentType::DataPack);
  // std::get throws if the target was read as the other alternative, so this line also checks the
  // kind.
  const auto& inst = std::get<Target::Instance>(r->target.value);
  EXPECT_EQ(inst.instance_id, "i1");
  EXPECT_EQ(inst.world, "My World");

  // The array form goes by position: platform, project id, version id, project type, target. The
  // nested target is an array too, with its kind first.
  auto f = core::json::read_text_as<InstallRequest>(R"(["hangar","ViaVersion","5.0","plugin",["folder","/srv/plugins"]])");
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(f->version_id, "5.0");
  EXPECT_EQ(std::get<Target::Folder>(f->target.value).path, "/srv/plugins");
  // Leaving out the world is allowed and gives an empty optional, whereas the table below shows
  // that instanceId is required.
  auto no_world = core::json::read_text_as<Target>(R"({"kind":"instance","instanceId":"i"})");
  ASSERT_TRUE(no_world);
  EXPECT_FALSE(std::get<Target::Instance>(no_world->value).world);
}

// Texts are compared in full, so wording and quoting both count. Some rows hold two faults and
// settle which one is reported: with projectId given twice and an empty target, the duplicate wins
// over the missing kind, and an unknown platform is likewise named before the empty target.
TEST(InstallRequestJson, RefusalTexts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"projectId":"a","projectType":"mod","target":{"kind":"folder","path":"/"}})", "missing field `platform`"},
      {R"({"platform":"modrinth","target":{"kind":"folder","path":"/"}})", "missing field `projectId`"},
      {R"({"platform":"modrinth","projectId":"a","target":{"kind":"folder","path":"/"}})", "missing field `projectType`"},
      {R"({"platform":"modrinth","projectId":"a","projectType":"mod"})", "missing field `target`"},
      {R"({"platform":"modrinth","projectId":"a","projectId":"b","projectType":"mod","target":{}})", "duplicate field `projectId`"},
      {R"({"platform":"modrinth","projectId":"a","projectType":"mod","target":{"instanceId":"i"}})", "missing field `kind`"},
      {R"({"platform":"modrinth","projectId":"a","projectType":"mod","target":{"kind":"server"}})",
       "unknown variant `server`, expected `instance` or `folder`"},
      {R"({"platform":"modrinth","projectId":"a","projectType":"mod","target":{"kind":"instance"}})", "missing field `instanceId`"},
      {R"({"platform":"modrinth","projectId":"a","projectType":"mod","target":{"kind":"folder","kind":"folder","path":"/"}})",
       "duplicate field `kind`"},
      {R"({"platform":"modrinth","projectId":"a","projectType":"mod","target":"instance"})",
       "invalid type: string \"instance\", expected internally tagged enum Target"},
      {R"({"platform":"Modrinth","projectId":"a","projectType":"mod","target":{}})",
       "unknown variant `Modrinth`, expected one of `modrinth`, `curseforge`, `hangar`"},
      {R"(["modrinth","a",null,"mod"])", "invalid length 4, expected struct InstallRequest with 5 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

// The world is what stands between a leading "saves/" and the next slash, or the end if there is
// none. The prefix is case-sensitive and a backslash does not separate, so "Saves/W/..." and
// "saves\\W\\..." give no world.
TEST(ApplyUpdate, WorldComesFromTheSavesPath) {
  struct Case {
    const char* path;
    std::optional<std::string> world;
  } cases[] = {
      {"mods/a.jar", std::nullopt},
      {"resourcepacks/p.zip", std::nullopt},
      {"saves/My World/datapacks/p.zip", "My World"},
      {"saves/Solo", "Solo"},
      {"saves/", ""},
      {"saves\\W\\datapacks\\p.zip", std::nullopt},
      {"Saves/W/datapacks/p.zip", std::nullopt},
  };
  // Comparing optionals keeps "no world" apart from an empty name: "saves/" must give "", not
  // nullopt.
  for (const auto& c : cases) EXPECT_EQ(world_of_content_path(c.path), c.world) << c.path;

  // Every field is filled, but title and new_version_name have no counterpart among the request
  // fields checked below.
  UpdateInfo u;
  u.path = "saves/W/datapacks/p-1.zip";
  u.title = "unused";
  u.platform = state::Platform::CurseForge;
  u.project_id = "42";
  u.project_type = state::ContentType::DataPack;
  u.new_version_id = "555";
  u.new_version_name = "unused";
  // The instance id is passed separately because the update does not carry one.
  auto r = update_install_request("inst", u);
  EXPECT_EQ(r.platform, state::Platform::CurseForge);
  EXPECT_EQ(r.project_id, "42");
  // The new version's id becomes the requested version, which pins the install to 555 rather than
  // leaving the choice open.
  EXPECT_EQ(r.version_id, "555");
  EXPECT_EQ(r.project_type, state::ContentType::DataPack);
  const auto& t = std::get<Target::Instance>(r.target.value);
  EXPECT_EQ(t.instance_id, "inst");
  // Taken from the path of the old file, "saves/W/datapacks/p-1.zip", so the updated datapack is
  // aimed at the same world.
  EXPECT_EQ(t.world, "W");
}

}  // namespace
}  // namespace qt::content
