// The sign-in and account commands through the headless driver, against the
// loopback services, with the secrets visible only in the Secret Service.
#include <gtest/gtest.h>

#include <thread>

#include "support/auth_mocks.hpp"
#include "support/driver_process.hpp"
#include "support/temp_home.hpp"

namespace qt::test {
namespace {

using Clock = std::chrono::steady_clock;
// Device-code polls and refresh grants both post to this path, so a count of seen(kTokenPath)
// covers the two kinds together.
constexpr const char* kTokenPath = "/consumers/oauth2/v2.0/token";

// One home directory and one mock world for a whole test. Several processes can be started on it
// in turn, and what one stores in its files or the keyring is there for the next. The member order
// matters: endpoints_file is built from home, so home has to come first.
struct DriverSetup {
  TempHome home;
  AuthWorld world;
  std::string endpoints_file = (home.root() / "endpoints.json").string();

  // The world's server is already running here, so base() gives usable addresses. The file has to
  // exist before start(), which passes its path on the command line.
  DriverSetup() { write_file(endpoints_file, world.endpoints_json().dump()); }
  std::vector<std::string> env() const {
    auto e = home.env();
    // The world's tag in the client id lets the test compare the grant body exactly, down to
    // client_id=client- plus the tag.
    e.push_back("QUARRYTIDE_MS_CLIENT_ID=client-" + world.tag);
    return e;
  }
  std::unique_ptr<DriverProcess> start() {
    return std::make_unique<DriverProcess>(env(), std::vector<std::string>{"--endpoints", endpoints_file});
  }
  // Everything the launcher leaves behind outside the Secret Service.
  std::string files_text() const {
    // Joins the contents of the regular files under the home directory, in whatever order the
    // iterator gives them. That is enough for a substring search, which is the one use made of it.
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.root()))
      if (e.is_regular_file()) all += read_file(e.path());
    return all;
  }
  // The refresh token is given by its unique start instead of its 2500 characters. A search for
  // that start also finds a cut-off copy or a lone first chunk, which a search for the full text
  // would miss.
  std::vector<std::string> secrets() const {
    return {world.ms_access, "msrt-" + world.tag, world.xbl_token, world.xsts_token, world.mc_access};
  }
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The stored text of a chunked secret as another program reads it.
std::optional<std::string> keyring_secret(const std::string& name) {
  // The item under the plain name holds the number of chunks, and the chunks lie under name#0,
  // name#1 and so on. A count of "3" therefore reads #0, #1 and #2. A missing chunk adds "?", so
  // the comparison with the expected token fails instead of the gap going unnoticed.
  auto count = keyring_lookup(name);
  if (!count) return std::nullopt;
  std::string out;
  for (int i = 0; i < std::stoi(*count); ++i) out += keyring_lookup(name + "#" + std::to_string(i)).value_or("?");
  return out;
}

// One process goes through the life of two accounts, and the steps build on each other: the second
// sign-in takes the active flag from the first, the switch gives it back, and the removal hands it
// over again.
TEST(AccountsDriver, SignInListSwitchRefreshRemove) {
  DriverSetup s;
  auto& w = s.world;
  auto d = s.start();

  auto start = d->call("auth_start_login");
  ASSERT_TRUE(start.ok) << start.raw;
  EXPECT_EQ(start.value["deviceCode"], "dc-" + w.tag);
  EXPECT_EQ(start.value["userCode"], "ABCD-EFGH");

  // pending -> slow_down (the wait grows by 5 s) -> tokens.
  w.script(w.token_replies, {Reply{400, R"({"error":"authorization_pending","error_description":"waiting"})"},
                             Reply{400, R"({"error":"slow_down"})"}});
  // Taken before the command is sent, so that the wait before the first poll can be measured too.
  const auto t0 = Clock::now();
  // An interval of 0 is still expected to wait about one second per poll, as the lower bounds
  // below show. Two replies are scripted, and the third poll finds the queue empty and gets the
  // default tokens.
  auto first = d->call("auth_finish_login", {{"deviceCode", start.value["deviceCode"]}, {"interval", 0}, {"expiresIn", 900}});
  ASSERT_TRUE(first.ok) << first.raw;
  auto polls = w.seen(kTokenPath);
  ASSERT_EQ(polls.size(), 3u);
  auto gap = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  EXPECT_GE(gap(t0, polls[0].at), 0.95);
  EXPECT_GE(gap(polls[0].at, polls[1].at), 0.95);
  // The upper bound shows that authorization_pending leaves the wait at about one second. After
  // slow_down it is 1 + 5 = 6 seconds, checked as at least 5.9.
  EXPECT_LT(gap(polls[0].at, polls[1].at), 3.0);
  EXPECT_GE(gap(polls[1].at, polls[2].at), 5.9);
  EXPECT_EQ(polls[2].body, "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=client-" + w.tag +
                               "&device_code=dc-" + w.tag);
  const std::string uuid1 = w.uuid;
  EXPECT_EQ(first.value["uuid"], uuid1);
  EXPECT_EQ(first.value["username"], "Steve");
  EXPECT_EQ(first.value["skinUrl"], "http://textures/" + w.tag);
  EXPECT_EQ(first.value["active"], true);
  EXPECT_EQ(first.value["demo"], false);
  EXPECT_TRUE(first.value["lastUsedAt"].is_null());

  // The 2500-character refresh token lies in three chunks; the access token in one.
  EXPECT_EQ(keyring_lookup(uuid1 + ":ms_refresh"), "3");
  // 2500 characters in chunks of 1000 give 1000, 1000 and 500, so the last item, #2, holds 500.
  EXPECT_EQ(keyring_lookup(uuid1 + ":ms_refresh#2")->size(), 500u);
  EXPECT_EQ(keyring_secret(uuid1 + ":ms_refresh"), w.refresh_token);
  EXPECT_EQ(keyring_lookup(uuid1 + ":mc_access"), "1");
  EXPECT_EQ(keyring_secret(uuid1 + ":mc_access"), w.mc_access);

  // A second account, without the game: a demo account, now the active one.
  w.script(w.profile_replies, {Reply{404, ""}});
  // The token queue is empty by now, so the first poll succeeds. The mock does not look at the
  // device code, which is why "dc2" is accepted.
  auto second = d->call("auth_finish_login", {{"deviceCode", "dc2"}, {"interval", 0}, {"expiresIn", 900}});
  ASSERT_TRUE(second.ok) << second.raw;
  const std::string uuid2 = second.value["uuid"];
  // With a 404 there is no profile id to use, yet the account still gets an id of the usual 32
  // characters.
  EXPECT_EQ(uuid2.size(), 32u);
  EXPECT_EQ(second.value["username"], "Player");
  EXPECT_EQ(second.value["demo"], true);

  auto list = d->call("accounts_list");
  ASSERT_TRUE(list.ok) << list.raw;
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0]["active"], false);
  EXPECT_EQ(list.value[1]["uuid"], uuid2);
  EXPECT_EQ(list.value[1]["active"], true);

  auto sw = d->call("accounts_set_active", {{"uuid", uuid1}});
  ASSERT_TRUE(sw.ok) << sw.raw;
  EXPECT_EQ(sw.value["active"], true);
  EXPECT_TRUE(sw.value["lastUsedAt"].is_number_integer());
  auto missing = d->call("accounts_set_active", {{"uuid", "nobody"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Konto nicht gefunden.");

  // A refresh of the other account goes to Microsoft and leaves the active one alone.
  const size_t before = w.seen(kTokenPath).size();
  // Needed again for the refresh: the default profile carries the first account's uuid, and a
  // refresh that comes back with another id than the account's is refused.
  w.script(w.profile_replies, {Reply{404, ""}});
  auto refreshed = d->call("accounts_refresh", {{"uuid", uuid2}});
  ASSERT_TRUE(refreshed.ok) << refreshed.raw;
  EXPECT_EQ(refreshed.value["active"], false);
  auto grants = w.seen(kTokenPath);
  ASSERT_EQ(grants.size(), before + 1);
  EXPECT_TRUE(grants.back().body.starts_with("grant_type=refresh_token&"));
  auto bad = d->call("accounts_refresh", {{"uuid", "nobody"}});
  EXPECT_EQ(bad.value, "Für dieses Konto ist kein Login gespeichert. Bitte erneut anmelden.");

  // Removing the active account: its secrets go, the other one takes over.
  auto removed = d->call("accounts_remove", {{"uuid", uuid1}});
  ASSERT_TRUE(removed.ok) << removed.raw;
  EXPECT_TRUE(removed.value.is_null());
  // Checks the count items as well as chunks, including the last one, #2. Deleting only the count
  // would leave pieces of the token behind.
  for (const char* suffix : {":ms_refresh", ":ms_refresh#0", ":ms_refresh#2", ":mc_access", ":mc_access#0"})
    EXPECT_EQ(keyring_lookup(uuid1 + suffix), std::nullopt) << suffix;
  list = d->call("accounts_list");
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0]["uuid"], uuid2);
  EXPECT_EQ(list.value[0]["active"], true);
  ASSERT_TRUE(d->call("accounts_remove", {{"uuid", uuid2}}).ok);
  EXPECT_EQ(keyring_lookup(uuid2 + ":ms_refresh"), std::nullopt);
  EXPECT_EQ(d->call("accounts_list").value, nlohmann::json::array());
  // The process is ended before its output and files are searched, so lines written during
  // shutdown are covered too.
  EXPECT_EQ(d->finish(), 0);

  // No token in the answers, events, logs or files (database included).
  const std::string out = joined(d->lines()), err = d->stderr_text(), files = s.files_text();
  for (const auto& secret : s.secrets()) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(files.find(secret), std::string::npos) << secret;
  }
}

