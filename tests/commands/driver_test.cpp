// Start-up and the dispatcher, through the headless driver on fresh folders.
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "support/driver_process.hpp"
#include "support/temp_home.hpp"

namespace qt::commands {
namespace {

TEST(Driver, FirstStartAndAppInfo) {
  test::TempHome home;
  test::DriverProcess d(home.env());
  auto info = d.call("app_info");
  ASSERT_TRUE(info.ok) << info.raw;
  auto cfg = (home.config_dir() / "config.json").string();
  // Compared as raw text, so key order and spacing count too, and the first call is expected to
  // carry id 1. The path is pasted in unescaped, which works as long as it holds no character JSON
  // would escape.
  EXPECT_EQ(info.raw, R"({"id":1,"ok":{"version":")" + std::string(build::kVersion) + R"(","configPath":")" + cfg +
                          R"(","msClientIdConfigured":false,"curseforgeConfigured":false,"apiUrl":null}})");
  EXPECT_EQ(d.finish(), 0);
  // Pins the exact size of the config file present after a first start, so an added or reformatted
  // default shows up here.
  EXPECT_EQ(test::read_file(home.config_dir() / "config.json").size(), 65u);
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "quarrytide.db"));
  // Logs go to stderr and the log file, never to the protocol stream.
  for (const auto& l : d.lines()) EXPECT_EQ(l.rfind("{", 0), 0u) << l;
}

TEST(Driver, EnvironmentOverridesReachAppInfo) {
  test::TempHome home;
  auto env = home.env();
  // The blanks around the key do not keep it from counting as configured.
  env.push_back("QUARRYTIDE_CURSEFORGE_API_KEY=  secret-key  ");
  env.push_back("QUARRYTIDE_API_URL=https://service.example/");
  env.push_back("QUARRYTIDE_MS_CLIENT_ID=0a1b2c3d-0000-4000-8000-00000000beef");
  test::DriverProcess d(env);
  auto info = d.call("app_info");
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.value["msClientIdConfigured"], true);
  EXPECT_EQ(info.value["curseforgeConfigured"], true);
  // The trailing slash given in the environment is gone from the reply.
  EXPECT_EQ(info.value["apiUrl"], "https://service.example");
  // The driver has to end before stderr is searched, so that lines logged during shutdown are
  // covered as well.
  d.finish();
  EXPECT_EQ(d.stderr_text().find("secret-key"), std::string::npos);
}

TEST(Driver, InvalidConfigStopsStartWithoutDatabase) {
  // In order: an empty file, a byte order mark before a valid object, a repeated key, text after
  // the object, and a number for `msClientId`. The last is well-formed JSON, yet it is reported
  // with the same sentence as the others.
  for (const char* doc : {"", "\xEF\xBB\xBF{}", R"({"apiUrl":"a","apiUrl":"a"})", R"({} x)", R"({"msClientId":1})"}) {
    test::TempHome home;
    test::write_file(home.config_dir() / "config.json", doc);
    test::DriverProcess d(home.env());
    EXPECT_EQ(d.finish(), 101) << doc;
    // The one line on stdout is the `fatal` object; no request was sent, so no answer can be among
    // the lines.
    ASSERT_EQ(d.lines().size(), 1u);
    auto line = nlohmann::json::parse(d.lines()[0]);
    EXPECT_NE(line["fatal"].get<std::string>().find(" ist kein gültiges JSON: "), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "quarrytide.db"));
    // A refused file stays byte for byte as it was and is not replaced by defaults.
    EXPECT_EQ(test::read_file(home.config_dir() / "config.json"), doc);
  }
}

TEST(Driver, UnknownCommandsAndArgumentErrors) {
  test::TempHome home;
  test::DriverProcess d(home.env());
  // Names match exactly: neither a capital letter nor a trailing blank is forgiven, and the error
  // repeats the name as sent.
  for (const char* name : {"App_info", "app_info ", "nope"}) {
    auto a = d.call(name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, std::string("Command ") + name + " not found");
  }
  // Extra keys are ignored.
  EXPECT_TRUE(d.call("app_info", {{"extra", 1}}).ok);
  EXPECT_EQ(d.finish(), 0);
}

