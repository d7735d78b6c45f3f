// The chunked secret layout in the real Secret Service (the suite runs in a
// private D-Bus session with an unlocked gnome-keyring).
#include <gtest/gtest.h>

#include "support/auth_mocks.hpp"
#include "core/random.hpp"
#include "platform/secret_store.hpp"

namespace qt::platform {
namespace {

using test::keyring_lookup;
using test::keyring_put;

// The random part keeps a test's entries apart from those of other tests in the same keyring.
std::string fresh_name() { return "test-" + core::random::hex(6) + ":ms_refresh"; }

// One leading plus is accepted; spaces, a minus and a sign without digits are not.
// 18446744073709551615 is the largest 64-bit value, and one more gives no value instead of
// wrapping round to 0.
TEST(SecretLayout, ChunkCountText) {
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"2", 2},   {"+2", 2},          {"0", 0},         {"18446744073709551615", UINT64_MAX},
      {" 2", {}}, {"2 ", {}},         {"-1", {}},       {"", {}},
      {"+", {}},  {"two", {}},        {"++2", {}},      {"18446744073709551616", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::parse_secret_chunk_count(c.text), c.value) << "'" << c.text << "'";
}

// A chunk holds up to 1000 characters, so 2500 give 1000, 1000 and 500. Exactly 1000 give one
// chunk with no empty one behind it, and an empty text gives none.
TEST(SecretLayout, ChunksAreCutByCharacters) {
  auto chunks = platform::split_secret_chunks(std::string(2500, 'a'));
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 1000u);
  EXPECT_EQ(chunks[1].size(), 1000u);
  EXPECT_EQ(chunks[2].size(), 500u);
  EXPECT_EQ(platform::split_secret_chunks(std::string(1000, 'a')).size(), 1u);
  EXPECT_TRUE(platform::split_secret_chunks("").empty());

  // 1001 characters outside the Basic Multilingual Plane (4 bytes each) and a two-byte one.
  std::string wide;
  // 1002 characters in 4006 bytes. The first 1000 fill 4000 bytes, and the second chunk gets the
  // last wide character and the two-byte one. Cutting by bytes would give five chunks and could
  // split a character.
  for (int i = 0; i < 1001; ++i) wide += "\xF0\x9F\x98\x80";
  wide += "\xC3\xBC";
  chunks = platform::split_secret_chunks(wide);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 4000u);
  EXPECT_EQ(chunks[1], "\xF0\x9F\x98\x80\xC3\xBC");
  EXPECT_EQ(chunks[0] + chunks[1], wide);
  EXPECT_EQ(platform::secret_chunk_name("x:mc_access", 2), "x:mc_access#2");
}

TEST(SecretStore, LongSecretRoundTripsInThreeChunks) {
  const auto name = fresh_name();
  std::string secret;
  // 1000 is no multiple of 26, so the chunks start with different letters ('a', 'm', 'y') and a
  // swapped or repeated chunk would show.
  for (int i = 0; i < 2500; ++i) secret += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(platform::store_secret(name, secret));
  // The plain name holds only the number of chunks as text; the secret itself lies under the
  // numbered names.
  EXPECT_EQ(keyring_lookup(name), "3");
  EXPECT_EQ(keyring_lookup(name + "#0"), secret.substr(0, 1000));
  EXPECT_EQ(keyring_lookup(name + "#1"), secret.substr(1000, 1000));
  EXPECT_EQ(keyring_lookup(name + "#2"), secret.substr(2000));
  auto loaded = platform::load_secret(name);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, secret);

  // Replacing it by a one-chunk secret removes the chunks it no longer needs.
  ASSERT_TRUE(platform::store_secret(name, std::string(1000, 'z')));
  EXPECT_EQ(keyring_lookup(name), "1");
  EXPECT_EQ(keyring_lookup(name + "#0"), std::string(1000, 'z'));
  EXPECT_EQ(keyring_lookup(name + "#1"), std::nullopt);
  EXPECT_EQ(keyring_lookup(name + "#2"), std::nullopt);

  ASSERT_TRUE(platform::delete_secret(name));
  EXPECT_EQ(keyring_lookup(name), std::nullopt);
  EXPECT_EQ(keyring_lookup(name + "#0"), std::nullopt);
  // A missing secret is a successful result holding no value. Dereferencing the outer result is
  // what tells it apart from an error.
  EXPECT_EQ(*platform::load_secret(name), std::nullopt);
}

