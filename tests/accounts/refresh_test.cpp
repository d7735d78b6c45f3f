// Token refresh: the 300-second threshold, the refresh grant and its error
// texts, what a refresh stores, a token endpoint that redirects elsewhere, and
// get_minecraft_token.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "accounts/refresh.hpp"
#include "accounts/account_fixture.hpp"

namespace qt::accounts {
namespace {

using test::AccountFixture;
using test::Reply;

constexpr const char* kTokenPath = "/consumers/oauth2/v2.0/token";

// Stores an account as a sign-in would, with the world's uuid and tokens.
void sign_in(AccountFixture& f, int64_t expires_in = 86400) {
  // The stored tokens differ from the ones the mock server hands out (stored-rt- and stored-mc-
  // against msrt- and mcat-). A test can therefore tell from the value whether a refresh replaced
  // them.
  auto l = f.login(f.world.uuid, expires_in);
  l.refresh_token = "stored-rt-" + f.world.tag;
  l.access_token = "stored-mc-" + f.world.tag;
  ASSERT_TRUE(accounts::save_account(*f.state, l, true));
}

// A token needs more than 300 seconds left: 301 is fresh, 300 is not. The two extremes check the
// arithmetic, since INT64_MIN minus the current time would overflow while now + 300 does not.
TEST(TokenFreshness, ThresholdIsMoreThan300Seconds) {
  // A fixed time keeps the boundary exact, whatever the clock says during the run.
  const int64_t now = 1'700'000'000;
  EXPECT_TRUE(accounts::token_is_fresh(now + 301, now));
  EXPECT_FALSE(accounts::token_is_fresh(now + 300, now));
  EXPECT_FALSE(accounts::token_is_fresh(now, now));
  EXPECT_FALSE(accounts::token_is_fresh(now - 10, now));
  EXPECT_TRUE(accounts::token_is_fresh(INT64_MAX, now));
  EXPECT_FALSE(accounts::token_is_fresh(INT64_MIN, now));
}

TEST(RefreshIfExpired, FreshTokenSendsNothing) {
  AccountFixture f;
  sign_in(f);
  // 330 seconds is above the threshold and leaves 30 seconds for the test to run before the token
  // would count as due.
  f.set_expiry(f.world.uuid, core::unix_now() + 330);
  auto a = accounts::refresh_account_if_expired(*f.state, f.world.uuid);
  ASSERT_TRUE(a) << a.error().display();
  EXPECT_EQ(f.world.requests(), 0u);
  // Returns the account together with its access token. The stored value coming back, with the
  // request count still at zero, shows that nothing was fetched.
  auto t = accounts::get_minecraft_token(*f.state, f.world.uuid);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->second, "stored-mc-" + f.world.tag);
  EXPECT_EQ(t->first.uuid, f.world.uuid);
  EXPECT_EQ(f.world.requests(), 0u);
}

// Three ways for a token to need a refresh. The third has a day left by its expiry, so only the
// missing secret can cause the request.
TEST(RefreshIfExpired, DueMissingOrPastTokenIsRefreshed) {
  struct Case {
    const char* what;
    int64_t offset;
    bool drop_access_token;
  } cases[] = {{"300 s left", 300, false}, {"expired", -3600, false}, {"no access token", 86400, true}};
  for (const auto& c : cases) {
    // A fresh fixture per case starts the request log at zero, so the count of one below belongs
    // to this case alone.
    AccountFixture f;
    sign_in(f);
    f.set_expiry(f.world.uuid, core::unix_now() + c.offset);
    if (c.drop_access_token) {
      ASSERT_TRUE(platform::delete_secret(accounts::mc_access_secret_name(f.world.uuid)));
    }
    auto t = accounts::get_minecraft_token(*f.state, f.world.uuid);
    ASSERT_TRUE(t) << c.what << ": " << t.error().display();
    EXPECT_EQ(t->second, f.world.mc_access) << c.what;
    // The mock grants 86400 seconds; the bound of 86000 allows for 400 seconds between the reply
    // and this check.
    EXPECT_GE(t->first.mc_token_expires_at, core::unix_now() + 86000) << c.what;
    EXPECT_EQ(f.world.seen(kTokenPath).size(), 1u) << c.what;
  }
}

TEST(RefreshIfExpired, UnknownAccount) {
  AccountFixture f;
  auto r = accounts::get_minecraft_token(*f.state, "nobody");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::NotFound);
  EXPECT_EQ(r.error().display(), "Konto nicht gefunden.");
}

