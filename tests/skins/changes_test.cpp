// The account's skin profile and the changes at the services: exact request
// bodies, the refusal texts, last use, skin_url, and the token kept to the
// services' host.
#include <gtest/gtest.h>

#include <mutex>

#include "core/hash.hpp"
#include "skins/changes.hpp"
#include "state/account_store.hpp"
#include "support/install_support.hpp"
#include "support/mock_server.hpp"
#include "support/seeded_account.hpp"
#include "support/skins_world.hpp"

namespace qt::skins {
namespace {

class SkinChanges : public ::testing::Test {
 protected:
  test::TempHome home;
  test::SeededAccount account;
  std::unique_ptr<test::SkinsWorld> world;
  std::unique_ptr<state::AppState> state;
  std::unique_ptr<test::CommandRunner> run;

  // The account is seeded before the state is made from the same home, and the endpoints are
  // redirected before any command can run, so requests go to the local server. The server gets the
  // same token and uuid as the stored account.
  void SetUp() override {
    account.name = "Steve";
    ASSERT_TRUE(account.seed(home));
    world = std::make_unique<test::SkinsWorld>(test::SkinsWorldOptions{account.token, account.uuid, "Steve", ""});
    state = test::make_state(home);
    state->endpoints = world->endpoints();
    run = std::make_unique<test::CommandRunner>(*state);
  }
  // Tells three outcomes apart: a stored address, no address (`nullopt`), and no account row at
  // all. The marker text keeps a missing row from passing as a cleared `skin_url`. The database
  // lock is held only until the return, so a following command can take it.
  std::optional<std::string> stored_skin_url() {
    auto db = state->db.lock();
    auto a = state::load_account(*db, account.uuid);
    return a ? a->skin_url : std::optional<std::string>("<no row>");
  }
  // Takes `args` by value, so table entries stay unchanged. An argument of `{}` arrives as JSON
  // null, which the index operator turns into an object before the uuid is added.
  test::CommandAnswer cmd(const std::string& name, nlohmann::json args) {
    args["uuid"] = account.uuid;
    return (*run)(name, args);
  }
};

TEST_F(SkinChanges, ProfileWithImagesAndLibraryMatch) {
  // Stored as Classic on purpose: the profile below reports "slim" and still names this entry, so
  // the match does not depend on the variant.
  auto lib = import_skin_png(*state, "Meiner", SkinVariant::Classic, test::skin_png(64, 64, 200, 's'));
  ASSERT_TRUE(lib);
  auto p = cmd("skins_profile", {});
  ASSERT_TRUE(p.ok) << p.json;
  auto j = p.value();
  EXPECT_EQ(j["uuid"], account.uuid);
  EXPECT_EQ(j["name"], "Steve");
  EXPECT_EQ(j["skin"]["variant"], "slim");
  EXPECT_EQ(j["skin"]["libraryId"], lib->id);
  EXPECT_EQ(j["skin"]["dataUrl"], lib->data_url);
  ASSERT_EQ(j["capes"].size(), 2u);
  EXPECT_EQ(j["capes"][0]["active"], true);
  EXPECT_EQ(j["capes"][1]["active"], false);
  EXPECT_EQ(j["capes"][1]["alias"], "Vanilla");
  // Fetching the profile also writes the skin's address to the account row.
  EXPECT_EQ(stored_skin_url(), j["skin"]["url"].get<std::string>());
  // Compares positions in the raw text: both searches meet at the same place only if the first
  // "skin" key opens an object whose first key is "url".
  EXPECT_EQ(p.json.find("\"skin\":{\"url\""), p.json.find("\"skin\""));
}

TEST_F(SkinChanges, BuildRulesForSkinsAndCapes) {
  auto ok = world->add_texture("ok", test::skin_png(64, 32));
  // The first skin's state is lower-case "active" and its image exists; the second is "ACTIVE" and
  // its image is missing. The failure below therefore shows that the second was chosen, so the
  // state is compared with its case. The variant is not: "sLiM" comes out as "slim".
  auth::Profile prof{account.uuid, "Steve",
                     {{"a", "active", ok, "SLIM", std::nullopt}, {"b", "ACTIVE", world->base() + "/texture/fehlt", "sLiM", std::nullopt}},
                     {{"c1", "ACTIVE", world->base() + "/texture/fehlt", std::nullopt, std::nullopt}, {"c2", "ACTIVE", ok, std::nullopt, "X"}}};
  // The active skin's image is missing: the whole call fails, skin_url already written.
  auto r = build_skin_profile(*state, prof);
  ASSERT_FALSE(r);
  EXPECT_EQ(stored_skin_url(), world->base() + "/texture/fehlt");
  // With the image in place the same profile succeeds, although cape c1 still points at a missing
  // one: a cape without an image gets a null `dataUrl` instead of failing the call.
  prof.skins[1].url = ok;
  auto good = build_skin_profile(*state, prof);
  ASSERT_TRUE(good) << good.error().display();
  // Both sides are dumped from ordered JSON, so the order of the keys is compared as well as their
  // values. Both capes are marked ACTIVE and both are reported so; the builder does not reduce
  // them to one.
  EXPECT_EQ(good->serialize().dump(),
            nlohmann::ordered_json::parse(R"({"uuid":")" + account.uuid + R"(","name":"Steve","skin":{"url":")" + ok +
                                          R"(","variant":"slim","dataUrl":")" + png_data_url(test::skin_png(64, 32)) +
                                          R"(","libraryId":null},"capes":[{"id":"c1","alias":null,"active":true,"dataUrl":null},)" +
                                          R"({"id":"c2","alias":"X","active":true,"dataUrl":")" + png_data_url(test::skin_png(64, 32)) + "\"}]}")
                .dump());
  // An account without skins is a valid result, not an error, and it clears the `skin_url` stored
  // by the calls before.
  prof.skins.clear();
  prof.capes.clear();
  auto none = build_skin_profile(*state, prof);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->serialize().dump(), R"({"uuid":")" + account.uuid + R"(","name":"Steve","skin":null,"capes":[]})");
  EXPECT_EQ(stored_skin_url(), std::nullopt);
}

