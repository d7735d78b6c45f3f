// The game's command line from real version documents, placeholders, rules,
// extra JVM arguments and the join arguments.
#include <gtest/gtest.h>

#include <algorithm>

#include "build_settings.hpp"
#include "launch/args.hpp"
#include "meta/rules.hpp"
#include "meta/version.hpp"
#include "support/temp_home.hpp"

namespace qt::launch {
namespace {

using launch::LaunchCommand;
using launch::PlaceholderMap;

// A document that does not parse ends the test with the parser's own message. Dereferencing the
// failed result would hide the reason.
meta::VersionJson fixture_version(const std::string& name) {
  auto text = test::read_file(test::fixtures_dir() / "mojang/versions" / name);
  auto v = meta::VersionJson::deserialize_str(text);
  if (!v) throw std::runtime_error(v.error().display());
  return *v;
}

meta::Argument plain(std::string s) { return meta::Argument{std::move(s)}; }
// Builds an argument guarded by a single rule that asks for the named feature to be true. The
// value is one string or a list, and a list stands for several arguments under the same rule.
meta::Argument feature(std::string name, meta::ArgValue value) {
  meta::Rule r;
  r.features = std::map<std::string, bool>{{std::move(name), true}};
  return meta::Argument{meta::ConditionalArgument{{r}, std::move(value)}};
}

// The inputs of one command line. Each build reads the members as they are at that moment, so a
// test can change a field and build again to compare.
struct Fixture {
  std::filesystem::path data = "/data dir/app";  // a blank inside, as user folders may have
  state::Instance instance;
  state::Account account;
  state::Endpoints endpoints;
  Fixture() {
    instance.id = "0f3c";
    account.uuid = "1234abcd";
    account.username = "Steve";
  }
  // Without a host the values are those of the machine running the test. Passing another one gives
  // that platform's rules and separators without running on it.
  LaunchCommand build(const meta::VersionJson& v, std::optional<std::string> join = std::nullopt,
                      const platform::HostPlatform& host = platform::host()) {
    return launch::build_launch_command({data, v, instance, account, "tok-SECRET", std::move(join), endpoints}, host);
  }
};

// Gives v.size() when the text is absent, so a comparison with size() asserts absence. Adding to
// the result is valid where the entry is known to exist.
size_t index_of(const std::vector<std::string>& v, std::string_view s) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

TEST(LaunchPlaceholders, SubstitutionRules) {
  // An unknown name and an unclosed "${" stay in the text exactly as written, so neither is an
  // error nor turns into an empty string.
  PlaceholderMap map{{"a", "1"}, {"b", "${a}"}, {"name", "x y"}};
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain $ {braces}", "plain $ {braces}"},
      {"${name}-${name}", "x y-x y"},
      {"${missing} ${a}", "${missing} 1"},
      {"${", "${"},
      {"${a", "${a"},
      {"${b}", "${a}"},  // values inserted by a later entry are not scanned again for earlier ones
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(launch::substitute_placeholders(c.in, map), c.out) << c.in;
}

TEST(LaunchPlaceholders, ListsAreEvaluatedAgainstRulesAndResolution) {
  PlaceholderMap map{{"w", "800"}};
  // The guarded list sits between two plain arguments, so the expected results also show that it
  // expands in place and keeps the order.
  std::vector<meta::Argument> args{
      plain("--x"), feature("has_custom_resolution", meta::ArgValue{std::vector<std::string>{"--width", "${w}"}}),
      feature("is_demo_user", meta::ArgValue{std::string("--demo")}), plain("${w}")};
  // The flag satisfies has_custom_resolution, so its list becomes two arguments and "${w}" inside
  // it turns into 800. It has no effect on is_demo_user, so "--demo" stays out of both results.
  EXPECT_EQ(launch::eval_launch_arguments(args, true, map), (std::vector<std::string>{"--x", "--width", "800", "800"}));
  EXPECT_EQ(launch::eval_launch_arguments(args, false, map), (std::vector<std::string>{"--x", "800"}));
  EXPECT_TRUE(launch::eval_launch_arguments({}, true, map).empty());
  // The order is JVM arguments, main class, game arguments. Java takes what follows the main class
  // as the program's own arguments, so a JVM option placed there would have no effect.
  EXPECT_EQ((LaunchCommand{{}, "Main", {}}.to_args()), std::vector<std::string>{"Main"});
  EXPECT_EQ((LaunchCommand{{"-a"}, "M", {"g", "h"}}.to_args()), (std::vector<std::string>{"-a", "M", "g", "h"}));
}

TEST(GameCommandLine, ModernVersionOnThisHost) {
  Fixture f;
  f.instance.memory_min_mb = 1024;
  f.instance.memory_max_mb = 2048;
  // Blanks outside quotes separate arguments and a run of them adds no empty one. Quotes keep
  // blanks together and may open in the middle of a word: -Dx="a b" becomes one argument, -Dx=a b,
  // and -D"q"r becomes -Dqr.
  f.instance.jvm_args = "  -Dx=\"a b\"  ${natives_directory} -D\"q\"r ";
  auto v = fixture_version("1.21.11.json");
  auto cmd = f.build(v);
  const auto& jvm = cmd.jvm_args;
  // Stops here when the list is short, because the fixed indexes up to 9 below would read past its
  // end.
  ASSERT_GE(jvm.size(), 10u);
  EXPECT_EQ(jvm[0], "-Xms1024M");
  EXPECT_EQ(jvm[1], "-Xmx2048M");
  // Linux: neither the osx, the windows nor the x86 entries apply; no default six.
  EXPECT_EQ(jvm[2], "-Djava.library.path=/data dir/app/meta/natives/1.21.11");
  EXPECT_EQ(index_of(jvm, "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"), jvm.size());
  EXPECT_EQ(index_of(jvm, "-Xss1M"), jvm.size());
  EXPECT_EQ(index_of(jvm, "-Dminecraft.launcher.brand=QUARRYTIDE"), 6u);
  EXPECT_EQ(index_of(jvm, std::string("-Dminecraft.launcher.version=") + build::kVersion), 7u);
  ASSERT_EQ(jvm[8], "-cp");
  // The class path: class-path libraries in resolve order, the client jar alone at the end.
  std::string expect_cp;
  // The expected path comes from the same resolver the launch code is compared with, so this
  // checks the filter, the order and the separator, not how a library's path is resolved.
  for (const auto& lib : meta::resolve_libraries(f.data, v.libraries, false, f.endpoints))
    if (lib.on_classpath) expect_cp += lib.path.string() + ":";
  // Appended without a separator after it, since an empty class path entry means the current
  // directory to Java.
  expect_cp += "/data dir/app/meta/versions/1.21.11/1.21.11.jar";
  EXPECT_EQ(jvm[9], expect_cp);
  // No log configuration file on disk: no log argument. The extra arguments
  // follow unsubstituted, quotes gone.
  EXPECT_EQ(std::vector<std::string>(jvm.begin() + 10, jvm.end()),
            (std::vector<std::string>{"-Dx=a b", "${natives_directory}", "-Dqr"}));
  EXPECT_EQ(cmd.main_class, "net.minecraft.client.main.Main");
  // The empty values after --clientId and --xuid remain as arguments of their own. Dropping one
  // would make the next option be read as its value.
  EXPECT_EQ(cmd.game_args,
            (std::vector<std::string>{"--username", "Steve", "--version", "1.21.11", "--gameDir",
                                      "/data dir/app/instances/0f3c/minecraft", "--assetsDir", "/data dir/app/meta/assets",
                                      "--assetIndex", "29", "--uuid", "1234abcd", "--accessToken", "tok-SECRET",
                                      "--clientId", "", "--xuid", "", "--versionType", "release"}));
}

TEST(GameCommandLine, WindowsValuesOfTheSameVersion) {
  Fixture f;
  auto cmd = f.build(fixture_version("1.21.11.json"), std::nullopt, platform::kWindowsX64);
  // The Windows rule of the document now applies, so this entry takes index 2, where the Linux
  // build has the library path.
  EXPECT_EQ(cmd.jvm_args[2], "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
  auto cp = cmd.jvm_args[index_of(cmd.jvm_args, "-cp") + 1];
  EXPECT_NE(cp.find(';'), std::string::npos);
  // The fixture's folder has no drive letter, so a colon here could only be a wrong separator.
  EXPECT_EQ(cp.find(':'), std::string::npos);
  EXPECT_TRUE(cp.ends_with("/meta/versions/1.21.11/1.21.11.jar"));
}

TEST(GameCommandLine, LogConfigurationOnlyWhenItsFileExists) {
  test::TempHome home;
  Fixture f;
  // This test needs a folder it can write to, because the builder looks for the file on disk.
  f.data = home.data_dir();
  auto v = fixture_version("1.21.11.json");
  auto file = f.data / "meta/assets/log_configs/client-1.21.2.xml";
  auto arg = "-Dlog4j.configurationFile=" + file.string();
  EXPECT_EQ(index_of(f.build(v).jvm_args, arg), f.build(v).jvm_args.size());
  test::write_file(file, "<Configuration/>");
  auto jvm = f.build(v).jvm_args;
  // The class path itself is at "-cp" plus 1, so the log argument comes directly after it.
  EXPECT_EQ(index_of(jvm, arg), index_of(jvm, "-cp") + 2);
  // A file name from the document that would leave the folder is never used.
  v.logging->client->file.id = "../../escape.xml";
  test::write_file(f.data / "meta/assets/escape.xml", "x");
  for (const auto& a : f.build(v).jvm_args) EXPECT_FALSE(a.starts_with("-Dlog4j")) << a;
}

TEST(GameCommandLine, LegacyVersionResolutionDemoAndJoin) {
  Fixture f;
  f.instance.width = 1280;
  f.instance.height = 720;
  f.account.demo = true;
  auto v = fixture_version("1.12.2.json");
  auto cmd = f.build(v, "  play.example.org:25566 ");
  // This entry is present on any host, unlike in the modern document where a Windows rule guards
  // it. Indexes 2 to 7 hold the six default JVM arguments.
  EXPECT_EQ(cmd.jvm_args[2], "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump");
  EXPECT_EQ(cmd.jvm_args[3], "-Djava.library.path=/data dir/app/meta/natives/1.12.2");
  EXPECT_EQ(cmd.jvm_args[4], "-Dminecraft.launcher.brand=QUARRYTIDE");
  EXPECT_EQ(cmd.jvm_args[5], std::string("-Dminecraft.launcher.version=") + build::kVersion);
  EXPECT_EQ(cmd.jvm_args[6], "-cp");
  EXPECT_EQ(cmd.jvm_args[7].find("natives-"), std::string::npos);  // natives jars are unpacked, not on the class path
  // The document's own arguments come first, then the window size, the demo flag and the server.
  // The blanks around the join text are gone and its port is split off.
  std::vector<std::string> expected{"--username", "Steve", "--version", "1.12.2", "--gameDir",
                                    "/data dir/app/instances/0f3c/minecraft", "--assetsDir", "/data dir/app/meta/assets",
                                    "--assetIndex", "1.12", "--uuid", "1234abcd", "--accessToken", "tok-SECRET",
                                    "--userType", "msa", "--versionType", "release", "--width", "1280", "--height", "720",
                                    "--demo", "--server", "play.example.org", "--port", "25566"};
  EXPECT_EQ(cmd.game_args, expected);
  EXPECT_EQ(cmd.main_class, "net.minecraft.client.main.Main");

  // Only one of the two sizes: no window arguments, defaults in the placeholders.
  f.instance.height.reset();
  f.account.demo = false;
  cmd = f.build(v);
  EXPECT_EQ(index_of(cmd.game_args, "--width"), cmd.game_args.size());
}

TEST(GameCommandLine, DefaultsForSparseDocuments) {
  Fixture f;
  // Apart from the id and the game arguments nothing is set, so the values below come from
  // fallbacks or from the fixture.
  meta::VersionJson v;
  v.id = "bare";
  v.arguments = meta::Arguments{{plain("${assets_index_name}"), plain("${version_type}"), plain("${resolution_width}x${resolution_height}"),
                                 plain("${auth_session}"), plain("${user_properties}"), plain("${classpath_separator}"),
                                 plain("${library_directory}"), plain("${game_assets}"), plain("${unknown}")},
                                {}};
  auto cmd = f.build(v);
  EXPECT_EQ(cmd.main_class, "net.minecraft.client.main.Main");
  // Each placeholder is its own argument, so results match by position. The missing asset index
  // becomes "legacy", the missing type "release" and the missing size 854x480, while
  // ${auth_session} carries the same token as --accessToken.
  EXPECT_EQ(cmd.game_args, (std::vector<std::string>{"legacy", "release", "854x480", "tok-SECRET", "{}", ":",
                                                     "/data dir/app/meta/libraries", "/data dir/app/meta/assets",
                                                     "${unknown}"}));
  // An empty jvm list gets the six defaults; the class path is the client jar alone.
  ASSERT_EQ(cmd.jvm_args.size(), 8u);
  EXPECT_EQ(cmd.jvm_args[7], "/data dir/app/meta/versions/bare/bare.jar");
  v.assets = "pre-1.6";
  EXPECT_EQ(f.build(v).game_args[0], "pre-1.6");
}

TEST(JoinServer, HostPortAndQuickPlay) {
  // It has no arguments that mention quick play, so the address goes out as --server and --port.
  meta::VersionJson legacy;
  struct Case {
    const char* join;
    std::vector<std::string> args;
  } cases[] = {
      {"example.org", {"--server", "example.org", "--port", "25565"}},
      {"example.org:25566", {"--server", "example.org", "--port", "25566"}},
      {"example.org:+0080", {"--server", "example.org", "--port", "+0080"}},
      {"example.org:65536", {"--server", "example.org:65536", "--port", "25565"}},
      {"example.org:abc", {"--server", "example.org:abc", "--port", "25565"}},
      {"example.org:", {"--server", "example.org:", "--port", "25565"}},
      {"[::1]:25570", {"--server", "[::1]", "--port", "25570"}},
      {"\xE2\x80\x83 a:1 \t", {"--server", "a", "--port", "1"}},
      {"   ", {}},
      {"", {}},
  };
  // The port is what follows the last colon, if it fits 16 bits: "[::1]:25570" splits after the
  // bracket. With 65536, letters or nothing there, the whole text is the host and the port is
  // 25565. A valid port is passed as typed, so +0080 keeps its sign and zeros. Trimming also
  // removes the wide Unicode blank, and blank text gives no arguments.
  for (const auto& c : cases) EXPECT_EQ(launch::join_server_args(legacy, c.join), c.args) << c.join;

  // A version that knows quick play, even under a rule that never applies.
  meta::VersionJson modern;
  modern.arguments = meta::Arguments{
      {feature("is_quick_play_multiplayer", meta::ArgValue{std::vector<std::string>{"--quickPlayMultiplayer", "x"}})}, {}};
  // Quick play takes the address as one argument, trimmed but with its port still attached.
  EXPECT_EQ(launch::join_server_args(modern, " host:25565 "),
            (std::vector<std::string>{"--quickPlayMultiplayer", "host:25565"}));
  Fixture f;
  auto cmd = f.build(fixture_version("1.21.11.json"), "mc.example.net");
  // The join arguments are the last two, after those from the document.
  EXPECT_EQ(std::vector<std::string>(cmd.game_args.end() - 2, cmd.game_args.end()),
            (std::vector<std::string>{"--quickPlayMultiplayer", "mc.example.net"}));
}

}  // namespace
}  // namespace qt::launch
