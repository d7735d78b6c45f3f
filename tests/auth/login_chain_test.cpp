// The Microsoft reply rules and the Xbox Live, XSTS, Minecraft login and
// profile steps against loopback stand-ins speaking the services' shapes.
#include <gtest/gtest.h>

#include "support/auth_mocks.hpp"
#include "auth/microsoft.hpp"
#include "auth/minecraft.hpp"
#include "auth/profile.hpp"
#include "auth/reply.hpp"
#include "auth/xbox.hpp"
#include "core/hash.hpp"
#include "core/time.hpp"

namespace qt::auth {
namespace {

using test::AuthWorld;
using test::Reply;

// Moves the owned client out of the temporary result, so each test has a client of its own.
std::unique_ptr<net::HttpClient> client() { return std::move(*net::HttpClient::create()); }

// The order is the first line of the description, then the error code, then the unknown text. A
// description starting with a line break has an empty first line, so "\nsecond line" falls back to
// "access_denied". Bodies that are empty, no JSON, an array, or hold a number as the code must not
// fail the parser; they simply yield neither text nor code.
TEST(OAuthErrorText, FirstLineThenCodeThenUnknown) {
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {R"({"error":"invalid_request","error_description":"AADSTS1: bad.\r\nTrace ID: 1"})", "AADSTS1: bad."},
      {R"({"error":"invalid_request","error_description":"one line"})", "one line"},
      {R"({"error":"access_denied","error_description":"\nsecond line"})", "access_denied"},
      {R"({"error":"access_denied","error_description":""})", "access_denied"},
      {R"({"error":"access_denied","error_description":null})", "access_denied"},
      {R"({"error_description":"only text"})", "only text"},
      {R"({})", "unbekannter Fehler"},
      {"<html><body>Service unavailable</body></html>", "unbekannter Fehler"},
      {"", "unbekannter Fehler"},
      {R"(["invalid_grant"])", "unbekannter Fehler"},
      {R"({"error":5})", "unbekannter Fehler"},
  };
  for (const auto& c : cases) EXPECT_EQ(oauth_error_text(parse_oauth_error(c.body)), c.text) << c.body;
}

// The refresh token may be absent because the login chain can fall back on a stored one. Without
// an access token there is nothing to go on with, so decoding fails, and decode_reply turns the
// fault into an Http error with the network prefix.
TEST(MsTokenReply, RefreshTokenOptionalAccessTokenRequired) {
  auto t = core::json::from_text<MsToken>(R"({"access_token":"a","token_type":"bearer","expires_in":3600})");
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->refresh_token);
  auto bad = decode_reply<MsToken>(R"({"refresh_token":"r"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), core::ErrorKind::Http);
  EXPECT_TRUE(bad.error().display().starts_with("Netzwerkfehler: ")) << bad.error().display();
}

// Replies carry tokens, and the fault text can end up in front of the user. The message may
// therefore name the expected type but not the string found in its place.
TEST(ReplyDecoding, FaultTextNeverQuotesAStringValue) {
  auto r = decode_reply<LoginResponse>(R"({"access_token":"tok","expires_in":"SECRET-VALUE"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display().find("SECRET-VALUE"), std::string::npos) << r.error().display();
  EXPECT_NE(r.error().display().find("expected i64"), std::string::npos) << r.error().display();
}

// The codes exceed the signed 32-bit maximum of 2147483647, and the last case is the largest
// unsigned 64-bit number, so the code has to travel as uint64_t from parsing to text. 2148916236
// and 2148916237 share one text. 2148916239, just past the last listed code, gets the general text
// with its number.
TEST(XErr, EveryCodeOfTheTable) {
  AuthWorld w;
  auto http = client();
  struct Case {
    uint64_t code;
    const char* text;
  } cases[] = {
      {2148916227u, "Dieses Konto wurde von Xbox gesperrt."},
      {2148916229u,
       "Für dieses Konto sind Online-Funktionen durch die Jugendschutzeinstellungen deaktiviert. Ein Erwachsener muss "
       "sie unter account.xbox.com freigeben."},
      {2148916233u,
       "Dieses Microsoft-Konto hat noch kein Xbox-Profil. Melde dich einmal auf www.xbox.com an, um eines zu "
       "erstellen, und versuche es erneut."},
      {2148916235u, "Xbox Live ist in deinem Land nicht verfügbar."},
      {2148916236u, "Für dieses Konto ist eine Altersverifizierung erforderlich (Südkorea)."},
      {2148916237u, "Für dieses Konto ist eine Altersverifizierung erforderlich (Südkorea)."},
      {2148916238u,
       "Dieses Konto gehört einem Kind und muss von einem Erwachsenen zu einer Microsoft-Familie hinzugefügt werden."},
      {2148916239u, "Xbox-Autorisierung fehlgeschlagen (Fehler 2148916239)."},
      {18446744073709551615u, "Xbox-Autorisierung fehlgeschlagen (Fehler 18446744073709551615)."},
  };
  for (const auto& c : cases) {
    // The table is checked directly first, then through xsts_authorize, so a failure shows whether
    // the lookup or the reading of the reply is at fault.
    EXPECT_EQ(xerr_message(c.code), c.text);
    // The same text comes out of a real refusal, whatever else the body holds.
    w.script(w.xsts_replies, {Reply{401, R"({"Identity":"0","XErr":)" + std::to_string(c.code) +
                                             R"(,"Message":"","Redirect":"https://start.ui.xboxlive.com"})"}});
    auto r = xsts_authorize(*http, w.endpoints(), "user-token");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Auth);
    EXPECT_EQ(r.error().display(), c.text);
  }
}

// If no numeric XErr can be read, the message falls back to the HTTP status. That covers an empty
// body, plain text, null, a missing field, a code written as a string and an array around the
// number. A malformed refusal therefore stays an Auth error and does not turn into a decoding
// fault.
TEST(XstsAuthorize, RefusalWithoutCodeNamesTheStatus) {
  AuthWorld w;
  auto http = client();
  for (const char* body : {"", "Unauthorized", R"({"XErr":null})", R"({"Message":"x"})", R"({"XErr":"2148916233"})",
                           R"([2148916233])"}) {
    w.script(w.xsts_replies, {Reply{401, body}});
    auto r = xsts_authorize(*http, w.endpoints(), "user-token");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Auth);
    EXPECT_EQ(r.error().display(), "Xbox-Autorisierung fehlgeschlagen (HTTP 401).") << body;
  }
}

TEST(XboxRequests, BodiesCarryThePublicNamesInKeyOrder) {
  AuthWorld w;  // served from 127.0.0.1, yet the peers are named by their public hosts
  auto http = client();
  auto token = xbox_user_token(*http, w.endpoints(), "ms-token");
  ASSERT_TRUE(token) << token.error().display();
  EXPECT_EQ(*token, w.xbl_token);
  // The token from the first step is the input of the second, which returns a pair: the XSTS token
  // and the user hash that the Minecraft login needs.
  auto xsts = xsts_authorize(*http, w.endpoints(), *token);
  ASSERT_TRUE(xsts) << xsts.error().display();
  EXPECT_EQ(xsts->first, w.xsts_token);
  EXPECT_EQ(xsts->second, w.user_hash);

  auto user = w.seen("/user/authenticate");
  ASSERT_EQ(user.size(), 1u);
  // The ticket is the Microsoft access token with "d=" in front. Bodies are compared as text, so
  // the keys must come out in alphabetical order at both levels: AuthMethod, RpsTicket, SiteName
  // inside, then Properties, RelyingParty, TokenType outside.
  EXPECT_EQ(user[0].body,
            R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-token","SiteName":"user.auth.xboxlive.com"},)"
            R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(user[0].headers["Accept"], "application/json");
  EXPECT_EQ(user[0].headers["Content-Type"], "application/json");
  auto auth = w.seen("/xsts/authorize");
  ASSERT_EQ(auth.size(), 1u);
  // The user token travels inside a list, even though only one is ever sent here.
  EXPECT_EQ(auth[0].body, R"({"Properties":{"SandboxId":"RETAIL","UserTokens":[")" + w.xbl_token +
                              R"("]},"RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  EXPECT_EQ(auth[0].headers["Accept"], "application/json");
}

TEST(XboxRequests, UserAuthenticationFailures) {
  AuthWorld w;
  auto http = client();
  // An XErr code in a refusal of this first step is not looked up; the message names only the
  // status. The code table applies to the XSTS step.
  w.script(w.xbox_replies, {Reply{400, R"({"XErr":2148916233})"}});
  auto r = xbox_user_token(*http, w.endpoints(), "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Xbox-Live-Anmeldung fehlgeschlagen (HTTP 400).");

  // An empty xui list is well-formed, so decoding succeeds and the missing hash is reported as an
  // Auth error of its own. In the next case the whole DisplayClaims object is missing, which is a
  // decoding fault and therefore Http.
  w.script(w.xbox_replies, {Reply{200, R"({"Token":"t","DisplayClaims":{"xui":[]}})"}});
  r = xbox_user_token(*http, w.endpoints(), "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Auth);
  EXPECT_EQ(r.error().display(), "Xbox Live hat keinen User-Hash geliefert.");

  w.script(w.xbox_replies, {Reply{200, R"({"Token":"t"})"}});
  r = xbox_user_token(*http, w.endpoints(), "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);

  // Two user entries: the first one's hash counts.
  w.script(w.xsts_replies, {Reply{200, R"({"Token":"x","DisplayClaims":{"xui":[{"uhs":"first"},{"uhs":"second"}]}})"}});
  auto x = xsts_authorize(*http, w.endpoints(), "t");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->second, "first");
}

// Only 429 and 403 have texts of their own; other failing statuses share one text that carries the
// number, as 500 and 401 show. The body of the refusal has no influence.
TEST(MinecraftLogin, StatusTextsAndRequestShape) {
  AuthWorld w;
  auto http = client();
  struct Case {
    int status;
    const char* text;
  } cases[] = {
      {429, "Zu viele Anmeldeversuche. Warte ein paar Minuten und versuche es erneut."},
      {403,
       "Diese Microsoft Client-ID ist noch nicht für die Minecraft-API freigeschaltet. Beantrage die Freigabe bei "
       "Mojang (siehe README)."},
      {500, "Minecraft-Anmeldung fehlgeschlagen (HTTP 500)."},
      {401, "Minecraft-Anmeldung fehlgeschlagen (HTTP 401)."},
  };
  for (const auto& c : cases) {
    w.script(w.login_replies, {Reply{c.status, R"({"error":"x"})"}});
    auto r = minecraft_login_with_xbox(*http, w.endpoints(), "UHS", "XSTS");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Auth);
    EXPECT_EQ(r.error().display(), c.text);
  }
  auto seen = w.seen("/authentication/login_with_xbox");
  ASSERT_FALSE(seen.empty());
  // The identity token joins the user hash and the XSTS token with a semicolon, in that order.
  // Swapping the two arguments of the call would show up here.
  EXPECT_EQ(seen[0].body, R"({"identityToken":"XBL3.0 x=UHS;XSTS"})");
  EXPECT_NE(seen[0].headers["Accept"], "application/json");  // only the client's default

  // The lifetime must be present and a whole number that fits int64_t. 9223372036854775808 is one
  // more than the largest such value and must be refused, not wrapped to a negative lifetime.
  for (const char* body : {R"({"access_token":"a"})", R"({"access_token":"a","expires_in":86400.5})",
                           R"({"access_token":"a","expires_in":9223372036854775808})"}) {
    w.script(w.login_replies, {Reply{200, body}});
    auto r = minecraft_login_with_xbox(*http, w.endpoints(), "UHS", "XSTS");
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Http) << body;
  }
}

// The result has two layers: the outer one says whether the request worked, the inner one whether
// the account has a profile. Both must be tested before the profile is read.
TEST(Profile, ReplyShapes) {
  AuthWorld w;
  auto http = client();
  // A profile without skins and capes is complete; the absent lists read as empty.
  w.script(w.profile_replies, {Reply{200, R"({"id":"abc","name":"Alex"})"}});
  auto p = fetch_minecraft_profile(*http, w.endpoints(), "mc-token");
  ASSERT_TRUE(p && *p);
  EXPECT_EQ((*p)->id, "abc");
  EXPECT_TRUE((*p)->skins.empty());
  EXPECT_TRUE((*p)->capes.empty());
  auto seen = w.seen("/minecraft/profile");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers["Authorization"], "Bearer mc-token");

