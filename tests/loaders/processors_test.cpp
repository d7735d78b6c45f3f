/*
 * Drives run_forge_processors and its helpers for coordinates, argument templates and work folder
 * names against a throwaway home. A test builds an install profile as JSON, passes it through the
 * fixture's run(), then compares the returned status with what is left behind: the log the test
 * processor appends to, the progress events caught by the sink, and the files on disk. Processors
 * are started as real child processes, so argument passing, exit codes and both output streams are
 * covered too. Several runs inside one test share the home, so they add to the same log and see
 * the files of earlier runs, while another test gets a fresh fixture.
 */
#include "loaders/processors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/hash.hpp"
#include "core/strings.hpp"
#include "support/install_support.hpp"
#include "support/mirror.hpp"
#include "support/standin.hpp"

namespace qt::loaders {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::ArchiveItem;

// Resolves to net/quarrytide/test/processor/1.0/processor-1.0.jar below the library store, which
// is where SetUp() puts the jar; the two have to change together.
constexpr const char* kProcessor = "net.quarrytide.test:processor:1.0";
// Progress events are compared by exact text, so a new wording in the loader has to be repeated
// here.
constexpr const char* kStage = "Loader wird eingerichtet";

std::string sha1(const std::string& text) { return core::sha1_hex(text); }

// Members are initialised in the order they are declared, and many initialisers read earlier ones:
// home feeds state, state feeds data, and the paths build on data; the reporter refers to sink.
// Moving one above something it reads would use an object that doesn't exist yet.
struct ProcessorsFixture : ::testing::Test {
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  download::ProgressReporter reporter{sink, "inst-1"};
  fs::path data = state->data_dir;
  fs::path meta = data / "meta";
  fs::path libs = meta / "libraries";
  fs::path installer = data / "cache" / "installers" / "forge" / "forge-1.20.1-47.1.0-installer.jar";
  // Spelled out instead of computed with processor_work_dir, so tests that look below it also
  // check the folder name the run itself picks.
  fs::path work = installer.parent_path() / "forge-1.20.1-47.1.0-installer-data";
  // value() throws if there is no Java to return, so each test on this fixture needs one, even
  // those that start no process.
  fs::path java = test::machine_java().value();
  // The same file that entry() reaches as {ROOT}/processors.log, because ROOT expands to meta.
  fs::path log = meta / "processors.log";

  // Prepares what a plain run needs: the processor jar at the path of its coordinate and an
  // installer holding one data file. The profile reaches the code under test as an argument of
  // run(), so install_profile.json in the archive can stay an empty object.
  void SetUp() override {
    test::write_file(libs / "net/quarrytide/test/processor/1.0/processor-1.0.jar", test::processor_jar());
    write_installer({{"install_profile.json", "{}"}, {"data/client.lzma", "binary patches"}});
  }

  // Replaces the whole archive, so client.lzma is gone afterwards unless `items` lists it again.
  void write_installer(const std::vector<ArchiveItem>& items) { test::write_file(installer, test::make_zip(items)); }

  // An empty `java_exe` means the fixture's own Java. The game version is fixed at 1.20.1, which
  // is why expected paths contain versions/1.20.1.
  core::Status run(const json& profile, const fs::path& java_exe = {}) {
    return run_forge_processors(*state, reporter, profile, installer, "1.20.1", java_exe.empty() ? java : java_exe);
  }

  // A processor entry of the stand-in that first notes `id` in the log.
  static json entry(const std::string& id, json args = json::array()) {
    // The log arguments go before the caller's, so an entry that ends with a failing --exit has
    // still noted its id; the failure tests rely on that to tell "ran and failed" from "was not
    // started".
    json all = json::array({"--log", "{ROOT}/processors.log", "id=" + id});
    for (auto& a : args) all.push_back(a);
    return {{"jar", kProcessor}, {"args", all}};
  }

  // The ids of the processors that ran, in order.
  std::vector<std::string> ran() const {
    std::vector<std::string> out;
    // No log file means no processor got as far as noting its id, which is a valid result here and
    // not an error.
    if (!fs::exists(log)) return out;
    const std::string text = test::read_file(log);  // outlives the views split() gives into it
    for (auto line : core::strings::split(text, '\n')) {
      // The leading space is part of the search, so `at + 4` lands just behind " id=". The id ends
      // at the next space; if there is none, find() returns npos and substr() takes the rest of
      // the line.
      auto at = line.find(" id=");
      if (at == std::string_view::npos) continue;
      auto rest = line.substr(at + 4);
      out.emplace_back(rest.substr(0, rest.find(' ')));
    }
    return out;
  }

