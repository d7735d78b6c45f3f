// Rule evaluation and library resolution, for the Windows values the version
// documents were written for and the Linux values we run with.
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "meta/rules.hpp"
#include "meta/version.hpp"

namespace qt::meta {
namespace {

// Feeds JSON literals through the real readers and checks which rule lists let a library in, and
// which files, URLs, checksums and class path flags come out. The helper here reads one rule list
// for the table test and unwraps the result unchecked, so its literals must parse. The Resolve
// fixture does the same for library lists: run parses them and hands the entries to
// resolve_libraries with the fixture's endpoint table, so a test that wants other servers must
// edit endpoints before it calls run. Results follow document order, and many checks index into
// them by position.
std::optional<std::vector<Rule>> rules(std::string_view text) { return *Rule::deserialize_vec_str(text); }

// A null or empty list allows. A list with entries refuses unless a rule matches, and a matching
// disallow after a matching allow takes the permission back: allow followed by disallow for
// windows gives false on Windows and true on Linux. OS names are compared with case, so "Windows"
// matches neither host. is_demo_user counts as false, so a rule that wants it true does not match.
// The last check passes no host and thus needs a Linux machine.
TEST(RulesAllow, Table) {
  struct Case {
    const char* rules;
    bool custom_resolution;
    bool windows;
    // GCC's GNU dialects predefine linux as a macro, so that plain name would not compile as a
    // field.
    bool on_linux;
  } cases[] = {
      {"null", false, true, true},
      {"[]", false, true, true},
      {R"([{"action":"allow"}])", false, true, true},
      {R"([{"action":"disallow"}])", false, false, false},
      {R"([{"action":"allow","os":{"name":"osx"}}])", false, false, false},
      {R"([{"action":"allow","os":{"name":"windows"}}])", false, true, false},
      {R"([{"action":"allow","os":{"name":"linux"}}])", false, false, true},
      {R"([{"action":"allow","os":{"name":"Windows"}}])", false, false, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])", false, false, true},
      {R"([{"action":"disallow","os":{"name":"osx"}},{"action":"allow"}])", false, true, true},
      {R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", false, true, true},
      {R"([{"action":"allow","os":{"version":"^10\\."}}])", false, true, true},
      {R"([{"action":"allow","os":{}}])", false, true, true},
      {R"([{"action":"allow","os":{"arch":"x86"}}])", false, false, false},
      {R"([{"action":"allow","os":{"arch":"x86_64"}}])", false, true, true},
      {R"([{"action":"allow","os":{"arch":"arm64"}}])", false, false, false},
      {R"([{"action":"allow","os":{"name":"windows","arch":"x86_64"}}])", false, true, false},
      {R"([{"action":"allow"},{"action":"disallow","os":{"arch":"x86"}}])", false, true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", true, true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":true}}])", false, false, false},
      {R"([{"action":"allow","features":{"has_custom_resolution":false}}])", false, true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":false}}])", true, false, false},
      {R"([{"action":"allow","features":{"is_demo_user":true}}])", true, false, false},
      {R"([{"action":"allow","features":{"is_demo_user":false}}])", false, true, true},
      {R"([{"action":"allow","features":{}}])", false, true, true},
      {R"([{"action":"allow","features":{"has_custom_resolution":true,"is_demo_user":false}}])", true, true, true},
  };
  for (const auto& c : cases) {
    auto r = rules(c.rules);
    EXPECT_EQ(rules_allow(r, c.custom_resolution, platform::kWindowsX64), c.windows) << c.rules;
    EXPECT_EQ(rules_allow(r, c.custom_resolution, platform::kLinuxX64), c.on_linux) << c.rules;
  }
  // The default is this machine's platform.
  EXPECT_TRUE(rules_allow(rules(R"([{"action":"allow","os":{"name":"linux"}}])"), false));
}