  // Unknown fields are skipped at every level used here. A missing variant and an alias of null
  // both come out as no value.
  w.script(w.profile_replies,
           {Reply{200, R"({"id":"abc","name":"Alex","extra":1,)"
                       R"("skins":[{"id":"s","state":"ACTIVE","url":"u","more":{}}],)"
                       R"("capes":[{"id":"c","state":"INACTIVE","url":"v","alias":null}]})"}});
  p = fetch_minecraft_profile(*http, w.endpoints(), "mc-token");
  ASSERT_TRUE(p && *p);
  EXPECT_FALSE((*p)->skins.at(0).variant);
  EXPECT_FALSE((*p)->capes.at(0).alias);

  // Absent and null are not the same for the lists: leaving out skins is fine, while "skins":null
  // is a decoding fault. The name and the url of a skin are required.
  for (const char* body : {R"({"id":"abc","name":"Alex","skins":null})", R"({"id":"abc"})",
                           R"({"id":"abc","name":"Alex","skins":[{"id":"s","state":"ACTIVE"}]})"}) {
    w.script(w.profile_replies, {Reply{200, body}});
    auto r = fetch_minecraft_profile(*http, w.endpoints(), "mc-token");
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
  }
  // The status alone decides: a 404 means the account has no profile, even though this body would
  // decode as one. It is a success with an empty inner value, which the login chain turns into a
  // demo account, while a 401 is a real error.
  w.script(w.profile_replies, {Reply{404, R"({"id":"abc","name":"Alex"})"}});
  p = fetch_minecraft_profile(*http, w.endpoints(), "mc-token");
  ASSERT_TRUE(p);
  EXPECT_FALSE(*p);
  w.script(w.profile_replies, {Reply{401, ""}});
  auto r = fetch_minecraft_profile(*http, w.endpoints(), "mc-token");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Minecraft-Profil konnte nicht geladen werden (HTTP 401).");
}