// Follows one refresh from the form body through the Xbox step to the keyring. Unlike
// refresh_account_if_expired, refresh_account does not look at the expiry first.
TEST(RefreshAccount, GrantBodyAndStoredResult) {
  AccountFixture f;
  sign_in(f);  // fresh, yet refreshed all the same
  auto a = accounts::refresh_account(*f.state, f.world.uuid);
  ASSERT_TRUE(a) << a.error().display();
  auto seen = f.world.seen(kTokenPath);
  ASSERT_EQ(seen.size(), 1u);
  // The body is compared as a whole, so the order of the fields counts too, and the space between
  // the two scopes must be sent as a plus sign.
  EXPECT_EQ(seen[0].body, "grant_type=refresh_token&client_id=client-" + f.world.tag + "&refresh_token=stored-rt-" +
                              f.world.tag + "&scope=XboxLive.signin+offline_access");
  EXPECT_EQ(seen[0].headers["Content-Type"], "application/x-www-form-urlencoded");
  // The Microsoft access token just received, with "d=" in front, has to be in the Xbox request,
  // so the chain runs on the new token.
  EXPECT_EQ(f.world.seen("/user/authenticate").at(0).body.find("d=" + f.world.ms_access) != std::string::npos, true);
  // The reply brought a new refresh token, which has to replace the stored one for the next
  // refresh.
  EXPECT_EQ(**platform::load_secret(accounts::ms_refresh_secret_name(f.world.uuid)), f.world.refresh_token);
  EXPECT_EQ(**platform::load_secret(accounts::mc_access_secret_name(f.world.uuid)), f.world.mc_access);
  EXPECT_EQ(a->skin_url, "http://textures/" + f.world.tag);
  EXPECT_EQ(a->username, "Steve");
}

TEST(RefreshAccount, ReplyWithoutRefreshTokenKeepsTheStoredOne) {
  AccountFixture f;
  sign_in(f);
  // Scripts a success without refresh_token. The old one must be kept, as the account could not be
  // refreshed again without it, while the access token is still replaced.
  f.world.script(f.world.token_replies, {Reply{200, f.world.ms_token_json(false)}});
  ASSERT_TRUE(accounts::refresh_account(*f.state, f.world.uuid));
  EXPECT_EQ(**platform::load_secret(accounts::ms_refresh_secret_name(f.world.uuid)), "stored-rt-" + f.world.tag);
  EXPECT_EQ(**platform::load_secret(accounts::mc_access_secret_name(f.world.uuid)), f.world.mc_access);
}

TEST(RefreshAccount, ActiveAccountIsKeptOrTaken) {
  AccountFixture f;
  sign_in(f);
  const std::string other = "other" + f.world.tag;
  // Signing in the other account takes the active role away from the first, so the refresh below
  // works on an inactive account.
  ASSERT_TRUE(accounts::save_account(*f.state, f.login(other), true));
  auto a = accounts::refresh_account(*f.state, f.world.uuid);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->active);
  EXPECT_EQ(f.active(), other);

  // With the setting gone no account is active, and the same refresh now makes its account the
  // active one.
  f.exec("DELETE FROM settings WHERE key = 'active_account'");
  a = accounts::refresh_account(*f.state, f.world.uuid);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->active);
  EXPECT_EQ(f.active(), f.world.uuid);
}

// The cases cover the error texts: invalid_grant has a text of its own, another error shows the
// first line of its description, and a body that is not JSON gives the unknown-error text. In the
// last case the token reply is good, but the profile belongs to someone else, so the new tokens
// must not be stored.
TEST(RefreshAccount, FailuresLeaveTheStoredStateAlone) {
  struct Case {
    // Empty means that nothing is scripted and the mock's default success is used.
    std::vector<Reply> token;
    std::string profile;  // empty: the default profile
    std::string text;
  } cases[] = {
      {{{400, R"({"error":"invalid_grant","error_description":"AADSTS70000: expired"})"}}, "",
       "Die Microsoft-Sitzung ist abgelaufen. Bitte melde dich erneut an."},
      {{{400, R"({"error":"invalid_client","error_description":"AADSTS7000218: bad client.\r\nTrace ID: 1"})"}}, "",
       "Token-Erneuerung fehlgeschlagen: AADSTS7000218: bad client."},
      {{{503, "<html>down</html>"}}, "", "Token-Erneuerung fehlgeschlagen: unbekannter Fehler"},
      {{}, R"({"id":"someone-else","name":"Alex"})", "Das erneuerte Login gehört zu einem anderen Minecraft-Konto."},
  };
  for (const auto& c : cases) {
    AccountFixture f;
    sign_in(f);
    f.world.script(f.world.token_replies, c.token);
    if (!c.profile.empty()) f.world.script(f.world.profile_replies, {Reply{200, c.profile}});
    auto r = accounts::refresh_account(*f.state, f.world.uuid);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Auth);
    EXPECT_EQ(r.error().display(), c.text);
    EXPECT_EQ(**platform::load_secret(accounts::ms_refresh_secret_name(f.world.uuid)), "stored-rt-" + f.world.tag);
    EXPECT_EQ(**platform::load_secret(accounts::mc_access_secret_name(f.world.uuid)), "stored-mc-" + f.world.tag);
  }
}