// Follows one upload from the library entry to the received bytes, then checks the last-use time,
// the other variant and an unknown id.
TEST_F(SkinChanges, ApplyUploadsTheStoredImage) {
  auto png = test::skin_png(64, 64, 400, 'u');
  auto slim = import_skin_png(*state, "Schmal", SkinVariant::Slim, png);
  auto classic = import_skin_png(*state, "Breit", SkinVariant::Classic, test::skin_png(64, 32, 300, 'w'));
  ASSERT_TRUE(slim && classic);
  auto a = cmd("skins_apply", {{"skinId", slim->id}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value()["skin"]["libraryId"], slim->id);
  auto seen = world->seen("/minecraft/profile/skins");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + account.token);
  auto type = seen[0].header("Content-Type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  // The boundary is read from the request that was sent, so the exact body can be rebuilt below
  // without knowing it beforehand.
  std::string boundary = type.substr(std::string("multipart/form-data; boundary=").size());
  EXPECT_EQ(world->upload_parts(), (std::vector<test::SkinsUploadPart>{{"variant", "", "", "slim"}, {"file", "skin.png", "image/png", png}}));
  // The body as it is written, part by part.
  EXPECT_EQ(skin_upload_body(boundary, SkinVariant::Slim, png), "--" + boundary + "\r\nContent-Disposition: form-data; name=\"variant\"\r\n\r\nslim\r\n--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\nContent-Type: image/png\r\n\r\n" +
                              png + "\r\n--" + boundary + "--\r\n");
  EXPECT_EQ(world->uploaded_skin(), png);
  EXPECT_EQ(world->uploaded_variant(), "slim");
  auto loaded = load_skin(*state, slim->id);
  ASSERT_TRUE(loaded && loaded->last_used_at);
  // `last_used_at` is set by the accepted upload; five seconds of slack cover the time between the
  // command and this check.
  EXPECT_GE(*loaded->last_used_at, core::unix_now() - 5);

  ASSERT_TRUE(cmd("skins_apply", {{"skinId", classic->id}}).ok);
  EXPECT_EQ(world->uploaded_variant(), "classic");
  // An unknown id must be refused before anything is sent, so the request count has to stay the
  // same.
  auto before = world->requests();
  EXPECT_EQ(cmd("skins_apply", {{"skinId", "gibtsnicht"}}).error(), "Skin nicht gefunden.");
  EXPECT_EQ(world->requests(), before);
}

TEST_F(SkinChanges, CapeAndResetRequests) {
  auto on = cmd("skins_set_cape", {{"capeId", "cape-vanilla-0002"}});
  ASSERT_TRUE(on.ok) << on.json;
  EXPECT_EQ(on.value()["capes"][1]["active"], true);
  auto put = world->seen("/minecraft/profile/capes/active");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].method, "PUT");
  EXPECT_EQ(put[0].body, R"({"capeId":"cape-vanilla-0002"})");
  EXPECT_EQ(put[0].header("Content-Type"), "application/json");
  // A null `capeId` and a missing one mean the same: take the cape off. Each sends its own DELETE.
  ASSERT_TRUE(cmd("skins_set_cape", {{"capeId", nullptr}}).ok);
  ASSERT_TRUE(cmd("skins_set_cape", {}).ok);
  // The server's record keeps growing, so the list now holds the PUT from before at index 0 and
  // the two DELETEs behind it.
  put = world->seen("/minecraft/profile/capes/active");
  ASSERT_EQ(put.size(), 3u);
  EXPECT_EQ(put[1].method, "DELETE");
  EXPECT_EQ(put[2].method, "DELETE");
  EXPECT_EQ(put[2].body, "");
  auto reset = cmd("skins_reset", {});
  ASSERT_TRUE(reset.ok) << reset.json;
  EXPECT_TRUE(reset.value()["skin"].is_null());
  EXPECT_EQ(world->seen("/minecraft/profile/skins/active").at(0).method, "DELETE");
  EXPECT_EQ(stored_skin_url(), std::nullopt);
  // Follows from the reset: without an active skin there is no image to save.
  EXPECT_EQ(cmd("skins_save_current", {}).error(), "Das Konto benutzt den Standard-Skin.");
}

