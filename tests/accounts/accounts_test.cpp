// Account records: saving with the secrets in the Secret Service, listing,
// switching and removing with the hand-over of the active account.
#include <gtest/gtest.h>

#include "accounts/account_fixture.hpp"

namespace qt::accounts {
namespace {

using test::AccountFixture;

// Only state and url differ between the skins here, since the choice of the skin URL is what the
// tests look at.
auth::Texture skin(const char* state, const char* url) { return auth::Texture{"id", state, url, {}, {}}; }

// Saves a token long enough to be split, then reads it back twice: through the platform layer,
// which joins the chunks, and through secret-tool, which shows the raw count.
TEST(SaveAccount, SecretsInTheStoreRowWithoutTokens) {
  AccountFixture f;
  auto l = f.login(f.world.uuid);
  // The 'x' run alone is 2500 characters, so with its prefix the token needs three chunks of up to
  // 1000.
  l.refresh_token = "rt-" + f.world.tag + std::string(2500, 'x');
  auto a = accounts::save_account(*f.state, l, false);
  ASSERT_TRUE(a) << a.error().display();
  // The outer star unwraps the call's result and the inner one the optional secret, which is empty
  // when nothing is stored.
  EXPECT_EQ(**platform::load_secret(accounts::ms_refresh_secret_name(l.uuid)), l.refresh_token);
  EXPECT_EQ(**platform::load_secret(accounts::mc_access_secret_name(l.uuid)), l.access_token);
  EXPECT_EQ(test::keyring_lookup(l.uuid + ":ms_refresh"), "3");

  // No token, nor a piece of one, in the database files.
  auto bytes = f.database_bytes();
  // Shows that the bytes really contain the saved row. Without it, the two searches for tokens
  // below would also pass on an empty read.
  EXPECT_NE(bytes.find(l.uuid), std::string::npos);
  // Looks for the start of the token only, so a first chunk in the files would be found as well as
  // the whole.
  EXPECT_EQ(bytes.find("rt-" + f.world.tag), std::string::npos);
  EXPECT_EQ(bytes.find(l.access_token), std::string::npos);
}

// The last argument of save_account says whether the account must become active. With false it
// does so only when no account is active, which is how a refresh saves; with true it takes over
// from whichever account was active.
TEST(SaveAccount, ActiveAccountRules) {
  AccountFixture f;
  // The world's tag in the ids keeps the keyring items of this test apart from those of others, as
  // the Secret Service is shared.
  const std::string a = "aaaa" + f.world.tag, b = "bbbb" + f.world.tag;
  // No active account yet: a refresh-style save makes it active.
  auto first = accounts::save_account(*f.state, f.login(a), false);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->active);
  EXPECT_EQ(f.active(), a);
  // Another account refreshed later does not take over...
  auto second = accounts::save_account(*f.state, f.login(b), false);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->active);
  EXPECT_EQ(f.active(), a);
  // ...a sign-in does.
  second = accounts::save_account(*f.state, f.login(b), true);
  EXPECT_TRUE(second->active);
  EXPECT_EQ(f.active(), b);
}

TEST(SaveAccount, SecondSignInUpdatesTheSameRow) {
  AccountFixture f;
  const std::string u = f.world.uuid;
  ASSERT_TRUE(accounts::save_account(*f.state, f.login(u), true));
  // Sets both times to values a new save would not produce, so a second sign-in that overwrote
  // them would show.
  f.exec("UPDATE accounts SET added_at = 1000, last_used_at = 2000 WHERE uuid = '" + u + "'");
  auto l = f.login(u, 7200);
  l.name = "Renamed";
  l.skins = {skin("INACTIVE", "http://a"), skin("active", "http://b"), skin("ACTIVE", "http://c"),
             skin("ACTIVE", "http://d")};
  auto a = accounts::save_account(*f.state, l, true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->username, "Renamed");
  EXPECT_EQ(a->skin_url, "http://c");
  EXPECT_EQ(a->added_at, 1000);
  EXPECT_EQ(a->last_used_at, 2000);
  EXPECT_EQ(a->mc_token_expires_at, l.expires_at);
  auto list = accounts::accounts_list(*f.state);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);

  l.skins = {skin("active", "http://b")};
  EXPECT_EQ(accounts::save_account(*f.state, l, true)->skin_url, std::nullopt);
}

TEST(SaveAccount, DemoAccount) {
  AccountFixture f;
  // A demo account has no profile id, so its uuid is derived from the Xbox user hash.
  auto l = f.login(auth::demo_account_uuid(f.world.user_hash));
  l.name = "Player";
  l.demo = true;
  auto a = accounts::save_account(*f.state, l, true);
  ASSERT_TRUE(a);
  // Comparing the whole text fixes the order of the keys and that empty values appear as null
  // instead of being left out. The two times are filled in from the records because they depend on
  // the clock.
  EXPECT_EQ(core::json::dump(a->serialize()),
            R"({"uuid":")" + l.uuid + R"(","username":"Player","skinUrl":null,"mcTokenExpiresAt":)" +
                std::to_string(l.expires_at) + R"(,"addedAt":)" + std::to_string(a->added_at) +
                R"(,"lastUsedAt":null,"active":true,"demo":true})");
}