  std::string lib_text(const std::string& rel) const { return (libs / rel).string(); }
};

// ---- Maven coordinates, templates, work folder --------------------------------

TEST_F(ProcessorsFixture, MavenLibraryPathStaysInTheLibraryStore) {
  // Dots in the group turn into folders, while artifact and version give both a folder and the
  // file name: a:b:c becomes a/b/c/b-c.jar. A suffix such as @zip replaces the jar extension.
  EXPECT_EQ(maven_library_path(data, "a:b:c").value(), libs / "a/b/c/b-c.jar");
  EXPECT_EQ(maven_library_path(data, "de.oceanlabs.mcp:mcp_config:1.16.5@zip").value(),
            libs / "de/oceanlabs/mcp/mcp_config/1.16.5/mcp_config-1.16.5.zip");
  // No path, or one that would leave meta/libraries: refused by its coordinate.
  for (const char* bad : {"a:b", "a", "", "a:..:c", "a:b:..", "a:b:c:/../../../x", "a:b:c@/../../../x",
                          "/etc:b:c", "a\\..:b:c"}) {
    // Apart from the coordinates with too few parts, the list puts a bad piece in each position in
    // turn: artifact, version, classifier, extension and group, the last one both as an absolute
    // path and with a backslash as separator.
    auto r = maven_library_path(data, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
    EXPECT_EQ(r.error().payload(), std::string("Ungültige Maven-Koordinate: ") + bad);
  }
}

TEST_F(ProcessorsFixture, SubstituteProcessorArg) {
  // EMPTY and an absent key have to stay distinct: x{EMPTY}y loses the placeholder and gives xy,
  // while {NO_SUCH_KEY} is left as written. Keys match by exact case, so {side} isn't SIDE.
  const ProcessorData map{{"SIDE", "client"}, {"A", "{B}"}, {"B", "b"}, {"EMPTY", ""}};
  struct Case {
    const char* tmpl;
    std::string want;
  } cases[] = {
      {"{SIDE}", "client"},
      {"--side={SIDE}", "--side=client"},
      {"{SIDE}{SIDE}/{SIDE}", "clientclient/client"},
      {"{NO_SUCH_KEY}", "{NO_SUCH_KEY}"},
      {"{side}", "{side}"},
      {"x{EMPTY}y", "xy"},
      {"{A}", "b"},  // entries apply in ascending key order: A puts in {B}, B replaces it
      {"[net.minecraft:client:1.20.1:slim]", lib_text("net/minecraft/client/1.20.1/client-1.20.1-slim.jar")},
      {"x[a:b:c]", "x[a:b:c]"},
      {"[a:b:c] ", "[a:b:c] "},
      {"[", "["},
      {"]", "]"},
      {"plain", "plain"},
      {"", ""},
  };
  // An argument is a coordinate only if the brackets are its first and last characters. With x in
  // front or a space behind, it passes through unchanged, and so does a single bracket.
  for (const auto& c : cases) EXPECT_EQ(substitute_processor_arg(data, map, c.tmpl).value(), c.want) << c.tmpl;
  // Once both brackets are there, the content must be a valid coordinate; even "[]" is refused
  // instead of being handed on as text. The message quotes the content without its brackets.
  for (const std::string bad : {"", "a:b", "a:b:c:/../../../../x"}) {
    auto r = substitute_processor_arg(data, map, "[" + bad + "]");
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().payload(), "Ungültige Maven-Koordinate: " + bad);
  }
}

TEST(ProcessorWorkDir, InstallerNameWithoutItsLastExtension) {
  // Just the last extension is dropped, so a.b.c gives a.b-data. The dot that starts .installer
  // doesn't begin an extension, as in std::filesystem, and the name is kept whole.
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"forge-1.20.1-47.3.0-installer.jar", "forge-1.20.1-47.3.0-installer-data"},
      {"a.b.c", "a.b-data"},
      {"installer", "installer-data"},
      {".installer", ".installer-data"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(processor_work_dir(fs::path("/cache/installers/forge") / c.name), fs::path("/cache/installers/forge") / c.want)
        << c.name;
}

// ---- which processors run ---------------------------------------------------

TEST_F(ProcessorsFixture, NothingForTheClientFinishesAtOnceTouchingNothing) {
  fs::remove(installer);  // not even opened
  // Names a file that could come only from the installer, which was just deleted. Building the
  // data map before noticing that no client processor is left would therefore fail the run.
  const json data_section = {{"BINPATCH", {{"client", "/data/client.lzma"}}}};
  json server_only = entry("s");
  server_only["sides"] = {"server"};
  // Having nothing to do counts as success in each form: no processors key, a string in its place,
  // an empty list, a list with only a server entry, and a profile that is itself an array.
  for (const json& profile : {json::object(), json({{"processors", "none"}}), json({{"processors", json::array()}}),
                              json({{"processors", {server_only}}, {"data", data_section}}), json::array()}) {
    ASSERT_TRUE(run(profile).has_value()) << profile.dump();
  }
  // Not even a 0 of 0 event is sent.
  EXPECT_TRUE(sink.progress().empty());
  EXPECT_FALSE(fs::exists(work));
  EXPECT_TRUE(ran().empty());
}

TEST_F(ProcessorsFixture, SidesFilterKeepsClientEntriesInOrder) {
  auto with_sides = [&](const std::string& id, json sides) {
    json e = entry(id);
    e["sides"] = std::move(sides);
    return e;
  };
  // An entry is dropped only when `sides` is an array without the exact string "client". So no
  // `sides` at all or a plain string keeps the entry, an empty array or "Client" drops it, and the
  // number in "mixed" is passed over.
  json profile = {{"processors",
                   {with_sides("both", {"client", "server"}), with_sides("server", {"server"}), entry("no-sides"),
                    with_sides("empty", json::array()), with_sides("string", "server"), with_sides("upper", {"Client"}),
                    with_sides("mixed", {1, "client"})}}};
  ASSERT_TRUE(run(profile).has_value());
  EXPECT_EQ(ran(), (std::vector<std::string>{"both", "no-sides", "string", "mixed"}));
  // The total counts entries left after the filter, 4 of the 7. One event comes before the first
  // processor and one after each, hence five events for four processors.
  EXPECT_EQ(sink.progress(), (std::vector<test::Progress>{{kStage, 0, 4}, {kStage, 1, 4}, {kStage, 2, 4}, {kStage, 3, 4},
                                                          {kStage, 4, 4}}));
}

// ---- the data map -----------------------------------------------------------

TEST_F(ProcessorsFixture, DataTemplatesAndBuiltInValues) {
  // Quotes are stripped only as a pair: 'abc' becomes abc, whereas a lone quote and 'abc stay as
  // they are. Brackets likewise need both ends to make a coordinate. A leading slash marks a file
  // to extract from the installer, and the value becomes its path on disk.
  json data_section = {
      {"QUOTED", {{"client", "'abc'"}, {"server", "'server'"}}},
      {"LONE", {{"client", "'"}}},
      {"OPEN", {{"client", "'abc"}}},
      {"EMPTY", {{"client", ""}}},
      {"COORD", {{"client", "[a:b:c]"}}},
      {"BRACKET", {{"client", "["}}},
      {"OPEN_BRACKET", {{"client", "[abc"}}},
      {"BINPATCH", {{"client", "/data/client.lzma"}}},
      {"PLAIN", {{"client", "plain {SIDE}"}}},
      {"ROOT", {{"client", "'profile root'"}}},
      {"SERVER_ONLY", {{"server", "x"}}},
      {"NUMBER", {{"client", 5}}},
      {"NOT_OBJECT", "x"},
  };
  const std::vector<std::string> keys{"QUOTED", "LONE", "OPEN", "EMPTY", "COORD", "BRACKET", "OPEN_BRACKET", "BINPATCH",
                                      "PLAIN", "SERVER_ONLY", "NUMBER", "NOT_OBJECT", "SIDE", "MINECRAFT_JAR",
                                      "MINECRAFT_VERSION", "MINECRAFT_JSON", "ROOT", "INSTALLER", "LIBRARY_DIR"};
  json args = json::array();
  // The processor writes each value to a file of its own, so the comparison covers what really
  // arrived in the child process, the empty string included. The key in the file name has no
  // braces and is thus left alone by the substitution.
  for (const auto& k : keys) args.insert(args.end(), {"--write", "{ROOT}/values/" + k, "{" + k + "}"});
  // A relative path shows which working folder the process was given; the file is expected in
  // meta.
  args.insert(args.end(), {"--write", "relative.txt", "in the working folder"});
  ASSERT_TRUE(run({{"data", data_section}, {"processors", {entry("1", args)}}}).has_value());

  const fs::path patch = work / "data" / "client.lzma";
  // An entry without a string under "client" doesn't get into the map, so its placeholder comes
  // through untouched, as with SERVER_ONLY, NUMBER and NOT_OBJECT. An empty string does count as a
  // value and yields an empty argument.
  const std::map<std::string, std::string> want{
      {"QUOTED", "abc"},
      {"LONE", "'"},
      {"OPEN", "'abc"},
      {"EMPTY", ""},
      {"COORD", lib_text("a/b/c/b-c.jar")},
      {"BRACKET", "["},
      {"OPEN_BRACKET", "[abc"},
      {"BINPATCH", patch.string()},
      {"PLAIN", "plain client"},  // text put in by PLAIN is searched by SIDE, which comes later
      {"SERVER_ONLY", "{SERVER_ONLY}"},
      {"NUMBER", "{NUMBER}"},
      {"NOT_OBJECT", "{NOT_OBJECT}"},
      {"SIDE", "client"},
      {"MINECRAFT_JAR", (meta / "versions/1.20.1/1.20.1.jar").string()},
      {"MINECRAFT_VERSION", "1.20.1"},
      {"MINECRAFT_JSON", (meta / "versions/1.20.1/1.20.1.json").string()},
      {"ROOT", meta.string()},  // the built-in wins over the profile's ROOT
      {"INSTALLER", installer.string()},
      {"LIBRARY_DIR", libs.string()},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(test::read_file(meta / "values" / key), value) << key;
  EXPECT_EQ(test::read_file(patch), "binary patches");
  EXPECT_TRUE(patch.string().ends_with("-installer-data/data/client.lzma"));
  EXPECT_EQ(test::read_file(meta / "relative.txt"), "in the working folder");
}

TEST_F(ProcessorsFixture, DataFileIsExtractedAnewOnEveryRun) {
  json profile = {{"data", {{"BINPATCH", {{"client", "/data/client.lzma"}}}}}, {"processors", {entry("1")}}};
  ASSERT_TRUE(run(profile).has_value());
  // The first run has left its copy in the work folder. If an existing file were kept, the
  // processor would go on using patches from the previous installer.
  write_installer({{"data/client.lzma", "newer patches"}});
  ASSERT_TRUE(run(profile).has_value());
  EXPECT_EQ(test::read_file(work / "data/client.lzma"), "newer patches");
}

TEST_F(ProcessorsFixture, DataFileMissingFromTheInstaller) {
  json profile = {{"data", {{"BINPATCH", {{"client", "/data/server.lzma"}}}}}, {"processors", {entry("1")}}};
  auto r = run(profile);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
  // The entry is named as it is looked up in the archive, without the leading slash from the
  // profile.
  EXPECT_EQ(r.error().payload(), "data/server.lzma fehlt im Installer.");
  // The data map is completed before the first process and the first progress event, so a failure
  // here leaves no trace of a run.
  EXPECT_TRUE(ran().empty());
  EXPECT_TRUE(sink.progress().empty());
}

TEST_F(ProcessorsFixture, DataFileNameThatWouldLeaveTheWorkFolderIsRefused) {
  // The installer holds each name, so a lax join would write it.
  write_installer({{"../../escaped.txt", "x"},
                   {"/tmp/qt-absolute-escape.txt", "x"},
                   {"data\\..\\..\\escaped.txt", "x"},
                   {"data/../../../escaped.txt", "x"}});
  for (const char* name : {"../../escaped.txt", "/tmp/qt-absolute-escape.txt", "data\\..\\..\\escaped.txt",
                           "data/../../../escaped.txt", "", "data//x"}) {
    // The slash added here is the marker for an installer file and is taken off again, so /tmp/...
    // is still absolute when it is checked. The empty name and data//x wouldn't leave the folder
    // but are refused as well, for their empty part.
    json profile = {{"data", {{"PATCH", {{"client", std::string("/") + name}}}}}, {"processors", {entry("1")}}};
    auto r = run(profile);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
    EXPECT_EQ(r.error().payload(), std::string("Ungültiger Installer-Eintrag: ") + name);
  }
  // The work folder isn't even created, which shows that the name is checked before anything is
  // written.
  EXPECT_FALSE(fs::exists(work));
  // Two steps up from the work folder end in cache/installers, where both forward-slash names
  // would land. With backslashes read as separators, the third name would end one level lower,
  // beside the installer; the next check covers that.
  EXPECT_FALSE(fs::exists(installer.parent_path().parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(installer.parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/qt-absolute-escape.txt"));
  EXPECT_TRUE(ran().empty());
}

TEST_F(ProcessorsFixture, DataFileIsNotWrittenThroughALink) {
  const fs::path elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(work);
  // The name data/client.lzma is harmless by itself; only the link already on disk would carry the
  // write out of the work folder. A check of the text alone can't notice this.
  fs::create_directory_symlink(elsewhere, work / "data");
  json profile = {{"data", {{"BINPATCH", {{"client", "/data/client.lzma"}}}}}, {"processors", {entry("1")}}};
  auto r = run(profile);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().payload(), "Ungültiger Installer-Eintrag: data/client.lzma");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// ---- Maven coordinates in every position -------------------------------------

TEST_F(ProcessorsFixture, CoordinatesThatLeaveTheLibraryStoreAreRefusedEverywhere) {
  // A jar planted outside the store where the escaping coordinate would point.
  const std::string escape = "x:y:1:/../../../../../../planted";
  // The classifier makes the path x/y/1/y-1-/ below the store, and its six steps up end in the
  // data folder. The planted jar is exactly there, so following the path would find a working
  // processor instead of failing for lack of a file.
  test::write_file(data / "planted.jar", test::processor_jar());
  struct Case {
    const char* where;
    json profile;
  } cases[] = {
      {"jar", {{"processors", {{{"jar", escape}, {"args", {"--log", "{ROOT}/processors.log", "id=jar"}}}}}}},
      {"classpath", {{"processors", {{{"jar", kProcessor}, {"classpath", {"a:b:c", escape}}}}}}},
      {"data", {{"data", {{"X", {{"client", "[" + escape + "]"}}}}}, {"processors", {entry("data")}}}},
      {"args", {{"processors", {entry("args", {"--write", "[" + escape + "]", "x"})}}}},
      {"outputs", {{"processors", {{{"jar", kProcessor}, {"outputs", {{"[" + escape + "]", "''"}}}}}}}},
      {"jar without path", {{"processors", {{{"jar", "a:b"}}}}}},
  };
  for (const auto& c : cases) {
    auto r = run(c.profile);
    ASSERT_FALSE(r.has_value()) << c.where;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Install) << c.where;
    EXPECT_TRUE(r.error().payload().starts_with("Ungültige Maven-Koordinate: ")) << c.where << ": " << r.error().payload();
  }
  // The jar, data and args cases carry log arguments, so a processor started for one of them would
  // show up here.
  EXPECT_TRUE(ran().empty());
}

// ---- skipping ---------------------------------------------------------------

TEST_F(ProcessorsFixture, OutputsInPlaceSkipTheProcessor) {
  const std::string content = "patched client";
  const std::string digest = sha1(content);
  std::string upper = digest;
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  test::write_file(libs / "out/one.jar", content);
  test::write_file(libs / "out/two.jar", content);
  test::write_file(libs / "out/stale.jar", "stale");
  const std::string one = "{LIBRARY_DIR}/out/one.jar", two = "{LIBRARY_DIR}/out/two.jar";
  const std::string missing = "{LIBRARY_DIR}/out/missing.jar", stale = "{LIBRARY_DIR}/out/stale.jar";
  // A processor that, when it runs, writes `writes` with the right content.
  auto writer = [&](const std::string& id, std::optional<json> outputs, const std::string& writes = "") {
    // The caller's `writes` is a template such as {LIBRARY_DIR}/out/missing.jar, so the file lands
    // where the declared output points.
    json e = entry(id, writes.empty() ? json::array() : json{"--write", writes, content});
    // nullopt leaves the key out altogether, which is a separate case from an empty `outputs`
    // object.
    if (outputs) e["outputs"] = std::move(*outputs);
    return e;
  };
  // Skipping needs at least one declared output, and all of them present with the right digest.
  // Letter case and quotes around the digest don't matter, and a digest may come from the data
  // section. A value that isn't a string, an empty object or an array proves nothing, so those
  // processors run.
  json profile = {
      {"data", {{"ONE_SHA", {{"client", "'" + digest + "'"}}}}},
      {"processors",
       {writer("lower", json{{one, digest}}),
        writer("upper-quoted", json{{one, "'" + upper + "'"}, {two, "''" + digest + "'"}}),
        writer("from-data", json{{one, "{ONE_SHA}"}}),
        writer("one-missing", json{{one, digest}, {missing, digest}}, missing),
        writer("stale", json{{stale, digest}}, stale),
        writer("not-a-string", json{{one, 5}}),
        writer("empty-outputs", json::object()),
        writer("outputs-not-object", json::array({one})),
        writer("no-outputs", std::nullopt)}},
  };
  // "one-missing" and "stale" produce the declared content when they run. Without that, the check
  // of the outputs after exit code 0 would fail the run and the later entries wouldn't be reached.
  ASSERT_TRUE(run(profile).has_value());
  EXPECT_EQ(ran(), (std::vector<std::string>{"one-missing", "stale", "not-a-string", "empty-outputs",
                                             "outputs-not-object", "no-outputs"}));
}

TEST_F(ProcessorsFixture, ProgressCountsSkippedEntries) {
  const std::string content = "slim";
  test::write_file(libs / "out/slim.jar", content);
  json skipped = entry("skipped");
  skipped["outputs"] = {{"{LIBRARY_DIR}/out/slim.jar", sha1(content)}};
  json profile = {{"processors", {skipped, entry("runs"), skipped}}};
  ASSERT_TRUE(run(profile).has_value());
  EXPECT_EQ(ran(), std::vector<std::string>{"runs"});
  // A skipped entry moves the counter on just like one that ran, so the bar reaches 3 of 3
  // although one process was started.
  EXPECT_EQ(sink.progress(),
            (std::vector<test::Progress>{{kStage, 0, 3}, {kStage, 1, 3}, {kStage, 2, 3}, {kStage, 3, 3}}));
}

TEST_F(ProcessorsFixture, OutputThatCannotBeReadIsAnIoError) {
  // A folder stands where the output file should be. It is neither absent nor a file with another
  // digest, so the read error is reported instead of starting the processor.
  fs::create_directories(libs / "out/folder.jar");
  json e = entry("1");
  e["outputs"] = {{"{LIBRARY_DIR}/out/folder.jar", sha1("x")}};
  auto r = run({{"processors", {e}}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Io);
  EXPECT_TRUE(ran().empty());
}

TEST_F(ProcessorsFixture, OutputsOutsideLibrariesAndWorkFolderAreRefused) {
  // Files that would match, so a skip test that looked at them would pass.
  const std::string content = "present";
  test::write_file(meta / "versions/1.20.1/1.20.1.jar", content);
  test::write_file(data / "escape.txt", content);
  test::write_file(meta / "relative.txt", content);
  // Being inside meta isn't enough: the client jar under versions is refused too. relative.txt
  // would resolve to a matching file in the working folder, and the last two keys name the library
  // store itself rather than something below it.
  for (const std::string& key : std::vector<std::string>{"{ROOT}/versions/1.20.1/1.20.1.jar", "{LIBRARY_DIR}/../../escape.txt",
                                "{ROOT}/../escape.txt", (data / "escape.txt").string(), "relative.txt",
                                "{LIBRARY_DIR}", "{LIBRARY_DIR}/."}) {
    json e = entry("1");
    e["outputs"] = {{key, sha1(content)}};
    auto r = run({{"processors", {e}}});
    ASSERT_FALSE(r.has_value()) << key;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Install) << key;
    EXPECT_TRUE(r.error().payload().starts_with("Ungültige Prozessor-Ausgabe: ")) << r.error().payload();
  }
  {
    json e = entry("1");
    e["outputs"] = {{"{ROOT}/../escape.txt", sha1(content)}};
    // The message shows the key after substitution but before the path is tidied, so the ".." is
    // still visible.
    EXPECT_EQ(run({{"processors", {e}}}).error().payload(), "Ungültige Prozessor-Ausgabe: " + meta.string() + "/../escape.txt");
  }
  EXPECT_TRUE(ran().empty());

  // Below the work folder is fine: the extracted data file is in place, so nothing runs.
  json e = entry("work");
  // {BINPATCH} expands to the extracted file in the work folder. It can match only because the
  // same run extracts the data files before it tests the outputs.
  e["outputs"] = {{"{BINPATCH}", sha1("binary patches")}};
  ASSERT_TRUE(run({{"data", {{"BINPATCH", {{"client", "/data/client.lzma"}}}}}, {"processors", {e}}}).has_value());
  EXPECT_TRUE(ran().empty());
}

// ---- the processor's jar ----------------------------------------------------

TEST_F(ProcessorsFixture, MainClassFromTheManifest) {
  const fs::path jar = libs / "p/q/1/q-1.jar";
  const std::string p = jar.string();
  // `error` is compared as a prefix, because Java's own message about the class follows it and
  // isn't fixed text.
  struct Case {
    std::string manifest;  // empty: no manifest entry
    std::string error;
  } cases[] = {
      // Found: java then fails to load the (absent) class, naming what it was given.
      {"Manifest-Version: 1.0\r\nMain-Class: a.b.Main\r\n\r\n", "Loader-Prozessor a.b.Main fehlgeschlagen:\n"},
      {"Main-Class:\t a.b.Main \t\n", "Loader-Prozessor a.b.Main fehlgeschlagen:\n"},
      {"X: 1\nMain-Class: a.b.First\nMain-Class: a.b.Second\n", "Loader-Prozessor a.b.First fehlgeschlagen:\n"},
      {"Main-Class: a.b.Ma\n in\n", "Loader-Prozessor a.b.Ma fehlgeschlagen:\n"},  // continuation lines are not joined
      {"main-class: a.b.Main\r\n", p + " hat keine Main-Class."},
      {" Main-Class: a.b.Main\r\n", p + " hat keine Main-Class."},
      {"Manifest-Version: 1.0\r\n", p + " hat keine Main-Class."},
      {"", p + " hat kein Manifest."},
  };
  // The name is trimmed of blanks and tabs, and the first of several Main-Class lines wins. The
  // key has to match in case and start the line; with a space in front, the line would be a
  // continuation in the manifest format.
  for (const auto& c : cases) {
    // The extra entry keeps the archive from being empty in the case that has no manifest.
    std::vector<ArchiveItem> items{{"readme.txt", "x"}};
    if (!c.manifest.empty()) items.push_back({"META-INF/MANIFEST.MF", c.manifest});
    test::write_file(jar, test::make_zip(items));
    auto r = run({{"processors", {{{"jar", "p:q:1"}}}}});
    ASSERT_FALSE(r.has_value()) << c.manifest;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
    EXPECT_TRUE(r.error().payload().starts_with(c.error)) << r.error().payload();
  }
  // An empty Main-Class is taken as it stands.
  test::write_file(jar, test::make_zip({{"META-INF/MANIFEST.MF", "Main-Class:  \r\n"}}));
  // The two spaces in the expected text enclose the empty class name: Java is still started, and
  // it is the process that fails.
  EXPECT_TRUE(run({{"processors", {{{"jar", "p:q:1"}}}}}).error().payload().starts_with("Loader-Prozessor  fehlgeschlagen:\n"));

  // A jar that is missing or no archive fails with the reader's error.
  fs::remove(jar);
  EXPECT_EQ(run({{"processors", {{{"jar", "p:q:1"}}}}}).error().kind(), core::ErrorKind::Io);
  test::write_file(jar, "not a zip");
  EXPECT_EQ(run({{"processors", {{{"jar", "p:q:1"}}}}}).error().kind(), core::ErrorKind::Zip);
}

TEST_F(ProcessorsFixture, EntryWithoutJar) {
  // A bare coordinate string isn't accepted in place of an object, and a null `jar` counts like an
  // absent one. Entries that aren't objects still pass the side filter, so they are reported
  // rather than silently dropped.
  for (const json& e : {json(5), json("a:b:c"), json::object(), json({{"jar", 5}}), json({{"jar", nullptr}})}) {
    auto r = run({{"processors", {e}}});
    ASSERT_FALSE(r.has_value()) << e.dump();
    EXPECT_EQ(r.error().payload(), "Prozessor ohne \"jar\".");
  }
}

TEST_F(ProcessorsFixture, ClassPathIsTheJarThenTheClasspathInOrder) {
  // The entry's own jar holds only a manifest; the class comes from the
  // second class path element, so the elements must be joined right.
  test::write_file(libs / "p/manifest-only/1/manifest-only-1.jar",
                   test::make_zip({{"META-INF/MANIFEST.MF", std::string("Main-Class: ") + test::kProcessorMainClass + "\n"}}));
  // The class path becomes the manifest-only jar, the path for p:absent:1, then the processor jar;
  // the number 7 is dropped. Java passes over a class path element that has no file, so the absent
  // one does no harm.
  json e = {{"jar", "p:manifest-only:1"},
            {"classpath", {"p:absent:1", 7, kProcessor}},
            {"args", {"--write", "{ROOT}/cp.txt", "[a:b:c]", "--log", "{ROOT}/processors.log", "id=cp"}}};
  ASSERT_TRUE(run({{"processors", {e}}}).has_value());
  // The bracketed argument turns into a path although no such file exists in this test; resolving
  // a coordinate doesn't look at the disk.
  EXPECT_EQ(test::read_file(meta / "cp.txt"), lib_text("a/b/c/b-c.jar"));
  EXPECT_EQ(ran(), std::vector<std::string>{"cp"});
}

// ---- the process ------------------------------------------------------------

TEST_F(ProcessorsFixture, FailureShowsTheLast14OutputLines) {
  json profile = {{"processors", {entry("fails", {"--stdout", "20", "--stderr", "3", "--exit", "1"}), entry("later")}}};
  auto r = run(profile);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
  std::string want = std::string("Loader-Prozessor ") + test::kProcessorMainClass + " fehlgeschlagen:";
  // Standard output is placed before standard error, whichever arrived first. Of the 20 + 3 = 23
  // lines the last 14 stay: out 10 to 20 makes 11, and err 1 to 3 makes the rest.
  for (int i = 10; i <= 20; ++i) want += "\nout " + std::to_string(i);
  for (int i = 1; i <= 3; ++i) want += "\nerr " + std::to_string(i);
  EXPECT_EQ(r.error().payload(), want);
  EXPECT_EQ(ran(), std::vector<std::string>{"fails"});  // nothing after a failure
  // A failed processor doesn't advance the counter, so the event sent before the first one is also
  // the last.
  EXPECT_EQ(sink.progress(), (std::vector<test::Progress>{{kStage, 0, 2}}));
}

TEST_F(ProcessorsFixture, FailureWithoutOutput) {
  auto r = run({{"processors", {entry("1", {"--exit", "3"})}}});
  ASSERT_FALSE(r.has_value());
  // The colon and line break stay even when no output follows them.
  EXPECT_EQ(r.error().payload(), std::string("Loader-Prozessor ") + test::kProcessorMainClass + " fehlgeschlagen:\n");
}

TEST_F(ProcessorsFixture, BothPipesAreDrainedWhileItRuns) {
  // Far more than a pipe buffer on both streams: a reader of one stream at a
  // time would leave the processor blocked on the other.
  ASSERT_TRUE(run({{"processors", {entry("flood", {"--stdout", "200000", "--stderr", "200000"})}}}).has_value());
  auto r = run({{"processors", {entry("flood", {"--stdout", "200000", "--stderr", "200000", "--exit", "1"})}}});
  ASSERT_FALSE(r.has_value());
  std::string want = std::string("Loader-Prozessor ") + test::kProcessorMainClass + " fehlgeschlagen:";
  // Standard error alone fills the limit here: 199987 to 200000 is 14 lines, so none of standard
  // output is shown.
  for (int i = 199987; i <= 200000; ++i) want += "\nerr " + std::to_string(i);
  EXPECT_EQ(r.error().payload(), want);
  // The lines shown reach back into standard output when standard error has fewer.
  r = run({{"processors", {entry("flood", {"--stdout", "200000", "--stderr", "3", "--exit", "1"})}}});
  ASSERT_FALSE(r.has_value());
  want = std::string("Loader-Prozessor ") + test::kProcessorMainClass + " fehlgeschlagen:";
  // Three error lines leave room for 11 from standard output, 199990 to 200000.
  for (int i = 199990; i <= 200000; ++i) want += "\nout " + std::to_string(i);
  want += "\nerr 1\nerr 2\nerr 3";
  EXPECT_EQ(r.error().payload(), want);
}

TEST_F(ProcessorsFixture, JavaThatCannotBeStartedIsAnIoError) {
  // The path isn't empty, so run() passes it on instead of falling back to the fixture's Java.
  // Failing to start gives Io, unlike the Install error of a process that started and exited with
  // a failure.
  auto r = run({{"processors", {entry("1")}}}, home.root() / "no-java");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Io);
}

// ---- the outputs after a run --------------------------------------------------

TEST_F(ProcessorsFixture, ExitZeroWithoutItsOutputsFails) {
  const std::string good = "patched", digest = sha1(good);
  const std::string missing = lib_text("out/missing.jar"), wrong = lib_text("out/wrong.jar");
  json e = entry("1", {"--write", "{LIBRARY_DIR}/out/wrong.jar", "not what was declared", "--write",
                       "{LIBRARY_DIR}/out/right.jar", good});
  // Four outcomes in one run: other content than declared, no file at all, a match, and an empty
  // digest. The last is not reported although its file is never written, so an empty digest turns
  // the check off.
  e["outputs"] = {{"{LIBRARY_DIR}/out/wrong.jar", "'" + digest + "'"},
                  {"{LIBRARY_DIR}/out/missing.jar", digest},
                  {"{LIBRARY_DIR}/out/right.jar", digest},
                  {"{LIBRARY_DIR}/out/unchecked.jar", ""}};
  json later = entry("later");
  auto r = run({{"processors", {e, later}}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Install);
  // All failed outputs are listed, not just the first. nlohmann::json keeps object keys sorted, so
  // missing.jar comes before wrong.jar despite the order above, and the digest appears without its
  // quotes.
  EXPECT_EQ(r.error().payload(), fmt::format("Loader-Prozessor {} fehlgeschlagen:\n{}: erwartet {}, fehlt\n{}: erwartet {}, gefunden {}",
                                             test::kProcessorMainClass, missing, digest, wrong, digest,
                                             sha1("not what was declared")));
  EXPECT_EQ(ran(), std::vector<std::string>{"1"});
}

TEST_F(ProcessorsFixture, OutputsCheckedAfterARunInAnyLetterCase) {
  const std::string good = "patched";
  std::string upper = sha1(good);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  json e = entry("1", {"--write", "{LIBRARY_DIR}/out/right.jar", good});
  // The empty digest acts differently before and after a run: it prevents skipping, yet it isn't
  // held against the processor once that has finished.
  e["outputs"] = {{"{LIBRARY_DIR}/out/right.jar", upper}, {"{LIBRARY_DIR}/out/never-written.jar", ""}};
  ASSERT_TRUE(run({{"processors", {e}}}).has_value());
  // The next run finds it in place (the empty digest never matches, so it would run again).
  e["outputs"].erase("{LIBRARY_DIR}/out/never-written.jar");
  ASSERT_TRUE(run({{"processors", {e}}}).has_value());
  // Both runs write to the same log, so a single id shows that the second one was skipped.
  EXPECT_EQ(ran(), std::vector<std::string>{"1"});
}

// ---- a real install profile -------------------------------------------------

// The client side of Forge 1.20.1-47.1.0 as its installer lists it, run by a
// stand-in for Java that notes each command line.
TEST_F(ProcessorsFixture, RealForgeProfileClientSide) {
  json profile = json::parse(test::read_file(test::fixtures_dir() / "forge/install_profile_modern_forge-1.20.1-47.1.0.json"));
  for (const char* coordinate : {"net.minecraftforge:installertools:1.3.0", "net.minecraftforge:jarsplitter:1.1.4",
                                 "net.minecraftforge:ForgeAutoRenamingTool:0.1.22:all", "net.minecraftforge:binarypatcher:1.1.1"}) {
    // The coordinate doubles as the main class, so each recorded command line tells which tool was
    // meant. The jars need no classes, since no real Java opens them.
    test::write_file(maven_library_path(data, coordinate).value(),
                     test::make_zip({{"META-INF/MANIFEST.MF", std::string("Main-Class: main.of.") + coordinate + "\r\n"}}));
  }
  const fs::path commands = home.root() / "commands.txt";
  const fs::path fake_java = home.root() / "bin/java";
  // Each call appends its working folder, then one argument per line, then "---" as the end mark.
  // The script exits with 0 and creates no outputs, so only the check of declared outputs can stop
  // the run.
  test::write_file(fake_java, "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; echo ---; } >> '" + commands.string() + "'\n");
  fs::permissions(fake_java, fs::perms::owner_all);

  // The splitter's outputs never appear: the run stops after it, naming them.
  auto r = run(profile, fake_java);
  ASSERT_FALSE(r.has_value());
  const std::string slim = lib_text("net/minecraft/client/1.20.1-20230612.114412/client-1.20.1-20230612.114412-slim.jar");
  const std::string extra = lib_text("net/minecraft/client/1.20.1-20230612.114412/client-1.20.1-20230612.114412-extra.jar");
  // The names come in sorted key order, extra before slim, and the digests are the ones the
  // profile declares.
  EXPECT_EQ(r.error().payload(),
            "Loader-Prozessor main.of.net.minecraftforge:jarsplitter:1.1.4 fehlgeschlagen:\n" + extra +
                ": erwartet 8c5a95cbce940cfdb304376ae9fea47968d02587, fehlt\n" + slim +
                ": erwartet de86b035d2da0f78940796bb95c39a932ed84834, fehlt");
  // Six processors are left for the client. Three finish, and the fourth, the splitter, fails its
  // output check, so the count stops at 3.
  EXPECT_EQ(sink.progress(), (std::vector<test::Progress>{{kStage, 0, 6}, {kStage, 1, 6}, {kStage, 2, 6}, {kStage, 3, 6}}));

  // Without the splitter's outputs all six client processors run.
  fs::remove(commands);
  // The shell script produces no files, so any output still declared would end the run early
  // again.
  for (auto& p : profile["processors"]) p.erase("outputs");
  ASSERT_TRUE(run(profile, fake_java).has_value());
  // Starts with one empty call to fill. Each "---" opens the next, so the final mark leaves an
  // empty one at the end, which pop_back() removes before counting.
  std::vector<std::vector<std::string>> calls(1);
  // The text outlives the views split() gives into it.
  const std::string written = test::read_file(commands);
  for (auto line : core::strings::split(written, '\n')) {
    if (line == "---") calls.emplace_back();
    else if (!line.empty()) calls.back().emplace_back(line);
  }
  calls.pop_back();
  ASSERT_EQ(calls.size(), 6u);
  for (const auto& call : calls) {
    EXPECT_EQ(call[0], meta.string());  // working folder
    EXPECT_EQ(call[1], "-cp");
  }
  // MCP_DATA: the class path of 18 jars, the main class, the coordinate argument.
  std::string cp = lib_text("net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar") + ":" +
                   lib_text("net/md-5/SpecialSource/1.11.0/SpecialSource-1.11.0.jar") + ":";
  EXPECT_TRUE(calls[0][2].starts_with(cp)) << calls[0][2];
  // 17 separators stand between 18 jars. The count holds only while the path of the temporary home
  // has no colon in it.
  EXPECT_EQ(std::count(calls[0][2].begin(), calls[0][2].end(), ':'), 17);
  // Positions 0 to 2 are the working folder, -cp and the class path, so the main class is at 3 and
  // the tool's arguments begin at 4.
  EXPECT_EQ(std::vector<std::string>(calls[0].begin() + 3, calls[0].end()),
            (std::vector<std::string>{"main.of.net.minecraftforge:installertools:1.3.0", "--task", "MCP_DATA", "--input",
                                      lib_text("de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/mcp_config-1.20.1-20230612.114412.zip"),
                                      "--output",
                                      lib_text("de/oceanlabs/mcp/mcp_config/1.20.1-20230612.114412/mcp_config-1.20.1-20230612.114412-mappings.txt"),
                                      "--key", "mappings"}));
  EXPECT_EQ(std::vector<std::string>(calls[1].end() - 6, calls[1].end()),
            (std::vector<std::string>{"--version", "1.20.1", "--side", "client", "--output",
                                      lib_text("net/minecraft/client/1.20.1-20230612.114412/client-1.20.1-20230612.114412-mappings.txt")}));
  // The splitter is the fourth call. Its first four arguments show {MINECRAFT_JAR} and a data
  // entry holding a coordinate, both expanded to full paths.
  EXPECT_EQ(std::vector<std::string>(calls[3].begin() + 4, calls[3].begin() + 8),
            (std::vector<std::string>{"--input", (meta / "versions/1.20.1/1.20.1.jar").string(), "--slim", slim}));
  // The final step receives the path of the extracted patch file, not the name it has in the
  // installer; the last check confirms that the file is really there.
  EXPECT_EQ(std::vector<std::string>(calls[5].end() - 6, calls[5].end()),
            (std::vector<std::string>{"--clean",
                                      lib_text("net/minecraft/client/1.20.1-20230612.114412/client-1.20.1-20230612.114412-srg.jar"),
                                      "--output", lib_text("net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-client.jar"),
                                      "--apply", (work / "data/client.lzma").string()}));
  EXPECT_EQ(test::read_file(work / "data/client.lzma"), "binary patches");
}

}  // namespace
}  // namespace qt::loaders