TEST(RefreshAccount, TokenEndpointRedirectingElsewhereGetsNoRefreshToken) {
  // These two statuses tell a client to repeat the request with the same method and body, so
  // following one would send the refresh token to the other server.
  for (int status : {307, 308}) {
    AccountFixture f;
    sign_in(f);
    test::MockServer token_endpoint, elsewhere;
    // The handlers run on the servers' threads, so the list of received bodies is guarded both
    // there and where the test reads it.
    std::mutex m;
    std::vector<std::string> seen_elsewhere;
    elsewhere.http().Post(kTokenPath, [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      seen_elsewhere.push_back(req.body);
      // The second server would answer with valid tokens. Had the redirect been followed, the
      // refresh would succeed and the check for an error below would catch it.
      res.set_content(f.world.ms_token_json(), "application/json");
    });
    const std::string target = elsewhere.base() + kTokenPath;
    token_endpoint.http().Post(kTokenPath, [&](const httplib::Request&, httplib::Response& res) {
      // The added query is missing from the expected error text, which shows only the address and
      // path of the target.
      res.set_redirect(target + "?from=token", status);
    });
    token_endpoint.start();
    elsewhere.start();
    // Only the sign-in address is changed. The other services stay on the world's server, so its
    // count of zero requests shows that the chain stopped at the token step.
    f.state->endpoints.ms_login = token_endpoint.base();

    auto r = accounts::refresh_account(*f.state, f.world.uuid);
    {
      std::lock_guard lock(m);
      EXPECT_EQ(seen_elsewhere, std::vector<std::string>{}) << status;
    }
    ASSERT_FALSE(r) << status << ": the refresh went through";
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
    EXPECT_EQ(r.error().display(), "Netzwerkfehler: Weiterleitung zu einem anderen Host abgelehnt (" + target + ")");
    EXPECT_EQ(f.world.requests(), 0u);
    EXPECT_EQ(**platform::load_secret(accounts::ms_refresh_secret_name(f.world.uuid)), "stored-rt-" + f.world.tag);
    EXPECT_EQ(**platform::load_secret(accounts::mc_access_secret_name(f.world.uuid)), "stored-mc-" + f.world.tag);
  }
}

TEST(RefreshAccount, NothingStoredOrNoClientId) {
  AccountFixture f;
  // An unknown uuid and an empty one give the same answer, as neither has a stored refresh token.
  for (const char* uuid : {"never-signed-in", ""}) {
    auto r = accounts::refresh_account(*f.state, uuid);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Für dieses Konto ist kein Login gespeichert. Bitte erneut anmelden.");
  }
  sign_in(f);
  // Cleared only after signing in, so a refresh token is stored and the missing client id is the
  // one thing left to fail on. That has to happen before any request is sent.
  f.state->config.ms_client_id.reset();
  auto r = accounts::refresh_account(*f.state, f.world.uuid);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
  EXPECT_EQ(r.error().display(), "Keine Microsoft Client-ID konfiguriert. Trage sie als \"msClientId\" in " +
                                     f.state->config.config_path.string() +
                                     " ein (oder setze QUARRYTIDE_MS_CLIENT_ID) und starte QUARRYTIDE neu.");
  EXPECT_EQ(f.world.requests(), 0u);
}

TEST(RefreshAccount, UndecodableSuccessIsANetworkError) {
  AccountFixture f;
  sign_in(f);
  // The status is 200 but there is no access_token. This counts as a network error and not as a
  // failed sign-in, so the kind is Http instead of Auth.
  f.world.script(f.world.token_replies, {Reply{200, R"({"refresh_token":"x"})"}});
  auto r = accounts::refresh_account(*f.state, f.world.uuid);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
  // Only the start is compared, because the rest describes the decoding problem and is not fixed
  // by this test.
  EXPECT_TRUE(r.error().display().starts_with("Netzwerkfehler: ")) << r.error().display();
}

}  // namespace
}  // namespace qt::accounts