// Each row scripts one reply for a path and expects the exact text shown to the user. A string
// `errorMessage` is appended for 400 and 500, while 401 and 429 have fixed texts that leave it
// out. An empty body and one that is not JSON both give the text without a detail. In the 404 row
// the number 5 is no usable message, and the nested one is not searched for.
TEST_F(SkinChanges, RefusalTexts) {
  auto lib = import_skin_png(*state, "S", SkinVariant::Classic, test::skin_png(64, 64));
  ASSERT_TRUE(lib);
  struct Case {
    const char* path;
    std::string command;
    nlohmann::json args;
    test::SkinsReply reply;
    std::string text;
  } cases[] = {
      {"/minecraft/profile/skins", "skins_apply", {{"skinId", lib->id}}, {400, R"({"errorMessage":"Bad skin"})"},
       "Skin ändern: Mojang hat die Anfrage abgelehnt. Bad skin"},
      {"/minecraft/profile/skins", "skins_apply", {{"skinId", lib->id}}, {400, ""}, "Skin ändern: Mojang hat die Anfrage abgelehnt."},
      {"/minecraft/profile/skins", "skins_apply", {{"skinId", lib->id}}, {400, "kein json"}, "Skin ändern: Mojang hat die Anfrage abgelehnt."},
      {"/minecraft/profile/capes/active", "skins_set_cape", {{"capeId", "x"}}, {403, "{}"}, "Umhang ändern: nicht erlaubt."},
      {"/minecraft/profile/skins/active", "skins_reset", {}, {429, R"({"errorMessage":"slow"})"},
       "Skin zurücksetzen: zu viele Änderungen in kurzer Zeit. Warte eine Minute und versuche es erneut."},
      {"/minecraft/profile/skins/active", "skins_reset", {}, {401, R"({"errorMessage":"x"})"},
       "Das Login ist abgelaufen. Erneuere das Konto unter \"Konten\"."},
      {"/minecraft/profile/skins", "skins_apply", {{"skinId", lib->id}}, {500, R"({"errorMessage":"Boom"})"},
       "Skin ändern fehlgeschlagen (HTTP 500). Boom"},
      {"/minecraft/profile/capes/active", "skins_set_cape", {}, {404, R"({"errorMessage":5,"x":{"errorMessage":"n"}})"},
       "Umhang ändern fehlgeschlagen (HTTP 404)."},
  };
  for (const auto& c : cases) {
    // The reply is set just before its command, so each row meets its own answer and the next row
    // starts afresh.
    world->script(c.path, {c.reply});
    auto a = cmd(c.command, c.args);
    EXPECT_EQ(a.error(), c.text) << c.command << " " << c.reply.status;
    // Checked on the raw answer, so the token may not appear in any field of it.
    EXPECT_EQ(a.json.find(account.token), std::string::npos);
  }
  // A refused upload leaves the skin unused.
  auto l = load_skin(*state, lib->id);
  // Four uploads of this skin were refused above, three with 400 and one with 500, and none may
  // have set the time of last use.
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->last_used_at);
  // An accepted change whose body is no profile is a network error.
  world->script("/minecraft/profile/skins/active", {{200, "[]"}});
  // Only the prefix is compared; the rest of the text describes the failure in detail.
  EXPECT_EQ(cmd("skins_reset", {}).error().rfind("Netzwerkfehler: ", 0), 0u);
  // The services' profile missing: the message about not owning the game.
  world->script("/minecraft/profile", {{404, "{}"}});
  EXPECT_EQ(cmd("skins_profile", {}).error(),
            "Dieses Konto besitzt Minecraft: Java Edition nicht (oder hat noch keinen Spielernamen gewählt).");
  // Calls the runner directly because `cmd` would overwrite the unknown uuid with the seeded one.
  EXPECT_EQ((*run)("skins_profile", {{"uuid", "unbekannt"}}).error(), "Konto nicht gefunden.");
}