class Resolve : public ::testing::Test {
 protected:
  std::filesystem::path data{"/data"};
  std::filesystem::path libs = data / "meta" / "libraries";
  // Starts with the public servers. googletest builds a new fixture for each test, so an edit here
  // does not reach the next one.
  state::Endpoints endpoints;

  std::vector<ResolvedLibrary> run(std::string_view list, const platform::HostPlatform& host = platform::kWindowsX64,
                                   bool custom_resolution = false) {
    auto parsed = Library::deserialize_vec_str(list);
    // ASSERT macros need a void function, so this only records a failure. Lists passed in must be
    // valid library JSON, because the next line unwraps the result.
    EXPECT_TRUE(parsed) << parsed.error().display();
    return resolve_libraries(data, *parsed, custom_resolution, endpoints, host);
  }
  // Works on the path text alone, so no file has to exist; a path outside libs would show up with
  // leading ".." parts.
  std::vector<std::string> rel_paths(const std::vector<ResolvedLibrary>& r) {
    std::vector<std::string> out;
    for (const auto& e : r) out.push_back(e.path.lexically_relative(libs).generic_string());
    return out;
  }
};

// The key is group, artifact and classifier without the version, and the first entry wins: g:a:1
// pushes out g:a:2, while both classifier jars stay, even the Linux one on a Windows host. Rules
// come before the key, so the refused g:skip:1 does not block g:skip:2.
TEST_F(Resolve, DeduplicationByGroupArtifactAndClassifier) {
  auto r = run(R"([
    {"name":"g:a:1"},
    {"name":"g:a:2"},
    {"name":"g:a:1:natives-windows"},
    {"name":"g:a:1:natives-linux"},
    {"name":"g:skip:1","rules":[{"action":"allow","os":{"name":"osx"}}]},
    {"name":"g:skip:2"}
  ])");
  EXPECT_EQ(rel_paths(r), (std::vector<std::string>{"g/a/1/a-1.jar", "g/a/1/a-1-natives-windows.jar",
                                                    "g/a/1/a-1-natives-linux.jar", "g/skip/2/skip-2.jar"}));
  EXPECT_TRUE(r[0].on_classpath && !r[0].is_natives);
  // A natives classifier in the name itself marks the jar as natives but leaves it on the class
  // path, unlike a jar chosen through a natives map.
  EXPECT_TRUE(r[1].on_classpath && r[1].is_natives);
  EXPECT_EQ(r[0].url, "https://libraries.minecraft.net/g/a/1/a-1.jar");
  EXPECT_FALSE(r[0].sha1 || r[0].size);
}

// A jar from a natives map neither claims the name key nor is held back by it: the plain n:t:1
// survives after the mapped one, and the mapped n:t:2 survives after both. With no artifact
// listed, such an entry adds no main jar.
TEST_F(Resolve, NativesMapsTakeNoPartInDeduplication) {
  auto r = run(R"([
    {"name":"n:t:1","natives":{"windows":"natives-windows","linux":"natives-linux"}},
    {"name":"n:t:1"},
    {"name":"n:t:2","natives":{"windows":"natives-windows"}}
  ])");
  EXPECT_EQ(rel_paths(r), (std::vector<std::string>{"n/t/1/t-1-natives-windows.jar", "n/t/1/t-1.jar",
                                                    "n/t/2/t-2-natives-windows.jar"}));
  EXPECT_FALSE(r[0].on_classpath);
  EXPECT_TRUE(r[0].is_natives);
  EXPECT_EQ(r[0].url, "https://libraries.minecraft.net/n/t/1/t-1-natives-windows.jar");
  EXPECT_FALSE(r[0].sha1 || r[0].size);

  auto lin = run(R"([{"name":"n:t:1","natives":{"windows":"natives-windows","linux":"natives-linux"}}])", platform::kLinuxX64);
  EXPECT_EQ(rel_paths(lin), std::vector<std::string>{"n/t/1/t-1-natives-linux.jar"});
}

