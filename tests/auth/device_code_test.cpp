// The device-code sign-in: starting, the poll loop with its error codes, the
// deadline, cancellation through the login generation, and the account stored
// at the end.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "accounts/sign_in.hpp"
#include "accounts/account_fixture.hpp"
#include "auth/device_code.hpp"

namespace qt::auth {
namespace {

using test::AccountFixture;
using test::Reply;
using Clock = std::chrono::steady_clock;

// Request paths as the fixture's world records them; world.seen(path) returns only the requests
// that arrived under that path, which is how the tests count the polls.
constexpr const char* kTokenPath = "/consumers/oauth2/v2.0/token";
constexpr const char* kDevicePath = "/consumers/oauth2/v2.0/devicecode";

// Measured on the steady clock, so a change of the system time during a wait cannot distort the
// bounds checked below.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

TEST(StartLogin, RequestAndReply) {
  AccountFixture f;
  auto d = auth_start_login(*f.state);
  ASSERT_TRUE(d) << d.error().display();
  // The whole dump is compared, which fixes the camelCase names, their order and the plain integer
  // form of both numbers in one go. The tag is part of the codes and the client id, so the values
  // must come from this fixture's own world.
  EXPECT_EQ(core::json::dump(d->serialize()), R"({"deviceCode":"dc-)" + f.world.tag +
                                            R"(","userCode":"ABCD-EFGH","verificationUri":"https://www.microsoft.com/link",)"
                                            R"("expiresIn":900,"interval":5})");
  auto seen = f.world.seen(kDevicePath);
  ASSERT_EQ(seen.size(), 1u);
  // The form body encodes the space between the two scopes as a plus sign.
  EXPECT_EQ(seen[0].body, "client_id=client-" + f.world.tag + "&scope=XboxLive.signin+offline_access");
  EXPECT_EQ(seen[0].headers["Content-Type"], "application/x-www-form-urlencoded");
  // Starting leaves the generation alone. Only the finishing call takes one, which the
  // cancellation tests rely on when they wait for the counter to leave 0.
  EXPECT_EQ(f.state->login_generation.load(), 0u);
}