TEST(AccountsDriver, CancelEndsAPendingSignIn) {
  DriverSetup s;
  auto d = s.start();
  ASSERT_TRUE(d->call("app_info").ok);  // up and reading
  const auto t0 = Clock::now();
  // send() returns the id without waiting for the answer, so a second command can go out while
  // this one is pending. With an interval of 30 seconds no poll is due during the test.
  int id = d->send("auth_finish_login", {{"deviceCode", "dc"}, {"interval", 30}, {"expiresIn", 900}});
  // Gives the sign-in time to reach its wait, so that the cancel meets a pending one.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto cancel = d->call("auth_cancel_login");
  ASSERT_TRUE(cancel.ok);
  EXPECT_TRUE(cancel.value.is_null());
  auto r = d->wait_answer(id);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Anmeldung abgebrochen");
  // Ten seconds is well below the 30-second interval, so passing means the wait itself was cut
  // short. No request at the mock server confirms that no poll was made.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 10.0);
  EXPECT_EQ(s.world.requests(), 0u);
  EXPECT_EQ(d->finish(), 0);
}

// Four stages on the same home: no account, an account whose token is due, a refresh that fails,
// and one that works. Each depends on what the stage before left stored.
TEST(AccountsDriver, BackgroundRefreshAtStart) {
  DriverSetup s;
  auto& w = s.world;
  {
    // No account: the task does nothing and says nothing.
    auto d = s.start();
    ASSERT_TRUE(d->call("app_info").ok);
    EXPECT_EQ(d->finish(), 0);
    EXPECT_EQ(d->stderr_text().find("Hintergrund-Refresh"), std::string::npos);
    EXPECT_EQ(w.requests(), 0u);
  }
  {
    // Sign in with a token that is already due.
    auto d = s.start();
    // A lifetime of 0 seconds puts the expiry at the moment of sign-in, so the next start finds
    // the token due for refresh.
    w.script(w.login_replies, {Reply{200, w.login_json(0)}});
    ASSERT_TRUE(d->call("auth_finish_login", {{"deviceCode", "dc"}, {"interval", 0}, {"expiresIn", 60}}).ok);
    EXPECT_EQ(d->finish(), 0);
  }
  {
    // The refresh at start fails: one warning, and the application goes on.
    w.script(w.token_replies, {Reply{400, R"({"error":"invalid_grant"})"}});
    // The failing reply is queued before the process starts, because the refresh runs at startup
    // without a command to trigger it.
    auto d = s.start();
    auto info = d->call("app_info");
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(d->finish(), 0);
    const std::string err = d->stderr_text();
    const std::string line =
        "[quarrytide_lib][WARN] Hintergrund-Refresh des aktiven Kontos fehlgeschlagen: Die Microsoft-Sitzung ist "
        "abgelaufen. Bitte melde dich erneut an.";
    // Keeps the position of the first warning so that the search below can begin behind it and
    // prove there is no second one.
    auto at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("Hintergrund-Refresh", at + line.size()), std::string::npos) << err;
  }
  {
    // Next start, Microsoft answers: the account is refreshed silently.
    const size_t before = w.seen(kTokenPath).size();
    auto d = s.start();
    EXPECT_EQ(d->finish(), 0);
    // The process was told to finish right after starting, and the one refresh request is still
    // expected to have been made.
    EXPECT_EQ(w.seen(kTokenPath).size(), before + 1);
    EXPECT_EQ(d->stderr_text().find("Hintergrund-Refresh"), std::string::npos);
    auto d2 = s.start();
    auto list = d2->call("accounts_list");
    ASSERT_EQ(list.value.size(), 1u);
    // The mock grants 86400 seconds, so a bound of 80000 proves the new expiry was stored and
    // leaves 6400 seconds for a slow run.
    EXPECT_GT(list.value[0]["mcTokenExpiresAt"].get<int64_t>(), std::time(nullptr) + 80000);
    // The secrets live in the Secret Service, outside the temporary home, so the account is
    // removed through the launcher to take them away.
    ASSERT_TRUE(d2->call("accounts_remove", {{"uuid", w.uuid}}).ok);
    EXPECT_EQ(d2->finish(), 0);
    EXPECT_EQ(w.seen(kTokenPath).size(), before + 1);  // fresh now: no request at the second start
  }
  const std::string err_files = s.files_text();
  for (const auto& secret : s.secrets()) EXPECT_EQ(err_files.find(secret), std::string::npos) << secret;
}

TEST(AccountsDriver, NoSecretServiceGivesTheKeyringText) {
  DriverSetup s;
  auto env = s.env();
  // Points the session bus at a socket path inside the fresh home where nothing listens, so the
  // Secret Service cannot be reached.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (s.home.root() / "no-bus").string());
  DriverProcess d(env, {"--endpoints", s.endpoints_file});
  // This uuid has no account. The command fails all the same, because the secrets are deleted
  // before the database is touched.
  auto r = d.call("accounts_remove", {{"uuid", "someone"}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.value.get<std::string>().starts_with("Schlüsselbund-Fehler: Couldn't access platform secure storage: "))
      << r.raw;
  // A sign-in cannot store its secrets either, and leaves no account behind.
  auto a = d.call("auth_finish_login", {{"deviceCode", "dc"}, {"interval", 0}, {"expiresIn", 60}});
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.value.get<std::string>().starts_with("Schlüsselbund-Fehler: ")) << a.raw;
  EXPECT_EQ(d.call("accounts_list").value, nlohmann::json::array());
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::test