TEST_F(Resolve, NativesWithArtifactsAndArchPlaceholder) {
  // On the 64-bit host ${arch} becomes 64, so the first entry looks up natives-windows-64 and gets
  // nat64.jar; its artifact then follows as a main jar. An empty classifiers object falls back to
  // the repository layout built from the name. Where the map has no key for the host, a listed
  // artifact still counts as a main jar, and without one the entry yields nothing.
  auto r = run(R"([
    {"name":"org.lwjgl.lwjgl:lwjgl-platform:2.9.4","natives":{"windows":"natives-windows-${arch}"},
     "downloads":{"artifact":{"path":"main.jar","url":"https://m/main.jar","sha1":"m1","size":1},
                  "classifiers":{"natives-windows-64":{"path":"nat64.jar","url":" ","sha1":"n1","size":2},
                                 "natives-windows-32":{"path":"nat32.jar","url":"https://m/nat32.jar"}}},
     "url":"https://own/", "sha1":"libsha", "size":99},
    {"name":"x:natives-only:1","natives":{"windows":"natives-windows"},"downloads":{"classifiers":{}}},
    {"name":"x:no-host:1","natives":{"osx":"natives-osx"},"downloads":{"artifact":{"path":"nohost.jar","url":"https://m/nohost.jar"}}},
    {"name":"x:no-host-no-artifact:1","natives":{"osx":"natives-osx"}}
  ])");
  ASSERT_EQ(rel_paths(r), (std::vector<std::string>{"nat64.jar", "main.jar", "x/natives-only/1/natives-only-1-natives-windows.jar",
                                                    "nohost.jar"}));
  // A blank artifact URL for a natives jar falls back to the library's own base.
  EXPECT_EQ(r[0].url, "https://own/nat64.jar");
  // The classifier's own checksum and size win over the library's libsha and 99.
  EXPECT_EQ(r[0].sha1, "n1");
  EXPECT_EQ(r[0].size, 2u);
  EXPECT_EQ(r[1].url, "https://m/main.jar");
  EXPECT_EQ(r[1].sha1, "m1");
  EXPECT_TRUE(r[1].on_classpath);
  EXPECT_FALSE(r[1].is_natives);
  EXPECT_FALSE(r[2].on_classpath);
}