TEST_F(SkinChanges, RedirectToAnotherHostNeverCarriesTheToken) {
  // A second loopback server on its own port: another host for the client.
  test::MockServer elsewhere;
  // The handlers run on the server's threads while the test runs on its own, so access to the list
  // is guarded.
  std::mutex m;
  std::vector<std::string> authorizations;  // one per request it saw
  // Answers with a valid profile on purpose: if a redirect were followed, the command would
  // succeed and the `ASSERT_FALSE` below would catch it.
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    authorizations.push_back(req.get_header_value("Authorization"));
    res.set_content(world->profile_json(), "application/json");
  };
  // All four methods are recorded on any path, because a client may turn a redirected request into
  // a GET after 302 but keeps method and body after 307 and 308.
  elsewhere.http().Get(".*", record);
  elsewhere.http().Post(".*", record);
  elsewhere.http().Put(".*", record);
  elsewhere.http().Delete(".*", record);
  elsewhere.start();

  auto lib = import_skin_png(*state, "S", SkinVariant::Classic, test::skin_png(64, 64));
  ASSERT_TRUE(lib);
  struct Case {
    const char* path;
    std::string command;
    nlohmann::json args;
    int status;
  } cases[] = {
      {"/minecraft/profile", "skins_profile", {}, 302},
      {"/minecraft/profile", "skins_profile", {}, 307},
      {"/minecraft/profile/skins", "skins_apply", {{"skinId", lib->id}}, 307},
      {"/minecraft/profile/skins", "skins_apply", {{"skinId", lib->id}}, 308},
      {"/minecraft/profile/capes/active", "skins_set_cape", {{"capeId", "cape-vanilla-0002"}}, 307},
      {"/minecraft/profile/skins/active", "skins_reset", {}, 302},
  };
  for (const auto& c : cases) {
    // The target carries a query, yet the expected error ends at the path: `?from=302` must not
    // appear in the message.
    world->script(c.path, {{c.status, "", elsewhere.base() + "/minecraft/profile?from=" + std::to_string(c.status)}});
    auto a = cmd(c.command, c.args);
    ASSERT_FALSE(a.ok) << c.command << " " << c.status << ": " << a.json;
    EXPECT_EQ(a.error(), "Netzwerkfehler: Weiterleitung zu einem anderen Host abgelehnt (" + elsewhere.base() + "/minecraft/profile)")
        << c.command << " " << c.status;
    EXPECT_EQ(a.json.find(account.token), std::string::npos);
  }
  // The other server is still running here, so the list is read under the same lock its handlers
  // use.
  std::lock_guard lock(m);
  // Checks nothing when no request arrived, which the next line demands; if one did, this shows
  // whether it carried the token.
  for (const auto& seen : authorizations) EXPECT_EQ(seen, "");
  EXPECT_TRUE(authorizations.empty()) << "the other host was asked " << authorizations.size() << " times";
  // Nothing changed at the services.
  EXPECT_EQ(world->uploaded_skin(), "");
  // The refused redirects count as failed uploads, so the skin stays unused.
  auto l = load_skin(*state, lib->id);
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->last_used_at);
}

// The new entry takes its name and variant from the account's current profile. The second call
// finds the image already stored and returns the same entry, down to the identical JSON text, so
// the list keeps one row.
TEST_F(SkinChanges, SaveCurrentTwiceAddsOneRow) {
  auto a = cmd("skins_save_current", {});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value()["name"], "Steve");
  EXPECT_EQ(a.value()["variant"], "slim");
  auto b = cmd("skins_save_current", {});
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(a.json, b.json);
  auto list = (*run)("skins_list");
  EXPECT_EQ(list.value().size(), 1u);
}

}  // namespace
}  // namespace qt::skins