TEST(LoginChain, FullLoginCarriesTokensExpiryAndProfile) {
  AuthWorld w;
  auto http = client();
  // Taken on both sides of the call, because the expiry is computed from the current time
  // somewhere in between. With before = 1000 and after = 1001, the lifetime of 86400 s allows
  // 87400 or 87401.
  const int64_t before = core::unix_now();
  // Both a new and an old refresh token are passed; the new one from Microsoft must win.
  auto l = login_minecraft(*http, w.endpoints(), MsToken{"ms-access", "new-refresh"}, std::string("old-refresh"));
  const int64_t after = core::unix_now();
  ASSERT_TRUE(l) << l.error().display();
  EXPECT_EQ(l->uuid, w.uuid);
  EXPECT_EQ(l->name, "Steve");
  EXPECT_EQ(l->skins.size(), 2u);
  EXPECT_EQ(l->capes.size(), 1u);
  EXPECT_EQ(l->access_token, w.mc_access);
  EXPECT_EQ(l->refresh_token, "new-refresh");
  EXPECT_FALSE(l->demo);
  EXPECT_GE(l->expires_at, before + 86400);
  EXPECT_LE(l->expires_at, after + 86400);
  // The profile request uses the Minecraft token from the login step, not the Microsoft access
  // token the chain began with.
  EXPECT_EQ(w.seen("/minecraft/profile").at(0).headers["Authorization"], "Bearer " + w.mc_access);
}