TEST_F(Resolve, UrlsShaAndSizeOfMainJars) {
  auto r = run(R"([
    {"name":"a:empty-url:1","downloads":{"artifact":{"path":"e.jar","url":""}},"sha1":"libsha","size":5},
    {"name":"a:blank-url:1","downloads":{"artifact":{"url":"\u2003"}}},
    {"name":"a:default:1"},
    {"name":"a:own:1","url":"https://maven.example/repo//"},
    {"name":"net.minecraftforge:forge:1.7.10","url":"http://files.minecraftforge.net/maven/"},
    {"name":"net.minecraftforge:other:1","url":"https://files.minecraftforge.net/maven/"},
    {"name":"a:zip:1@zip"},
    {"name":"a:zip:2:sources@tar.gz"}
  ])");
  ASSERT_EQ(r.size(), 8u);
  // For a main jar an empty artifact URL means no URL, with no fallback to a repository as for
  // natives jars. The missing checksum and size are still taken from the library entry.
  EXPECT_FALSE(r[0].url);
  EXPECT_EQ(r[0].sha1, "libsha");
  EXPECT_EQ(r[0].size, 5u);
  EXPECT_EQ(rel_paths({r[1]})[0], "a/blank-url/1/blank-url-1.jar");
  // The em space counts as blank, so the test for blankness goes beyond ASCII.
  EXPECT_FALSE(r[1].url);
  EXPECT_EQ(r[2].url, "https://libraries.minecraft.net/a/default/1/default-1.jar");
  // The doubled slash at the end of the base is reduced to one before the path is joined.
  EXPECT_EQ(r[3].url, "https://maven.example/repo/a/own/1/own-1.jar");
  // The old Forge address is swapped for the new repository, whose base has no maven folder,
  // whether the document says http or https.
  EXPECT_EQ(r[4].url, "https://maven.minecraftforge.net/net/minecraftforge/forge/1.7.10/forge-1.7.10.jar");
  EXPECT_EQ(r[5].url, "https://maven.minecraftforge.net/net/minecraftforge/other/1/other-1.jar");
  EXPECT_EQ(rel_paths({r[6]})[0], "a/zip/1/zip-1.zip");
  EXPECT_EQ(rel_paths({r[7]})[0], "a/zip/2/zip-2-sources.tar.gz");
  EXPECT_EQ(r[7].url, "https://libraries.minecraft.net/a/zip/2/zip-2-sources.tar.gz");

  // The natives jar of an old Forge base keeps that base (fetched over https).
  auto n = run(R"([{"name":"f:n:1","url":"http://files.minecraftforge.net/maven/","natives":{"windows":"natives-windows"}}])");
  EXPECT_EQ(n[0].url, "https://files.minecraftforge.net/maven/f/n/1/n-1-natives-windows.jar");

  // The endpoint table decides the default and the Forge repository.
  endpoints.mojang_libraries = "http://127.0.0.1:1/libs";
  endpoints.forge_maven = "http://127.0.0.1:2/forge";
  auto mocked = run(R"([{"name":"a:b:1"},{"name":"c:d:1","url":"http://files.minecraftforge.net/maven"}])");
  EXPECT_EQ(mocked[0].url, "http://127.0.0.1:1/libs/a/b/1/b-1.jar");
  EXPECT_EQ(mocked[1].url, "http://127.0.0.1:2/forge/c/d/1/d-1.jar");
}

// Plain-http URLs of documents are fetched over https, except where the
// endpoint table names a loopback stand-in of the same origin.
TEST_F(Resolve, PlainHttpUrlsAreUpgradedOutsideLoopbackStandIns) {
  // Resolved twice below, first with the default table and then with a loopback entry, so a
  // changed URL can only come from the table.
  const char* list = R"([
    {"name":"a:art:1","downloads":{"artifact":{"path":"art.jar","url":"http://cdn.example/art.jar"}}},
    {"name":"a:own:1","url":"http://repo.example/m2/"},
    {"name":"a:nat:1","url":"http://repo.example/m2/","natives":{"windows":"natives-windows"},
     "downloads":{"classifiers":{"natives-windows":{"path":"nat.jar","url":"http://cdn.example/nat.jar"}}}},
    {"name":"a:natown:1","url":"http://repo.example/m2/","natives":{"windows":"natives-windows"}},
    {"name":"a:loop:1","url":"http://127.0.0.1:4100/m2"},
    {"name":"a:loopart:1","downloads":{"artifact":{"path":"la.jar","url":"http://127.0.0.1:4100/la.jar"}}},
    {"name":"a:forge:1","url":"http://files.minecraftforge.net/maven/"}
  ])";
  auto r = run(list);
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0].url, "https://cdn.example/art.jar");
  EXPECT_EQ(r[1].url, "https://repo.example/m2/a/own/1/own-1.jar");
  EXPECT_EQ(r[2].url, "https://cdn.example/nat.jar");
  EXPECT_EQ(r[3].url, "https://repo.example/m2/a/natown/1/natown-1-natives-windows.jar");
  // A loopback address alone does not keep http; under the default table it is upgraded like the
  // rest.
  EXPECT_EQ(r[4].url, "https://127.0.0.1:4100/m2/a/loop/1/loop-1.jar");
  EXPECT_EQ(r[5].url, "https://127.0.0.1:4100/la.jar");
  EXPECT_EQ(r[6].url, "https://maven.minecraftforge.net/a/forge/1/forge-1.jar");

  // A stand-in named in the table keeps its plain URLs; others are still upgraded.
  endpoints.fabric_maven = "http://127.0.0.1:4100";
  // The table entry has no path, yet it covers both the m2 folder and la.jar, because the origin
  // is what has to agree.
  auto loop = run(list);
  EXPECT_EQ(loop[0].url, "https://cdn.example/art.jar");
  EXPECT_EQ(loop[4].url, "http://127.0.0.1:4100/m2/a/loop/1/loop-1.jar");
  EXPECT_EQ(loop[5].url, "http://127.0.0.1:4100/la.jar");
}