// A refusal from Microsoft becomes an Auth error with the first line of its description, or the
// unknown text when the body is no JSON. A 200 that cannot be decoded becomes an Http error: here
// the interval is missing, the lifetime is negative, or the interval is 5.5 instead of a whole
// number.
TEST(StartLogin, Failures) {
  AccountFixture f;
  struct Case {
    Reply reply;
    core::ErrorKind kind;
    const char* text;  // nullptr: only the kind counts
  } cases[] = {
      {{400, R"({"error":"invalid_client","error_description":"AADSTS700016: App not found.\r\nTrace ID: x"})"},
       core::ErrorKind::Auth, "Microsoft-Anmeldung konnte nicht gestartet werden: AADSTS700016: App not found."},
      {{502, "<html>Bad gateway</html>"}, core::ErrorKind::Auth,
       "Microsoft-Anmeldung konnte nicht gestartet werden: unbekannter Fehler"},
      {{200, R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":900})"}, core::ErrorKind::Http, nullptr},
      {{200, R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":-1,"interval":5})"},
       core::ErrorKind::Http, nullptr},
      {{200, R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":900,"interval":5.5})"},
       core::ErrorKind::Http, nullptr},
  };
  for (const auto& c : cases) {
    // Queues one reply for the single request of this round, so no scripted reply is left over for
    // the next case.
    f.world.script(f.world.device_replies, {c.reply});
    auto r = auth_start_login(*f.state);
    ASSERT_FALSE(r) << c.reply.body;
    EXPECT_EQ(r.error().kind(), c.kind) << c.reply.body;
    if (c.text) {
      EXPECT_EQ(r.error().display(), c.text);
    }
    if (c.kind == core::ErrorKind::Http) {
      EXPECT_TRUE(r.error().display().starts_with("Netzwerkfehler: "));
    }
  }
  // Comes last because the client id stays unset in this state; a start after this point ends with
  // Config and never looks at a reply.
  f.state->config.ms_client_id.reset();
  auto r = auth_start_login(*f.state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
}

// Each case waits one poll (1 s); they run side by side in states of their own.
TEST(FinishLogin, ErrorRepliesOfThePollLoop) {
  // Each reply here ends the loop on the first poll. Error codes are compared exactly:
  // "Authorization_Pending" with capitals is not the pending code, so it fails at once and is
  // quoted as the reason. An empty text means that only the kind is checked.
  struct Case {
    Reply reply;
    core::ErrorKind kind;
    std::string text;
  } cases[] = {
      {{400, R"({"error":"expired_token"})"}, core::ErrorKind::Auth, "Der Code ist abgelaufen. Bitte starte die Anmeldung neu."},
      {{400, R"({"error":"authorization_declined"})"}, core::ErrorKind::Auth, "Die Anmeldung wurde abgelehnt."},
      {{400, R"({"error":"access_denied","error_description":"The user denied it.\nmore"})"}, core::ErrorKind::Auth,
       "Microsoft-Anmeldung fehlgeschlagen: The user denied it."},
      {{400, R"({"error":"Authorization_Pending"})"}, core::ErrorKind::Auth,
       "Microsoft-Anmeldung fehlgeschlagen: Authorization_Pending"},
      {{500, "<html>oops</html>"}, core::ErrorKind::Auth, "Microsoft-Anmeldung fehlgeschlagen: unbekannter Fehler"},
      {{200, R"({"refresh_token":"r"})"}, core::ErrorKind::Http, ""},
      // A token without a refresh token ends before any Xbox Live request.
      {{200, R"({"access_token":"a"})"}, core::ErrorKind::Auth, "Microsoft hat kein Refresh-Token geliefert."},
  };
  // Each fixture is held by pointer so its address stays the same when the vector grows, because
  // the running lambdas keep references to it. The futures are declared after the fixtures and so
  // are destroyed first; their destructors wait for the threads, even if an assertion leaves the
  // test early.
  std::vector<std::unique_ptr<AccountFixture>> fixtures;
  std::vector<std::future<core::Result<state::Account>>> runs;
  for (const auto& c : cases) {
    fixtures.push_back(std::make_unique<AccountFixture>());
    auto& f = *fixtures.back();
    f.world.script(f.world.token_replies, {c.reply});
    // The async policy is needed for the side by side run. A deferred call would start only in
    // get(), and the seven waits would add up to about 7 s instead of 1 s.
    runs.push_back(std::async(std::launch::async, [&f] { return accounts::finish_device_code_sign_in(*f.state, "dc", 0, 900); }));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    auto r = runs[i].get();
    ASSERT_FALSE(r) << cases[i].reply.body;
    EXPECT_EQ(r.error().kind(), cases[i].kind) << cases[i].reply.body;
    if (!cases[i].text.empty()) {
      EXPECT_EQ(r.error().display(), cases[i].text);
    }
    auto& f = *fixtures[i];
    // One token request shows that the reply was not taken as a reason to poll again; the checks
    // after it show that no Xbox step ran and no account was stored or made active.
    EXPECT_EQ(f.world.seen(kTokenPath).size(), 1u);
    EXPECT_TRUE(f.world.seen("/user/authenticate").empty());
    EXPECT_TRUE(accounts::accounts_list(*f.state)->empty());
    EXPECT_EQ(f.active(), std::nullopt);
  }
  // The form of the token request.
  EXPECT_EQ(fixtures[0]->world.seen(kTokenPath).at(0).body,
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=client-" +
                fixtures[0]->world.tag + "&device_code=dc");
}

// With interval 0 and lifetime 0 the loop still waits its minimum of 1 s, then finds the deadline
// passed before it sends anything. That is why the expiry text appears with no request at all. The
// bound of 0.95 leaves a little room for timer precision.
TEST(FinishLogin, ZeroLifetimeExpiresAfterTheFirstWait) {
  AccountFixture f;
  const auto start = Clock::now();
  auto r = accounts::finish_device_code_sign_in(*f.state, "dc", 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Der Code ist abgelaufen. Bitte starte die Anmeldung neu.");
  EXPECT_GE(seconds_since(start), 0.95);
  EXPECT_EQ(f.world.requests(), 0u);
}

// The counter goes from 0 to 1 when the finishing call starts and to 2 on cancel. The waiting loop
// notices that its own number is no longer the current one and gives up.
TEST(FinishLogin, CancelEndsTheWaitAtOnce) {
  AccountFixture f;
  const auto start = Clock::now();
  auto run = std::async(std::launch::async, [&] { return accounts::finish_device_code_sign_in(*f.state, "dc", 60, 900); });
  while (f.state->login_generation.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above only proves that the call has taken its generation; this pause gives it time to
  // get into the 60 s wait that the cancel is meant to interrupt.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auth_cancel_login(*f.state);
  auto r = run.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Cancelled);
  EXPECT_EQ(r.error().display(), "Anmeldung abgebrochen");
  // Far below the 60 s interval, so a call that slept to the end of its wait would fail here, yet
  // generous enough for a slow machine.
  EXPECT_LT(seconds_since(start), 10.0);
  EXPECT_EQ(f.world.requests(), 0u);
  EXPECT_EQ(f.state->login_generation.load(), 2u);
}

// The newer call must take its generation before it checks the configuration. If it returned the
// Config error first, the older call would stay current and sleep out its 60 s.
TEST(FinishLogin, NewerCallEndsTheOlderOneEvenWhenItFails) {
  AccountFixture f;
  auto first = std::async(std::launch::async, [&] { return accounts::finish_device_code_sign_in(*f.state, "dc", 60, 900); });
  while (f.state->login_generation.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  f.state->config.ms_client_id.reset();
  auto second = accounts::finish_device_code_sign_in(*f.state, "dc", 60, 900);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), core::ErrorKind::Config);
  auto r = first.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Anmeldung abgebrochen");
  EXPECT_EQ(f.world.requests(), 0u);
}

TEST(FinishLogin, SignInStoresTheActiveAccountWithItsSecrets) {
  AccountFixture f;
  // Only the first poll is scripted. The second one gets the world's default reply, a successful
  // token, so exactly two token requests are expected.
  f.world.script(f.world.token_replies, {Reply{400, R"({"error":"authorization_pending"})"}});
  const auto start = Clock::now();
  auto a = accounts::finish_device_code_sign_in(*f.state, "dc-" + f.world.tag, 0, 900);
  ASSERT_TRUE(a) << a.error().display();
  auto seen = f.world.seen(kTokenPath);
  ASSERT_EQ(seen.size(), 2u);
  // interval 0 waits 1 s before each request.
  EXPECT_GE(std::chrono::duration<double>(seen[0].at - start).count(), 0.95);
  EXPECT_GE(std::chrono::duration<double>(seen[1].at - seen[0].at).count(), 0.95);
  EXPECT_EQ(a->uuid, f.world.uuid);
  EXPECT_TRUE(a->active);
  EXPECT_FALSE(a->demo);
  // The first dereference unwraps the result of the lookup, the second the stored value. Secret
  // names are built from the account's uuid, so the tokens are looked up per account.
  EXPECT_EQ(**platform::load_secret(accounts::ms_refresh_secret_name(f.world.uuid)), f.world.refresh_token);
  EXPECT_EQ(**platform::load_secret(accounts::mc_access_secret_name(f.world.uuid)), f.world.mc_access);
  EXPECT_EQ(f.active(), f.world.uuid);
}

}  // namespace
}  // namespace qt::auth