// The new refresh token is used if there is one, otherwise the stored one. With neither, the chain
// stops before its first request, so no login is completed that could not be renewed later.
TEST(LoginChain, RefreshTokenRule) {
  AuthWorld w;
  auto http = client();
  auto none = login_minecraft(*http, w.endpoints(), MsToken{"ms-access", std::nullopt}, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), core::ErrorKind::Auth);
  EXPECT_EQ(none.error().display(), "Microsoft hat kein Refresh-Token geliefert.");
  EXPECT_EQ(w.requests(), 0u);

  auto kept = login_minecraft(*http, w.endpoints(), MsToken{"ms-access", std::nullopt}, std::string("stored"));
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(kept->refresh_token, "stored");
  // An empty string still counts as a delivered token and replaces the stored one; only an absent
  // value triggers the fallback.
  auto empty = login_minecraft(*http, w.endpoints(), MsToken{"ms-access", std::string()}, std::string("stored"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->refresh_token, "");
}

TEST(LoginChain, AccountWithoutTheGameBecomesDemo) {
  AuthWorld w;
  auto http = client();
  // One 404 for each of the two logins below; with a single entry the second login would get the
  // default profile and not be a demo account.
  w.script(w.profile_replies, {Reply{404, ""}, Reply{404, ""}});
  auto a = login_minecraft(*http, w.endpoints(), MsToken{"ms", "r"}, std::nullopt);
  auto b = login_minecraft(*http, w.endpoints(), MsToken{"ms", "r"}, std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->demo);
  EXPECT_EQ(a->name, "Player");
  EXPECT_TRUE(a->skins.empty() && a->capes.empty());
  // The demo id is made of the first 32 of the 40 hex digits of a SHA-1 over a fixed prefix and
  // the user hash. It has the length of a UUID without dashes and depends on nothing else, so
  // signing in again finds the same id instead of creating a second account.
  EXPECT_EQ(a->uuid, core::sha1_hex("quarrytide-demo:" + w.user_hash).substr(0, 32));
  EXPECT_EQ(a->uuid.size(), 32u);
  EXPECT_EQ(a->uuid, b->uuid);
  EXPECT_NE(demo_account_uuid("other-hash"), a->uuid);
}

// The message of the failing step is passed on unchanged, and later steps are not called.
TEST(LoginChain, FirstFailureEndsTheChain) {
  AuthWorld w;
  auto http = client();
  w.script(w.xbox_replies, {Reply{503, ""}});
  auto r = login_minecraft(*http, w.endpoints(), MsToken{"ms", "r"}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Xbox-Live-Anmeldung fehlgeschlagen (HTTP 503).");
  EXPECT_TRUE(w.seen("/xsts/authorize").empty());

  // No server at all: the network kind.
  state::Endpoints dead;
  // Only the first endpoint needs an address, because the chain ends there. A refused connection
  // has no status to report, so it surfaces as Http rather than as a sign-in refusal.
  dead.xbox_user_auth = "http://127.0.0.1:1";
  r = login_minecraft(*http, dead, MsToken{"ms", "r"}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
}

}  // namespace
}  // namespace qt::auth