// The retired file server is the one the table names as forgeFiles.
TEST(RetiredForgeUrl, FollowsTheForgeFilesEntry) {
  state::Endpoints e;
  // Host and maven folder are replaced as one prefix and the rest is kept: here just the slash
  // remains, and without one at the end none is added.
  EXPECT_EQ(move_retired_forge_url("http://files.minecraftforge.net/maven/", e), "https://maven.minecraftforge.net/");
  EXPECT_EQ(move_retired_forge_url("https://files.minecraftforge.net/maven/", e), "https://maven.minecraftforge.net/");
  EXPECT_EQ(move_retired_forge_url("https://files.minecraftforge.net/maven", e), "https://maven.minecraftforge.net");
  EXPECT_EQ(move_retired_forge_url("https://maven.example/maven/", e), "https://maven.example/maven/");
  EXPECT_EQ(move_retired_forge_url("", e), "");

  // Only the origin of this entry counts: its files path plays no part, and the folder looked for
  // is still maven. An https spelling of the http entry matches too.
  e.forge_files = "http://127.0.0.1:4100/files";
  e.forge_maven = "http://127.0.0.1:4200";
  EXPECT_EQ(move_retired_forge_url("http://127.0.0.1:4100/maven/net/x.jar", e), "http://127.0.0.1:4200/net/x.jar");
  EXPECT_EQ(move_retired_forge_url("https://127.0.0.1:4100/maven/", e), "http://127.0.0.1:4200/");
  // The public host is no longer the retired one.
  EXPECT_EQ(move_retired_forge_url("http://files.minecraftforge.net/maven/", e), "http://files.minecraftforge.net/maven/");
}

TEST_F(Resolve, InvalidNamesAndPathsThatLeaveTheStore) {
  // Each of the first nine entries is dropped without stopping the rest. Names need three parts,
  // and neither they nor an artifact path or natives classifier may lead out of the store. Linux
  // takes a backslash as an ordinary character and C: as a plain folder name, so its own path
  // rules would not refuse those two.
  auto r = run(R"([
    {"name":"noColon"},
    {"name":"two:parts"},
    {"name":"g:..:1"},
    {"name":"g:a:1","downloads":{"artifact":{"path":"../../../etc/passwd","url":"https://x/y"}}},
    {"name":"g:b:1","downloads":{"artifact":{"path":"/etc/passwd","url":"https://x/y"}}},
    {"name":"g:c:1","downloads":{"artifact":{"path":"C:/Windows/x.jar","url":"https://x/y"}}},
    {"name":"g:d:1","downloads":{"artifact":{"path":"a\\..\\..\\x.jar","url":"https://x/y"}}},
    {"name":"g:e:1","natives":{"windows":"../../../up"}},
    {"name":"bad","natives":{"windows":"natives-windows"}},
    {"name":"g:ok:1"}
  ])");
  EXPECT_EQ(rel_paths(r), std::vector<std::string>{"g/ok/1/ok-1.jar"});
  for (const auto& e : r) {
    EXPECT_TRUE(core::paths::is_within(libs, e.path));
  }
}