TEST(AccountsList, OrderAndActiveFlag) {
  AccountFixture f;
  EXPECT_TRUE(accounts::accounts_list(*f.state)->empty());
  const std::string a = "aaaa" + f.world.tag, b = "bbbb" + f.world.tag;
  // b is saved before a, and the updates below then give a the earlier added_at, 50 against 60.
  // Getting a first shows that the list follows added_at and not the order of saving.
  ASSERT_TRUE(accounts::save_account(*f.state, f.login(b), true));
  ASSERT_TRUE(accounts::save_account(*f.state, f.login(a), false));
  f.exec("UPDATE accounts SET added_at = 50 WHERE uuid = '" + a + "'");
  f.exec("UPDATE accounts SET added_at = 60 WHERE uuid = '" + b + "'");
  auto list = *accounts::accounts_list(*f.state);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].uuid, a);
  EXPECT_FALSE(list[0].active);
  EXPECT_EQ(list[1].uuid, b);
  EXPECT_TRUE(list[1].active);

  // The setting may name an account that is gone: nobody is active.
  {
    // The inner block lets go of the database lock before accounts_list needs the database.
    auto db = f.state->db.lock();
    ASSERT_TRUE(state::set_setting(*db, "active_account", "missing"));
  }
  list = *accounts::accounts_list(*f.state);
  for (const auto& acc : list) EXPECT_FALSE(acc.active);
}

TEST(AccountsSetActive, StampsLastUsedAndSetting) {
  AccountFixture f;
  const std::string a = "aaaa" + f.world.tag, b = "bbbb" + f.world.tag;
  ASSERT_TRUE(accounts::save_account(*f.state, f.login(a), true));
  ASSERT_TRUE(accounts::save_account(*f.state, f.login(b), true));

  // An unknown uuid has to fail without touching the setting, so b, the last to sign in, must
  // still be active.
  auto missing = accounts::accounts_set_active(*f.state, "nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), core::ErrorKind::NotFound);
  EXPECT_EQ(missing.error().display(), "Konto nicht gefunden.");
  EXPECT_EQ(f.active(), b);

  // The time is read before and after the call, and the stamp has to lie between the two, which
  // avoids guessing an exact second.
  const int64_t before = core::unix_now();
  auto r = accounts::accounts_set_active(*f.state, a);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->active);
  ASSERT_TRUE(r->last_used_at);
  EXPECT_GE(*r->last_used_at, before);
  EXPECT_LE(*r->last_used_at, core::unix_now());
  EXPECT_EQ(f.active(), a);
  // The active one again: only the stamp moves.
  f.exec("UPDATE accounts SET last_used_at = 5 WHERE uuid = '" + a + "'");
  // The stamp was set back to 5, so a value of at least the earlier reading proves that it was
  // written again even though the account was already active.
  r = accounts::accounts_set_active(*f.state, a);
  EXPECT_GE(*r->last_used_at, before);
  EXPECT_TRUE(r->active);
}

TEST(AccountsRemove, SecretsGoAndTheMostRecentlyUsedTakesOver) {
  AccountFixture f;
  const std::string a = "aaaa" + f.world.tag, b = "bbbb" + f.world.tag, c = "cccc" + f.world.tag;
  // Nothing is active at first, so a takes the role although it is saved with false, while b and c
  // leave it there.
  for (const auto& u : {a, b, c}) ASSERT_TRUE(accounts::save_account(*f.state, f.login(u), false));
  ASSERT_EQ(f.active(), a);
  const int64_t now = core::unix_now();
  // b was made active yesterday, c never but added today (later than b's use).
  f.exec("UPDATE accounts SET added_at = " + std::to_string(now - 5 * 86400) + ", last_used_at = " +
         std::to_string(now - 86400) + " WHERE uuid = '" + b + "'");
  // The successor is the account with the latest use, where one that was never used counts by its
  // added time. Here c stands at now - 60 and b at now - 86400, so c wins. Ranking by last_used_at
  // alone would have picked b.
  f.exec("UPDATE accounts SET added_at = " + std::to_string(now - 60) + " WHERE uuid = '" + c + "'");

  ASSERT_TRUE(accounts::accounts_remove(*f.state, a));
  EXPECT_EQ(test::keyring_lookup(a + ":ms_refresh"), std::nullopt);
  EXPECT_EQ(test::keyring_lookup(a + ":mc_access#0"), std::nullopt);
  // A secret that is not there is a successful load with an empty value, not an error.
  EXPECT_EQ(*platform::load_secret(accounts::mc_access_secret_name(a)), std::nullopt);
  EXPECT_EQ(f.active(), c);

  // Removing an account that is not active leaves the setting alone.
  ASSERT_TRUE(accounts::accounts_remove(*f.state, b));
  EXPECT_EQ(f.active(), c);
  // A uuid without a row: nothing to do, no error.
  EXPECT_TRUE(accounts::accounts_remove(*f.state, "nobody"));
  // The last one: no active account any more.
  ASSERT_TRUE(accounts::accounts_remove(*f.state, c));
  EXPECT_EQ(f.active(), std::nullopt);
  EXPECT_TRUE(accounts::accounts_list(*f.state)->empty());
}

// Removal deals with the secrets first and stops at the first failure. The row must then survive,
// so that the account is still listed and the removal can be tried again.
TEST(AccountsRemove, DamagedSecretStopsBeforeTheDatabase) {
  AccountFixture f;
  const std::string a = f.world.uuid;
  ASSERT_TRUE(accounts::save_account(*f.state, f.login(a), true));
  // Replaces the chunk count with text that is not a number, which leaves no way to tell which
  // chunks belong to the secret.
  test::keyring_clear(a + ":mc_access");
  test::keyring_put(a + ":mc_access", "two");
  auto r = accounts::accounts_remove(*f.state, a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Beschädigter Schlüsselbund-Eintrag: " + a + ":mc_access");
  EXPECT_EQ(accounts::accounts_list(*f.state)->size(), 1u);
  EXPECT_EQ(f.active(), a);
  // The damaged count no longer leads to its chunk, so both items are cleared by hand to leave
  // nothing in the keyring.
  test::keyring_clear(a + ":mc_access");
  test::keyring_clear(a + ":mc_access#0");
}

}  // namespace
}  // namespace qt::accounts