TEST(SecretStore, EmptySecretAndMissingNames) {
  const auto name = fresh_name();
  EXPECT_EQ(*platform::load_secret(name), std::nullopt);
  // Deleting what is not there succeeds, so callers need not look first.
  EXPECT_TRUE(platform::delete_secret(name));
  EXPECT_EQ(*platform::read_secret_chunk_count(name), std::nullopt);

  ASSERT_TRUE(platform::store_secret(name, ""));
  // A count of 0 without chunks is how an empty secret stays distinct from a missing one.
  EXPECT_EQ(keyring_lookup(name), "0");
  EXPECT_EQ(keyring_lookup(name + "#0"), std::nullopt);
  auto loaded = platform::load_secret(name);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, "");
  ASSERT_TRUE(platform::delete_secret(name));
}

TEST(SecretStore, NonBmpSecretRoundTrips) {
  const auto name = fresh_name();
  std::string secret;
  // 500 one-byte and 1000 four-byte characters, 4500 bytes in all. Counted by characters that is
  // 1000 + 500, hence the count "2" below.
  for (int i = 0; i < 1500; ++i) secret += i % 3 ? "\xF0\x9F\x8E\xAE" : "q";
  ASSERT_TRUE(platform::store_secret(name, secret));
  EXPECT_EQ(keyring_lookup(name), "2");
  EXPECT_EQ(**platform::load_secret(name), secret);
  ASSERT_TRUE(platform::delete_secret(name));
}

TEST(SecretStore, DamagedCountFailsEveryOperation) {
  // The last value is plain digits and fits 64 bits, so it is refused for its size and not for its
  // form.
  for (const char* bad : {" 2", "-1", "two", "99999999999"}) {
    const auto name = fresh_name();
    keyring_put(name, bad);
    const std::string text = "Beschädigter Schlüsselbund-Eintrag: " + name;
    auto l = platform::load_secret(name);
    ASSERT_FALSE(l) << bad;
    EXPECT_EQ(l.error().kind(), core::ErrorKind::Auth);
    EXPECT_EQ(l.error().display(), text);
    // Storing fails as well, although it would replace the entry: the old count is what tells
    // which chunks would be left over.
    auto s = platform::store_secret(name, "x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().display(), text);
    auto d = platform::delete_secret(name);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().display(), text);
    EXPECT_EQ(keyring_lookup(name), bad);  // left alone
    // Cleared directly in the keyring, since `delete_secret` has just refused this entry.
    test::keyring_clear(name);
  }
}

TEST(SecretStore, PlusCountAndMissingChunk) {
  const auto name = fresh_name();
  keyring_put(name + "#0", "abc");
  keyring_put(name + "#1", "def");
  keyring_put(name, "+2");
  EXPECT_EQ(**platform::load_secret(name), "abcdef");

  // Count 2 with chunk 1 gone: no secret; deleting still removes the rest.
  test::keyring_clear(name + "#1");
  // The remaining "abc" is not handed out as a shortened secret, and the gap is not reported as an
  // error either.
  EXPECT_EQ(*platform::load_secret(name), std::nullopt);
  ASSERT_TRUE(platform::delete_secret(name));
  EXPECT_EQ(keyring_lookup(name), std::nullopt);
  EXPECT_EQ(keyring_lookup(name + "#0"), std::nullopt);
}

}  // namespace
}  // namespace qt::platform