// Names and paths from documents go into library URLs one encoded segment
// per component: a "?", "#", "%" or blank can't start a query or fragment
// or be read as an escape, and the request stays at the file's place.
TEST_F(Resolve, PathComponentsAreEncodedInUrls) {
  auto r = run(R"([
    {"name":"net.fabricmc:sponge-mixin:0.15.3+mixin.0.8.7","url":"https://maven.fabricmc.net/"},
    {"name":"g:a?x=:1"},
    {"name":"g:a:1 #x"},
    {"name":"g:n:1","natives":{"windows":"natives?w"}},
    {"name":"g:p:1","natives":{"windows":"natives-windows"},"url":"https://own/",
     "downloads":{"classifiers":{"natives-windows":{"path":"p/%2e%2e/x#.jar"}}}}
  ])");
  // Files on disk keep the raw characters; only the URLs checked below are encoded. The folder
  // %2e%2e is an ordinary name here, not a step to the parent.
  ASSERT_EQ(rel_paths(r), (std::vector<std::string>{"net/fabricmc/sponge-mixin/0.15.3+mixin.0.8.7/sponge-mixin-0.15.3+mixin.0.8.7.jar",
                                                    "g/a?x=/1/a?x=-1.jar", "g/a/1 #x/a-1 #x.jar", "g/n/1/n-1-natives?w.jar",
                                                    "p/%2e%2e/x#.jar"}));
  EXPECT_EQ(r[0].url, "https://maven.fabricmc.net/net/fabricmc/sponge-mixin/0.15.3%2Bmixin.0.8.7/sponge-mixin-0.15.3%2Bmixin.0.8.7.jar");
  EXPECT_EQ(r[1].url, "https://libraries.minecraft.net/g/a%3Fx%3D/1/a%3Fx%3D-1.jar");
  EXPECT_EQ(r[2].url, "https://libraries.minecraft.net/g/a/1%20%23x/a-1%20%23x.jar");
  EXPECT_EQ(r[3].url, "https://libraries.minecraft.net/g/n/1/n-1-natives%3Fw.jar");
  // The percent sign is itself encoded, so %2e becomes %252e and decodes once to the literal text,
  // not to a dot.
  EXPECT_EQ(r[4].url, "https://own/p/%252e%252e/x%23.jar");
}

TEST_F(Resolve, OneFileIsFetchedOnce) {
  // A library listed plainly and again with a natives map (as real documents do).
  auto r = run(R"([
    {"name":"com.mojang:text2speech:1.10.3","downloads":{"artifact":{"path":"t/t.jar","url":"https://l/t.jar","sha1":"a","size":1}}},
    {"name":"com.mojang:text2speech:1.10.3","natives":{"windows":"natives-windows"},
     "downloads":{"artifact":{"path":"t/t.jar","url":"https://l/t.jar","sha1":"a","size":1},
                  "classifiers":{"natives-windows":{"path":"t/t-nw.jar","url":"https://l/t-nw.jar"}}}},
    {"name":"x:y:1","downloads":{"artifact":{"path":"same.jar","url":""}}},
    {"name":"x:z:1","downloads":{"artifact":{"path":"same.jar","url":"https://l/same.jar","sha1":"s"}}},
    {"name":"x:w:1:natives-windows","downloads":{"artifact":{"path":"t/t-nw.jar","url":"https://l/t-nw.jar"}}}
  ])");
  // Five entries become three files because this merge goes by path, not by name: x:y and x:z
  // differ in name but both point to same.jar. A file stays at the place of its first mention.
  EXPECT_EQ(rel_paths(r), (std::vector<std::string>{"t/t.jar", "t/t-nw.jar", "same.jar"}));
  EXPECT_TRUE(r[0].on_classpath);
  EXPECT_FALSE(r[0].is_natives);
  // The natives jar also named as a class path entry keeps both roles.
  EXPECT_TRUE(r[1].is_natives && r[1].on_classpath);
  // The first entry had no URL; the later one for the same file gives it.
  EXPECT_EQ(r[2].url, "https://l/same.jar");
  EXPECT_EQ(r[2].sha1, "s");
}

}  // namespace
}  // namespace qt::meta