// `depth` arrays around each other, as text.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Driver, ArgumentsNestedTooDeepAreRefusedAndTheDriverGoesOn) {
  test::TempHome home;
  test::DriverProcess d(home.env());
  // Extra keys are otherwise ignored by app_info, but the depth limit covers them too, and the
  // error names the key.
  d.send_line(R"({"id":900,"cmd":"app_info","args":{"deep":)" + nested(100000) + "}}");
  EXPECT_EQ(d.wait_answer(900).raw,
            R"({"id":900,"err":"invalid args `deep` for command `app_info`: recursion limit exceeded"})");
  EXPECT_TRUE(d.call("app_info").ok);

  // The limit itself, for an argument that takes any JSON: 128 levels are written as sent, 129 are refused.
  auto dir = home.data_dir() / "instances/no-such-instance/minecraft/.quarrytide";
  auto at_limit = nlohmann::json::parse(nested(128));
  // No instance of this id was created; the command writes into the folder of that name all the
  // same.
  auto w = d.call("game_friends_write", {{"instanceId", "no-such-instance"}, {"friends", at_limit}});
  ASSERT_TRUE(w.ok) << w.raw;
  // Only the start of the file is compared, because further keys follow `friends`.
  EXPECT_TRUE(test::read_file(dir / "friends.json").starts_with(R"({"friends":)" + nested(128) + ",")) << w.raw;
  auto over = nlohmann::json::parse(nested(129));
  EXPECT_EQ(d.call("game_friends_write", {{"instanceId", "no-such-instance"}, {"friends", over}}).value,
            "invalid args `friends` for command `game_friends_write`: recursion limit exceeded");
  // The refused call left the earlier file in place: it still holds 128 levels, not 129 or a part
  // of them.
  EXPECT_TRUE(test::read_file(dir / "friends.json").starts_with(R"({"friends":)" + nested(128) + ","));
  EXPECT_EQ(d.finish(), 0);
}

TEST(Driver, LinesThatAreNoRequestAreAnsweredAndTheDriverGoesOn) {
  test::TempHome home;
  test::DriverProcess d(home.env());
  // An `id` that is a number or string comes back even when `cmd` is wrong, as with 901 and "x".
  // Any other type of id is answered with null, and so is a line that does not parse, even if an
  // id can be read in it, as with 903.
  struct Case {
    std::string line;
    std::string answer;  // exact, or the start of it when it ends in "…"
  } cases[] = {
      {"[1]", R"({"id":null,"err":"bad request: not a request object"})"},
      {"42", R"({"id":null,"err":"bad request: not a request object"})"},
      {"\"app_info\"", R"({"id":null,"err":"bad request: not a request object"})"},
      {nested(100000), R"({"id":null,"err":"bad request: not a request object"})"},
      {R"({"cmd":5})", R"({"id":null,"err":"bad request: `cmd` must be a string"})"},
      {R"({"id":901})", R"({"id":901,"err":"bad request: `cmd` must be a string"})"},
      {R"({"id":"x","cmd":null,"args":{}})", R"({"id":"x","err":"bad request: `cmd` must be a string"})"},
      {R"({"id":902,"cmd":)" + nested(100000) + "}", R"({"id":902,"err":"bad request: `cmd` must be a string"})"},
      {R"({"id":{"x":1},"cmd":"app_info"})", R"({"id":null,"err":"bad request: `id` must be a number or a string"})"},
      {R"({"id":)" + nested(100000) + R"(,"cmd":"app_info"})",
       R"({"id":null,"err":"bad request: `id` must be a number or a string"})"},
      {R"({"id":true,"cmd":"app_info"})", R"({"id":null,"err":"bad request: `id` must be a number or a string"})"},
      // Not JSON at all: the parser's text.
      {"app_info",
       R"({"id":null,"err":"bad request: [json.exception.parse_error.101] parse error at line 1, column 1: …)"},
      {R"({"id":903,"cmd":"app_info")", R"({"id":null,"err":"bad request: [json.exception.parse_error.101] …)"},
      {std::string(100000, '['), R"({"id":null,"err":"bad request: [json.exception.parse_error.101] …)"},
  };
  for (const auto& c : cases) {
    // Remembers where this line's answer must land. With before = 2, the answer is lines()[2],
    // that of the app_info call after it is lines()[3], and the size ends at 4.
    size_t before = d.lines().size();
    d.send_line(c.line);
    // The call proves the driver still runs and also serves as a fence: once its answer is here,
    // the answer to the line before it must be here too.
    ASSERT_TRUE(d.call("app_info").ok) << c.line.substr(0, 80);
    // Exactly one answer for the line, before the next request's.
    ASSERT_EQ(d.lines().size(), before + 2) << c.line.substr(0, 80);
    const std::string& got = d.lines()[before];
    // The ellipsis takes several bytes in UTF-8, so the cut uses its size() instead of 1.
    if (c.answer.ends_with("…"))
      EXPECT_TRUE(got.starts_with(c.answer.substr(0, c.answer.size() - std::string("…").size()))) << got;
    else
      EXPECT_EQ(got, c.answer) << c.line.substr(0, 80);
  }
  // A request without an id is still run and answered.
  d.send_line(R"({"cmd":"app_info"})");
  // Sent only to wait for the request before it, whose answer is therefore the last but one line.
  ASSERT_TRUE(d.call("app_info").ok);
  EXPECT_TRUE(d.lines()[d.lines().size() - 2].starts_with(R"({"id":null,"ok":{"version":)"));
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::commands
