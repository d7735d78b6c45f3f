// Another player's skin by name: the name check before any request, the
// lookup's answers, the textures property, the model, and the image host.
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/hash.hpp"
#include "skins/library.hpp"
#include "support/install_support.hpp"
#include "support/mock_server.hpp"
#include "support/skins_world.hpp"

namespace qt::skins {
namespace {

class PlayerSkin : public ::testing::Test {
 protected:
  test::TempHome home;
  test::SkinsWorld world;
  // The endpoints are swapped while the state is being built, before the runner gets hold of it,
  // so no command can start with the default addresses. The lambda reads home and world, which
  // therefore have to be declared above.
  std::unique_ptr<state::AppState> state = [this] {
    auto s = test::make_state(home);
    s->endpoints = world.endpoints();
    return s;
  }();
  test::CommandRunner run{*state};
  const std::string kId = "11112222333344445555666677778888";

  test::CommandAnswer import(const std::string& player) { return run("skins_import_player", {{"player", player}}); }
  // Scripts one answer for the next profile request. It takes the raw properties array, so a test
  // can serve a property that is misnamed or unreadable.
  void serve_profile(const nlohmann::json& properties) {
    world.script("/session/minecraft/profile/" + kId, {{200, nlohmann::json{{"id", kId}, {"name", "Notch"}, {"properties", properties}}.dump()}});
  }
  // A properties array with the one entry the import looks for; the value is expected to be base64
  // text.
  static nlohmann::json textures(const std::string& value) { return {{{"name", "textures"}, {"value", value}}}; }
};

TEST_F(PlayerSkin, NamesRefusedBeforeAnyRequest) {
  // One case per rule: empty, blank, one over the 16 character limit, and characters outside the
  // allowed set. A slash or ".." matters most, as the name becomes part of the request path.
  for (std::string bad : std::vector<std::string>{"", "   ", std::string(17, 'a'), "mit-strich", "J\u00f6rg", "a b", "a/b", ".."}) {
    EXPECT_EQ(import(bad).error(), "Ungültiger Spielername.") << bad;
  }
  EXPECT_EQ(world.requests(), 0u);
  // 16 characters and one pass the check (and are then unknown to the lookup).
  EXPECT_EQ(import(std::string(16, 'b')).error(), "Spieler \"" + std::string(16, 'b') + "\" gibt es nicht.");
  EXPECT_EQ(import("  c  ").error(), "Spieler \"c\" gibt es nicht.");
  // The name is trimmed before it goes into the path, and the message above shows the trimmed form
  // too.
  EXPECT_EQ(world.seen("/users/profiles/minecraft/c").size(), 1u);
}

TEST_F(PlayerSkin, ImportsWithTheServicesNameAndModel) {
  auto png = test::skin_png(64, 64, 300, 'n');
  world.add_player("Notch", kId, world.add_texture("notch", png), true, world.add_texture("notch-cape", test::skin_png(64, 32)));
  auto a = import("  nOTCH ");
  ASSERT_TRUE(a.ok) << a.json;
  // The entry takes the spelling the service answered with, not what was typed. The request itself
  // still carries the typed letters, without the blanks around them.
  EXPECT_EQ(a.value()["name"], "Notch");
  EXPECT_EQ(a.value()["variant"], "slim");
  EXPECT_EQ(a.value()["sha1"], core::sha1_hex(png));
  EXPECT_EQ(world.seen("/users/profiles/minecraft/nOTCH").size(), 1u);
  EXPECT_EQ(world.seen("/session/minecraft/profile/" + kId).size(), 1u);

  // The same image again under another player: the first entry comes back.
  world.add_player("Zweit", "99990000999900009999000099990000", world.add_texture("notch", png), false);
  // This player's model is classic, yet the import gives back the slim entry named "Notch",
  // because the image hash already exists in the library.
  auto b = import("Zweit");
  ASSERT_TRUE(b.ok) << b.json;
  EXPECT_EQ(b.value()["id"], a.value()["id"]);
  EXPECT_EQ(b.value()["name"], "Notch");
}

TEST_F(PlayerSkin, LookupAndProfileAnswers) {
  world.add_player("Notch", kId, world.add_texture("n", test::skin_png(64, 64)), false);
  // The answers are used up in order, one for each import below; after the sixth the lookup gives
  // the added player again. A 204 and a 404 mean that there is no such player. Other statuses, and
  // a 200 whose id is a number or no plain hex id, count as network errors.
  world.script("/users/profiles/minecraft/Notch", {{204, ""}, {404, "{}"}, {429, "{}"}, {500, "{}"}, {200, R"({"id":1,"name":"Notch"})"},
                                                    {200, R"({"id":"../../x/11112222333344445555666677","name":"Notch"})"}});
  EXPECT_EQ(import("Notch").error(), "Spieler \"Notch\" gibt es nicht.");
  EXPECT_EQ(import("Notch").error(), "Spieler \"Notch\" gibt es nicht.");
  EXPECT_EQ(import("Notch").error().rfind("Netzwerkfehler: ", 0), 0u);
  EXPECT_EQ(import("Notch").error().rfind("Netzwerkfehler: ", 0), 0u);
  EXPECT_EQ(import("Notch").error().rfind("Netzwerkfehler: ", 0), 0u);
  // An id that is not 32 hex digits never reaches a path.
  EXPECT_EQ(import("Notch").error().rfind("Netzwerkfehler: ", 0), 0u);
  EXPECT_TRUE(world.seen("/session/minecraft/profile/" + kId).empty());

  // Wraps the textures object as the service does: JSON first, then base64.
  auto payload = [](const nlohmann::json& t) { return core::base64_encode(nlohmann::json{{"textures", t}}.dump()); };
  auto skin_url = world.add_texture("n", test::skin_png(64, 64));
  // The property name must match exactly, so "Textures" is passed over. Base64 padding is strict:
  // the 20 character value is read, but with one "=" more, or at 19 characters without its
  // padding, it is unreadable. A readable value with no SKIN entry means that the player uses the
  // standard skin.
  struct Case {
    nlohmann::json properties;
    std::string error;
  } cases[] = {
      {nlohmann::json::array(), "Keine Skin-Daten gefunden."},
      {{{{"name", "Textures"}, {"value", payload({{"SKIN", {{"url", skin_url}}}})}}}, "Keine Skin-Daten gefunden."},
      {textures("eyJ0ZXh0dXJlcyI6e319"), "Notch benutzt den Standard-Skin."},
      {textures("eyJ0ZXh0dXJlcyI6e319="), "Skin-Daten unlesbar: "},
      {textures("eyJ0ZXh0dXJlcyI6e30"), "Skin-Daten unlesbar: "},
      {textures(core::base64_encode("[]")), "Ungültiges JSON: "},
      {textures(payload({{"CAPE", {{"url", skin_url}}}})), "Notch benutzt den Standard-Skin."},
  };
  for (const auto& c : cases) {
    serve_profile(c.properties);
    auto a = import("Notch");
    // Compares as many characters as the expected text has, since some messages go on with a
    // detail after the colon.
    EXPECT_EQ(a.error().substr(0, c.error.size()), c.error) << c.properties.dump();
  }
  world.script("/session/minecraft/profile/" + kId, {{404, "{}"}});
  // Here a 404 is a network error, unlike in the name lookup: the player was found a moment ago,
  // so it can't mean an unknown name.
  EXPECT_EQ(import("Notch").error().rfind("Netzwerkfehler: ", 0), 0u);

  // Models: only "slim" exactly is slim.
  char seed = 'a';
  for (auto [meta, want] : std::vector<std::pair<nlohmann::json, std::string>>{
           {{{"model", "slim"}}, "slim"}, {{{"model", "SLIM"}}, "classic"}, {{{"model", "wide"}}, "classic"}, {nullptr, "classic"}}) {
    // A new image for each model. With the same bytes the library would return the first entry,
    // and its model would hide what the later cases read.
    nlohmann::json skin{{"url", world.add_texture(std::string(1, seed), test::skin_png(64, 64, 100, seed))}};
    ++seed;
    // A null case serves the skin without a metadata key, which has to read as classic.
    if (!meta.is_null()) skin["metadata"] = meta;
    serve_profile(textures(payload({{"SKIN", skin}, {"CAPE", {{"url", "x"}}}})));
    auto a = import("Notch");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.value()["variant"], want) << meta.dump();
  }
}

TEST_F(PlayerSkin, TexturesOnlyFromTheTextureHostAndBounded) {
  auto payload = [](const std::string& url) {
    return core::base64_encode(nlohmann::json{{"textures", {{"SKIN", {{"url", url}}}}}}.dump());
  };
  world.add_player("Notch", kId, std::nullopt, false);
  // A working server that would deliver a valid skin. If the import fails, the host was the reason
  // and not the image.
  test::MockServer elsewhere;
  elsewhere.http().Get("/t", [](const httplib::Request&, httplib::Response& res) { res.set_content(test::skin_png(64, 64), "image/png"); });
  elsewhere.start();
  std::string big_url = world.add_texture("big", test::skin_png(64, 64, 1048577));
  // In turn: another host, a host that merely begins with the expected name, a path that climbs
  // out with "..", another scheme, and an image of 1 MiB plus one byte on the right host.
  for (const std::string& url : std::vector<std::string>{elsewhere.base() + "/t", std::string("https://textures.minecraft.net.evil/x"), world.base() + "/../t",
                                 std::string("ftp://x/t"), big_url}) {
    serve_profile(textures(payload(url)));
    auto a = import("Notch");
    EXPECT_EQ(a.error().rfind("Netzwerkfehler: ", 0), 0u) << url << " " << a.json;
  }
  // The oversized image was really requested, so that case failed on its size and not on its
  // address.
  EXPECT_EQ(world.seen("/texture/big").size(), 1u);
  // A missing image is the client's status error.
  serve_profile(textures(payload(world.base() + "/texture/fehlt")));
  EXPECT_EQ(import("Notch").error().rfind("Netzwerkfehler: ", 0), 0u);
  // None of the failed imports may leave an entry behind.
  EXPECT_EQ(run("skins_list").json, "[]");
}

}  // namespace
}  // namespace qt::skins
