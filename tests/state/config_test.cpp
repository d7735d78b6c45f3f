/*
 * Checks how load_app_config() combines config.json, three environment variables and built-in
 * defaults into one AppConfig, and when a client id counts as configured. A typical test writes
 * the file, loads it, and compares the result as well as the text left on disk. Loading may create
 * a missing file but must leave an existing one as it is, valid or not. The environment belongs to
 * the whole process, so the fixture clears it before each of its tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "state/config.hpp"
#include "support/temp_home.hpp"

namespace qt::state {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables set with setenv() outlive the test that set them, and the developer's shell may
    // define them too. Either would override the file and change the results.
    for (const char* v : {"QUARRYTIDE_MS_CLIENT_ID", "QUARRYTIDE_CURSEFORGE_API_KEY", "QUARRYTIDE_API_URL"}) ::unsetenv(v);
    std::filesystem::create_directories(home.config_dir());
  }
  std::filesystem::path file() const { return home.config_dir() / "config.json"; }
  test::TempHome home;
};

TEST_F(ConfigTest, MissingFileIsCreatedWithDefaults) {
  auto c = load_app_config(home.config_dir());
  ASSERT_TRUE(c);
  EXPECT_EQ(test::read_file(file()), std::string(kDefaultConfigText));
  // Fixes the length of the default text, so an accidental change to what new users get on disk
  // shows up here.
  EXPECT_EQ(kDefaultConfigText.size(), 65u);
  EXPECT_EQ(*c->ms_client_id, "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(c->curseforge_api_key);
  EXPECT_FALSE(c->api_url);
  EXPECT_EQ(c->config_path, file());
}

TEST_F(ConfigTest, InvalidFilesFailWithConfigAndStayUntouched) {
  // Besides broken syntax these include text a lenient parser would take: a byte order mark, a
  // repeated key even with equal values, a second document or stray text after the first, a number
  // where text belongs, and values that aren't objects.
  const char* docs[] = {"", "  \n\n", "\xEF\xBB\xBF{}", R"({"msClientId":"a","msClientId":"a"})", R"({} {})", R"({}x)",
                        R"({"msClientId":5})", R"("text")", "null"};
  for (const char* d : docs) {
    test::write_file(file(), d);
    auto c = load_app_config(home.config_dir());
    ASSERT_FALSE(c) << d;
    EXPECT_EQ(c.error().kind(), core::ErrorKind::Config) << d;
    EXPECT_EQ(c.error().display().rfind(file().string() + " ist kein gültiges JSON: ", 0), 0u) << c.error().display();
    // A file with a typo must not be replaced by the defaults, or the user's settings would be
    // lost.
    EXPECT_EQ(test::read_file(file()), d);
  }
  test::write_file(file(), "");
  EXPECT_EQ(load_app_config(home.config_dir()).error().display(),
            file().string() + " ist kein gültiges JSON: EOF while parsing a value at line 1 column 0");
}

TEST_F(ConfigTest, ValuesTrimmedAndSlashesCut) {
  // Blanks go first, then the slashes at the end, however many. So "/" still counts as a set
  // address after the cut, while one of blanks alone counts as not set. Unknown keys are ignored.
  // Trimming covers Unicode blanks, here a no-break space and an em space, and keeps those inside
  // the value.
  struct Case {
    const char* doc;
    std::optional<std::string> client, key, url;
  } cases[] = {
      {R"({"apiUrl":"https://x.example//"})", "00000000-0000-0000-0000-000000000000", {}, "https://x.example"},
      {R"({"apiUrl":"/"})", "00000000-0000-0000-0000-000000000000", {}, ""},
      {R"({"apiUrl":"   "})", "00000000-0000-0000-0000-000000000000", {}, {}},
      {R"({"msClientId":null})", "00000000-0000-0000-0000-000000000000", {}, {}},
      {R"({"msClientId":""})", "00000000-0000-0000-0000-000000000000", {}, {}},
      {R"({"msClientId":"  my id  ","other":{"x":[1]},"n":4})", "my id", {}, {}},
      {"{\"curseforgeApiKey\":\"\xC2\xA0k e y\xE2\x80\x83\"}", "00000000-0000-0000-0000-000000000000", "k e y", {}},
  };
  for (const auto& c : cases) {
    test::write_file(file(), c.doc);
    auto r = load_app_config(home.config_dir());
    ASSERT_TRUE(r) << c.doc;
    EXPECT_EQ(r->ms_client_id, c.client) << c.doc;
    EXPECT_EQ(r->curseforge_api_key, c.key) << c.doc;
    EXPECT_EQ(r->api_url, c.url) << c.doc;
  }
}

TEST_F(ConfigTest, EnvironmentWinsWhenNotBlank) {
  test::write_file(file(), R"({"curseforgeApiKey":"file-key","apiUrl":"https://file.example"})");
  ::setenv("QUARRYTIDE_CURSEFORGE_API_KEY", "  env-key  ", 1);
  ::setenv("QUARRYTIDE_API_URL", "https://env.example/", 1);
  // Values from the environment go through the same trimming and slash cutting as those from the
  // file.
  auto r = load_app_config(home.config_dir());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->curseforge_api_key, "env-key");
  EXPECT_EQ(*r->api_url, "https://env.example");
  ::setenv("QUARRYTIDE_CURSEFORGE_API_KEY", "   ", 1);
  // A blank variable doesn't clear the key; it gives way to the file's value.
  r = load_app_config(home.config_dir());
  EXPECT_EQ(*r->curseforge_api_key, "file-key");
  // The environment is never written back.
  EXPECT_EQ(test::read_file(file()), R"({"curseforgeApiKey":"file-key","apiUrl":"https://file.example"})");
}

// A key holding a control character (a line break would start a header of
// its own) counts as no key: the environment's then gives way to the file's.
TEST_F(ConfigTest, ApiKeyWithAControlCharacterCountsAsMissing) {
  // The doubled backslashes write JSON escapes, so the file itself has no raw line break. The
  // control characters appear after parsing, and the check has to look at the parsed value.
  test::write_file(file(), "{\"curseforgeApiKey\":\"file\\r\\nX-Injected: 1\"}");
  auto r = load_app_config(home.config_dir());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->curseforge_api_key);
  // Line feed, carriage return, tab and DEL (0x7f) all sit where trimming alone wouldn't help or
  // isn't relied on: the whole value is dropped, not shortened.
  for (const char* bad : {"env\nX-Injected: 1", "env\rkey", "e\tnv", "env\x7f"}) {
    // Puts a usable key back, as the file still holds the refused one from the first part.
    test::write_file(file(), R"({"curseforgeApiKey":"file-key"})");
    ::setenv("QUARRYTIDE_CURSEFORGE_API_KEY", bad, 1);
    r = load_app_config(home.config_dir());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->curseforge_api_key, "file-key") << bad;
  }
}

TEST(MsClientId, NilGuidCountsAsNotConfigured) {
  // Braces around the id make no difference to the comparison. One digit other than zero, even the
  // last, is enough for the id to be in effect.
  struct Case {
    std::optional<std::string> id;
    bool in_effect;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"00000000-0000-0000-0000-000000000000", false},
      {"{00000000-0000-0000-0000-000000000000}", false},
      {"0a1b2c3d-0000-4000-8000-00000000beef", true},
      {"00000000-0000-0000-0000-000000000001", true},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.ms_client_id = c.id;
    EXPECT_EQ(ms_client_id_in_effect(config), c.in_effect) << c.id.value_or("(none)");
  }
}

}  // namespace
}  // namespace qt::state
