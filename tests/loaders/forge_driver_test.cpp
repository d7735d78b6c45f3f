// Forge and NeoForge through the headless driver, against loopback stand-ins
// of their repositories (test::ForgeWorld) and of the game vendor's hosts:
// each installer kind installs from the same pipeline as vanilla, its
// processors run with the managed Java, and the game starts through the
// loader's entry point.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "support/driver_process.hpp"
#include "support/forge_world.hpp"
#include "support/mirror.hpp"
#include "support/seeded_account.hpp"
#include "support/standin.hpp"
#include "support/temp_home.hpp"

namespace qt::loaders {
namespace {

using nlohmann::json;
using state::Loader;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Installs and starts Forge and NeoForge builds through the driver process while two local servers
// answer for the remote hosts. SetUp creates the servers and writes their addresses to
// endpoints.json; start() or start_signed_in() then launches the driver with that file and has to
// come before the first driver call. The tests compare three records with what the configured
// installers contain: the requests the servers saw, the runs the processors logged, and the files
// under the meta and cache folders. Requests and runs add up over a test, so some tests clear them
// between two installations.
constexpr const char* kForge = "1.21.11-61.0.3";
constexpr const char* kForgeBroken = "1.21.11-61.0.4";  // a processor leaves its output unwritten
constexpr const char* kForge1201 = "1.20.1-47.1.0";     // NeoForge has the same number
constexpr const char* kForge1122 = "1.12.2-14.23.5.2860";
constexpr const char* kForgeLegacy = "1.8.9-11.15.1.2318-1.8.9";
// This numbering drops the leading "1." of the game version: 21.11.42 belongs to 1.21.11. The
// NeoForge builds for 1.20.1 carry the full game version instead.
constexpr const char* kNeoForge = "21.11.42";

test::ForgeWorldOptions world_options() {
  test::ForgeWorldOptions options;
  options.installers = {
      test::modern_forge("1.21.11", kForge),
      test::modern_forge("1.20.1", kForge1201),
      {Loader::Forge, test::ForgeFormat::NoProcessors, "1.12.2", kForge1122},
      {Loader::Forge, test::ForgeFormat::Legacy, "1.8.9", kForgeLegacy},
      test::modern_neoforge("1.20.1", kForge1201),
      test::modern_neoforge("1.21.11", kNeoForge),
  };
  // The failing build has a number of its own, so tests of 61.0.3 are not affected. It is not
  // recommended, which leaves 61.0.3 as the stable entry for 1.21.11.
  auto broken = test::modern_forge("1.21.11", kForgeBroken);
  broken.recommended = false;
  broken.output_left_unwritten = true;
  options.installers.push_back(broken);
  // These versions appear in the lists without an installer configured above. 1.21.10-60.1.0 and
  // 21.10.5 belong to another game version and have to be filtered out for 1.21.11.
  options.forge_listed = {"1.21.10-60.1.0", "1.21.11-61.0.1"};
  options.neoforge_listed = {"21.10.5", "21.11.40-beta"};
  options.neoforge_forge_listed = {"1.20.1-47.1.79"};
  return options;
}

// The "--task" of each processor run, in order.
std::vector<std::string> tasks_of(const std::vector<std::string>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) {
    auto at = r.find("--task ");
    // Skips the seven characters of "--task " and reads up to the next space: in "x --task SPLIT
    // --a" the match is at 2, the word runs from 9 to 14, which gives "SPLIT". As the last word it
    // is read to the end of the text. A run without the flag is kept whole, so it shows up in a
    // comparison.
    out.push_back(at == std::string::npos ? r : r.substr(at + 7, r.find(' ', at + 7) - at - 7));
  }
  return out;
}

// The word after `flag` in a processor's logged arguments.
std::string arg_after(const std::string& run, const std::string& flag) {
  // The spaces on both sides make this a match on a whole word, so a longer flag with the same
  // beginning is not taken. The flag can't be the first word of the run.
  auto at = run.find(" " + flag + " ");
  if (at == std::string::npos) return "";
  // The 2 stands for the space before and the space after the flag: in "x --side client" the match
  // is at 1 and the value starts at 1 + 6 + 2 = 9. The value must be a single word, as reading
  // stops at the next space.
  auto start = at + flag.size() + 2;
  return run.substr(start, run.find(' ', start) - start);
}

// Every regular file of that name below a folder.
std::vector<fs::path> files_named(const fs::path& root, const std::string& name) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The error code versions of these calls don't throw: a root that does not exist ends the loop
  // at once and gives an empty list.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && it->path().filename() == name) out.push_back(it->path());
  return out;
}

class ForgeDriver : public testing::Test {
 protected:
  test::TempHome home;
  std::unique_ptr<test::LoopbackMirror> mirror;
  std::unique_ptr<test::ForgeWorld> world;
  std::unique_ptr<test::DriverProcess> driver;
  test::SeededAccount account;

  void SetUp() override {
    // Skipping here skips the test body too, but TearDown still runs, with no driver to finish.
    if (!test::machine_java()) GTEST_SKIP() << "no JDK";
    test::MirrorSpec game;
    // Two recorded version documents serve four game versions: 1.20.1 is made from the one for
    // 1.21.11 and 1.8.9 from the one for 1.12.2.
    game.versions = {test::fixtures_dir() / "mojang/versions/1.21.11.json", test::fixtures_dir() / "mojang/versions/1.12.2.json",
                     test::renamed_version_document(home.root(), "1.21.11", "1.20.1"),
                     test::renamed_version_document(home.root(), "1.12.2", "1.8.9")};
    game.client_jar = test::standin_jar();
    game.asset_count = 4;
    game.java_runtimes = {8, 21};
    mirror = std::make_unique<test::LoopbackMirror>(game);
    // Built after the mirror because it takes it as an argument; the endpoints file then carries
    // the addresses of both servers.
    world = std::make_unique<test::ForgeWorld>(world_options(), *mirror);
    world->write_endpoints_file(*mirror, home.root() / "endpoints.json");
  }
  void TearDown() override {
    // Null when the test was skipped or, like the comparison of keys, never started a driver.
    if (driver) driver->finish(60s);
  }

  void start() {
    driver = std::make_unique<test::DriverProcess>(home.env(), std::vector<std::string>{"--endpoints", (home.root() / "endpoints.json").string()});
  }
  // The driver with a signed-in account, so that games can start.
  void start_signed_in() {
    // The account is put into the home folder before the process starts, so it is there from the
    // driver's first moment.
    auto seeded = account.seed(home);
    ASSERT_TRUE(seeded) << seeded.error().display();
    start();
  }

  json settings(const std::string& mc, const std::string& loader, const std::string& version) {
    return {{"name", loader + " " + version}, {"mcVersion", mc}, {"loader", loader}, {"loaderVersion", version},
            {"javaPath", nullptr}, {"memoryMinMb", 64}, {"memoryMaxMb", 256}, {"jvmArgs", ""}, {"width", nullptr}, {"height", nullptr}};
  }
  std::string create(const std::string& mc, const std::string& loader, const std::string& version) {
    // Creation takes the four fields that choose game and loader. The update after it sends the
    // complete settings, which bring the small heap of 64 to 256 MB and leave the Java path unset.
    auto c = driver->call("instances_create",
                          {{"input", {{"name", loader + " " + version}, {"mcVersion", mc}, {"loader", loader}, {"loaderVersion", version}}}});
    EXPECT_TRUE(c.ok) << c.raw;
    std::string id = c.value["id"];
    auto u = driver->call("instances_update", {{"id", id}, {"settings", settings(mc, loader, version)}});
    EXPECT_TRUE(u.ok) << u.raw;
    return id;
  }
  // The limit is generous because an installation may have to fetch a Java runtime and run five
  // processors one after another.
  test::DriverAnswer install(const std::string& id) { return driver->call("instance_install", {{"id", id}}, 240s); }
  json instance_row(const std::string& id) {
    auto list = driver->call("instances_list");
    for (const auto& row : list.value)
      if (row["id"] == id) return row;
    return nullptr;
  }

  // Starts the instance and waits for its end; the game's standard output lines.
  std::vector<std::string> play(const std::string& id) {
    auto launched = driver->call("instance_launch", {{"id", id}}, 240s);
    EXPECT_TRUE(launched.ok) << launched.raw;
    // Finds the first end recorded for the instance, so play() suits one run per instance: in a
    // second call the old event would end the wait at once.
    auto stopped = [&] {
      for (const auto& e : driver->events())
        if (e["event"] == "game-state" && e["payload"]["instanceId"] == id && e["payload"]["state"] == "stopped") return e["payload"];
      return json();
    };
    // Bounds the loop below: a game that never ends leaves a null value, which fails the exit code
    // check instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    while (stopped().is_null() && std::chrono::steady_clock::now() < deadline) {
      driver->call("instance_busy");
      std::this_thread::sleep_for(20ms);
    }
    auto end = stopped();
    EXPECT_EQ(end["exitCode"], 0) << end.dump();
    EXPECT_EQ(end["error"], nullptr) << end.dump();
    std::vector<std::string> out;
    // Keeps the order of arrival, on which the checks of entry point and arguments rely. Lines of
    // other streams and other instances are left out.
    for (const auto& e : driver->events())
      if (e["event"] == "game-log" && e["payload"]["instanceId"] == id && e["payload"]["stream"] == "stdout")
        out.push_back(e["payload"]["line"]);
    return out;
  }
  // A new instance of that loader version, started once (the driver signed in).
  std::vector<std::string> play_new(const std::string& mc, const std::string& loader, const std::string& version, std::string& id) {
    // There is no separate install call: launching a fresh instance has to run the whole
    // installation first, processors included.
    id = create(mc, loader, version);
    return play(id);
  }
  // The loader's entry point ran first, then handed over to the game.
  static void expect_started_through(const std::vector<std::string>& out, const std::string& main_class) {
    // A missing line gives out.size() as its position. That is why the size is checked first: it
    // prints the whole output when the entry point never ran, before its place at 0 is compared.
    auto at = [&](const std::string& line) { return std::find(out.begin(), out.end(), line) - out.begin(); };
    ASSERT_LT(at("MAIN-CLASS " + main_class), static_cast<long>(out.size())) << testing::PrintToString(out);
    EXPECT_EQ(at("MAIN-CLASS " + main_class), 0);
    EXPECT_LT(at("plain stdout line"), static_cast<long>(out.size()));
  }
  // The game got `value` right after `flag`.
  static void expect_game_arg(const std::vector<std::string>& out, const std::string& flag, const std::string& value) {
    // The game prints one "ARG" line per argument, so a flag's value is on the line after it: "ARG
    // --launchTarget" is followed by "ARG forgeclient".
    auto it = std::find(out.begin(), out.end(), "ARG " + flag);
    ASSERT_NE(it, out.end()) << flag;
    // A flag that is the last line has no value; this stops before the line behind it would be
    // read.
    ASSERT_NE(it + 1, out.end());
    EXPECT_EQ(*(it + 1), "ARG " + value);
  }

  fs::path meta() const { return home.data_dir() / "meta"; }
  fs::path library(const std::string& relative) const { return meta() / "libraries" / relative; }
  json stored_version(const std::string& id) const {
    return json::parse(test::read_file(meta() / "versions" / id / (id + ".json")), nullptr, false);
  }
  // Every library the installer brings is in the store with its bytes; the
  // ones only the installer carries were never asked of the repository.
  void expect_libraries_placed(const test::ForgeInstaller& inst) {
    for (const auto& lib : inst.libraries) {
      EXPECT_EQ(test::read_file(library(lib.library_path)), lib.bytes) << lib.coordinate;
      if (lib.source == test::ForgeLibrary::Source::Installer) {
        // Forge's repository is served from the root and NeoForge's below /releases/. Adding both
        // counts lets one check serve both loaders. It depends on the request record not having
        // been cleared since the installation.
        EXPECT_EQ(world->requests_starting_with("/" + lib.library_path) + world->requests_starting_with("/releases/" + lib.library_path), 0u)
            << lib.coordinate;
      }
    }
  }
};

TEST_F(ForgeDriver, StandInsKeepTheRealInstallersKeys) {
  // Compares names on one level and ignores values, so a fixture of another version will do: what
  // must agree is the format of the file.
  auto keys = [](const json& j) {
    std::set<std::string> out;
    for (const auto& [k, v] : j.items()) out.insert(k);
    return out;
  };
  auto fixture = [](const std::string& name) { return json::parse(test::read_file(test::fixtures_dir() / "forge" / name)); };
  const auto& modern = world->installer(Loader::Forge, kForge);
  auto profile = json::parse(modern.profile);
  EXPECT_EQ(keys(profile), keys(fixture("install_profile_modern_forge-1.20.1-47.1.0.json")));
  EXPECT_EQ(keys(json::parse(modern.version_json)), keys(fixture("installer_version_forge-1.20.2-48.1.0.json")));
  // Processors don't all carry the same keys, so each key is looked up among the known five
  // instead of comparing whole sets.
  for (const auto& p : profile["processors"])
    for (const auto& k : keys(p)) EXPECT_TRUE(std::set<std::string>({"sides", "jar", "classpath", "args", "outputs"}).contains(k)) << k;
  EXPECT_EQ(keys(json::parse(world->installer(Loader::Forge, kForge1122).version_json)),
            keys(fixture("installer_version_forge-1.12.2-14.23.5.2860.json")));
  auto legacy = json::parse(world->installer(Loader::Forge, kForgeLegacy).profile);
  auto real_legacy = fixture("install_profile_legacy_1.7.10-10.13.4.1614.json");
  EXPECT_EQ(keys(legacy), keys(real_legacy));
  // The old profile keeps its content in two nested objects, which the comparison of the top level
  // does not look into.
  EXPECT_EQ(keys(legacy["install"]), keys(real_legacy["install"]));
  EXPECT_EQ(keys(legacy["versionInfo"]), keys(real_legacy["versionInfo"]));
}

TEST_F(ForgeDriver, VersionListsComeFromTheRepositories) {
  start();
  struct Case {
    std::string loader, mc;
    json expected;
  };
  // 1.21.11-61.0.4 heads its list as the newest build but is not stable, because it was configured
  // as not recommended. In the NeoForge lists the build with the "-beta" suffix is the unstable
  // one.
  const Case cases[] = {
      // Newest first; the recommended build of promotions_slim.json is the stable one.
      {"forge", "1.21.11",
       json::parse(R"([{"id":"1.21.11-61.0.4","stable":false},{"id":"1.21.11-61.0.3","stable":true},{"id":"1.21.11-61.0.1","stable":false}])")},
      {"forge", "1.12.2", json::parse(R"([{"id":"1.12.2-14.23.5.2860","stable":true}])")},
      {"forge", "1.21.1", json::array()},  // "1.21.11-…" does not start with "1.21.1-"
      // 1.20.1 asks NeoForge's "forge" artifact, whose builds carry the game version.
      {"neoforge", "1.20.1", json::parse(R"([{"id":"1.20.1-47.1.0","stable":true},{"id":"1.20.1-47.1.79","stable":true}])")},
      {"neoforge", "1.21.11", json::parse(R"([{"id":"21.11.42","stable":true},{"id":"21.11.40-beta","stable":false}])")},
  };
  for (const auto& c : cases) {
    auto r = driver->call("versions_loader", {{"loader", c.loader}, {"mcVersion", c.mc}});
    ASSERT_TRUE(r.ok) << r.raw;
    EXPECT_EQ(r.value, c.expected) << c.loader << " " << c.mc;
  }
  // The two NeoForge cases ask one artifact each. The three Forge cases fetch the promotions three
  // times, so that answer is not kept from one call to the next.
  EXPECT_EQ(world->request_count("/releases/net/neoforged/forge/maven-metadata.xml"), 1u);
  EXPECT_EQ(world->request_count("/releases/net/neoforged/neoforge/maven-metadata.xml"), 1u);
  EXPECT_EQ(world->request_count("/net/minecraftforge/forge/promotions_slim.json"), 3u);
}

TEST_F(ForgeDriver, ModernForgeRunsItsClientProcessorsAndStarts) {
  start_signed_in();
  const auto& inst = world->installer(Loader::Forge, kForge);
  std::string id;
  auto out = play_new("1.21.11", "forge", kForge, id);
  expect_started_through(out, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  // These arguments come from the loader's version document, so finding them in the game's output
  // shows that it was merged with the one of 1.21.11.
  expect_game_arg(out, "--launchTarget", "forgeclient");
  expect_game_arg(out, "--fml.forgeVersion", "61.0.3");
  EXPECT_EQ(instance_row(id)["versionId"], inst.version_id);
  EXPECT_EQ(stored_version(inst.version_id)["inheritsFrom"], "1.21.11");
  // Installation and start together need the installer once.
  EXPECT_EQ(world->request_count(inst.url_path), 1u);
  expect_libraries_placed(inst);

  // The five client processors ran once each, in order; the server's never did.
  auto runs = world->processor_runs(inst);
  EXPECT_EQ(tasks_of(runs), (std::vector<std::string>{"MCP_DATA", "DOWNLOAD_MOJMAPS", "SPLIT", "RENAME", "PATCH"}));
  EXPECT_FALSE(fs::exists(meta() / "server-only.txt"));

  // What the outputs hold is what the arguments carried: the 'literal' value
  // without its apostrophes, the /data/ entry of the installer, the game's
  // client jar, a [coordinate] argument's file, built-ins inside longer texts.
  EXPECT_EQ(test::read_file(library(inst.output("MAPPINGS").library_path)), "20251209.120000");
  EXPECT_EQ(test::read_file(library(inst.output("PATCHED").library_path)), inst.binpatch);
  EXPECT_EQ(test::read_file(library(inst.output("MC_SRG").library_path)), "renamed 1.21.11");
  EXPECT_EQ(test::read_file(library(inst.output("MOJMAPS").library_path)), "mojmaps 1.21.11 client");
  // Covers the outputs not named one by one above, such as MC_EXTRA.
  for (const auto& o : inst.outputs) EXPECT_EQ(test::read_file(library(o.library_path)), o.content) << o.key;

  // The built-in values as the processor received them.
  ASSERT_FALSE(runs.empty());
  // One run is enough for the built-in values, as the first processor is given all of them in its
  // arguments.
  const auto& first = runs[0];
  EXPECT_EQ(arg_after(first, "--side"), "client");
  EXPECT_EQ(arg_after(first, "--root"), meta().string());
  EXPECT_EQ(arg_after(first, "--library-dir"), (meta() / "libraries").string());
  EXPECT_EQ(arg_after(first, "--json"), (meta() / "versions/1.21.11/1.21.11.json").string());
  EXPECT_EQ(arg_after(first, "--jar"), (meta() / "versions/1.21.11/1.21.11.jar").string());
  EXPECT_EQ(arg_after(first, "--version"), "1.21.11");
  // The "@zip" at the end of the coordinate sets the file's extension, so the argument must be the
  // path of the zip in the library store.
  EXPECT_EQ(arg_after(first, "--input"), library(inst.library("de.oceanlabs.mcp:mcp_config:1.21.11-20251209.120000@zip").library_path).string());
  // A placeholder without a known value is passed on unchanged, braces included; it is neither
  // emptied nor an error.
  EXPECT_EQ(arg_after(first, "--unknown"), "{NO_SUCH_KEY}");
  fs::path installer = arg_after(first, "--installer");
  EXPECT_EQ(installer.filename(), inst.file_name);
  EXPECT_EQ(test::read_file(installer), inst.bytes);
  // The processor works with the jar in the cache itself. The slash added to the prefix keeps a
  // sibling folder such as "installers-old" from matching.
  EXPECT_TRUE(installer.string().starts_with((home.data_dir() / "cache" / "installers").string() + "/")) << installer;
}

TEST_F(ForgeDriver, AnotherInstallFetchesNoInstallerAndRunsNoProcessor) {
  start();
  const auto& inst = world->installer(Loader::Forge, kForge);
  auto id = create("1.21.11", "forge", kForge);
  ASSERT_TRUE(install(id).ok);
  // Makes sure that the first installation did run the processors; otherwise their absence later
  // on would prove nothing.
  ASSERT_EQ(world->processor_runs(inst).size(), 5u);

  // Again with the version id stored: the quick path.
  world->clear_requests();
  // Requests and runs are both cleared here and not again, so the zero counts at the end of the
  // test cover the quick and the full installation.
  world->clear_processor_runs();
  auto again = install(id);
  ASSERT_TRUE(again.ok) << again.raw;
  EXPECT_EQ(world->requests_starting_with(inst.url_path), 0u);
  EXPECT_TRUE(world->processor_runs(inst).empty());

  // Again after a change of the game cleared the version id: the whole pipeline,
  // with the installer from the cache and every processor's outputs in place.
  ASSERT_TRUE(driver->call("instances_update", {{"id", id}, {"settings", settings("1.21.11", "forge", "1.21.11-61.0.1")}}).ok);
  // Switching to another loader version and back leaves the settings as they were but has cleared
  // the stored version id.
  ASSERT_TRUE(driver->call("instances_update", {{"id", id}, {"settings", settings("1.21.11", "forge", kForge)}}).ok);
  // The condition for the part below: with the id still stored, the installation would take the
  // quick path again.
  ASSERT_EQ(instance_row(id)["versionId"], nullptr);
  // The driver's events add up over the whole test, so reading starts behind those of the earlier
  // installations.
  const size_t events_before = driver->events().size();
  auto full = install(id);
  ASSERT_TRUE(full.ok) << full.raw;
  std::set<std::string> stages;
  for (size_t i = events_before; i < driver->events().size(); ++i) {
    const auto& e = driver->events()[i];
    if (e["event"] == "install-progress" && e["payload"]["instanceId"] == id) stages.insert(e["payload"]["stage"].get<std::string>());
  }
  // This stage belongs to the full pipeline. Seeing it while no request was made means that the
  // installer came from the cache.
  EXPECT_TRUE(stages.contains("Installer wird geladen")) << testing::PrintToString(stages);
  EXPECT_TRUE(stages.contains("Fertig"));
  EXPECT_EQ(world->requests_starting_with(inst.url_path), 0u);
  EXPECT_TRUE(world->processor_runs(inst).empty());
  EXPECT_EQ(instance_row(id)["versionId"], inst.version_id);
}

TEST_F(ForgeDriver, OutputsAlreadyInPlaceSkipTheirProcessorOnlyWhenTheirDigestsMatch) {
  const auto& inst = world->installer(Loader::Forge, kForge);
  // Every output but the patched jar in place: MC_EXTRA is expected in upper
  // case and matches all the same; MC_SRG holds other bytes.
  for (const auto& o : inst.outputs) {
    // Leaving this file out makes the last processor necessary, whatever happens to the others.
    if (o.key == "PATCHED") continue;
    // Written before the driver starts, so the installation finds these files as if an earlier one
    // had made them.
    test::write_file(library(o.library_path), o.key == "MC_SRG" ? "stale" : o.content);
  }
  start();
  auto id = create("1.21.11", "forge", kForge);
  auto r = install(id);
  ASSERT_TRUE(r.ok) << r.raw;
  // The first three processors find matching outputs and are skipped. The stale MC_SRG brings back
  // RENAME, and the missing patched jar brings back PATCH.
  EXPECT_EQ(tasks_of(world->processor_runs(inst)), (std::vector<std::string>{"RENAME", "PATCH"}));
  EXPECT_EQ(test::read_file(library(inst.output("MC_SRG").library_path)), "renamed 1.21.11");
  EXPECT_EQ(test::read_file(library(inst.output("PATCHED").library_path)), inst.binpatch);
}

TEST_F(ForgeDriver, ProcessorThatLeavesItsOutputUnwrittenFailsTheInstallation) {
  start();
  const auto& inst = world->installer(Loader::Forge, kForgeBroken);
  auto id = create("1.21.11", "forge", kForgeBroken);
  auto r = install(id);
  ASSERT_FALSE(r.ok) << r.raw;
  // Just the start is compared, which names the processor by its main class; the detail after the
  // colon is left open.
  EXPECT_TRUE(r.value.get<std::string>().starts_with("Loader-Prozessor net.quarrytide.standin.Processor fehlgeschlagen:")) << r.raw;
  // It ran and exited 0; nothing after it ran, and no version was stored.
  EXPECT_EQ(tasks_of(world->processor_runs(inst)), (std::vector<std::string>{"MCP_DATA", "DOWNLOAD_MOJMAPS", "SPLIT", "RENAME"}));
  // The version may be stored only once the processors are through, so a failed installation
  // leaves nothing behind that looks like a finished one.
  EXPECT_FALSE(fs::exists(meta() / "versions" / inst.version_id));
  EXPECT_EQ(instance_row(id)["versionId"], nullptr);
}

TEST_F(ForgeDriver, Forge1122FormatInstallsWithoutProcessorsAndStarts) {
  start_signed_in();
  const auto& inst = world->installer(Loader::Forge, kForge1122);
  std::string id;
  auto out = play_new("1.12.2", "forge", kForge1122, id);
  expect_started_through(out, "net.minecraft.launchwrapper.Launch");
  // This version starts through the launch wrapper, which finds Forge by the class named in this
  // argument.
  expect_game_arg(out, "--tweakClass", "net.minecraftforge.fml.common.launcher.FMLTweaker");
  EXPECT_EQ(instance_row(id)["versionId"], inst.version_id);
  EXPECT_EQ(stored_version(inst.version_id)["inheritsFrom"], "1.12.2");
  // The Forge jar (empty URL) from the installer, the launch wrapper from the game vendor's repository.
  expect_libraries_placed(inst);
  auto mirror_requests = mirror->requests();
  EXPECT_NE(std::find(mirror_requests.begin(), mirror_requests.end(), "/libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"),
            mirror_requests.end());
  // No processors: no run, no work folder.
  EXPECT_FALSE(fs::exists(inst.run_log));
  // Work folders are recognised by a name ending in "-data". A missing cache folder ends the walk
  // at once, which is fine here, as no such folder may exist.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home.data_dir() / "cache", ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    EXPECT_FALSE(it->is_directory() && it->path().filename().string().ends_with("-data")) << it->path();
}

TEST_F(ForgeDriver, LegacyForgeInstallsFromItsOldProfileAndStarts) {
  start_signed_in();
  const auto& inst = world->installer(Loader::Forge, kForgeLegacy);
  std::string id;
  auto out = play_new("1.8.9", "forge", kForgeLegacy, id);
  expect_started_through(out, "net.minecraft.launchwrapper.Launch");
  expect_game_arg(out, "--tweakClass", "net.minecraftforge.fml.common.launcher.FMLTweaker");
  EXPECT_EQ(instance_row(id)["versionId"], inst.version_id);
  expect_libraries_placed(inst);
  // Libraries on the old file server's bases (http and https) came from the current repository.
  EXPECT_EQ(world->requests_starting_with("/maven/"), 0u);
  EXPECT_EQ(world->request_count("/" + inst.library("com.typesafe:config:1.2.1").library_path), 1u);
  EXPECT_EQ(world->request_count("/" + inst.library("org.scala-lang:scala-library:2.11.1").library_path), 1u);
  auto stored = stored_version(inst.version_id);
  EXPECT_EQ(stored["inheritsFrom"], "1.8.9");
  for (const auto& lib : stored["libraries"]) {
    // The stored document itself must carry the current address, not just the download, because
    // later installations read it again. Entries without a URL are left as they are.
    if (lib.contains("url")) {
      EXPECT_EQ(lib["url"], world->base() + "/") << lib.dump();
    }
  }
}

TEST_F(ForgeDriver, NeoForgeAndForgeOfOneNumberKeepTheirOwnInstallersAndOutputs) {
  start_signed_in();
  const auto& forge = world->installer(Loader::Forge, kForge1201);
  const auto& neo = world->installer(Loader::NeoForge, kForge1201);
  // The condition that gives this test its point: with different file names the two installers
  // could not get in each other's way in the cache.
  ASSERT_EQ(forge.file_name, neo.file_name);
  std::string forge_id, neo_id;
  // The order matters for the processor runs checked below: Forge goes first and makes the outputs
  // both share, which NeoForge then finds.
  auto forge_out = play_new("1.20.1", "forge", kForge1201, forge_id);
  auto neo_out = play_new("1.20.1", "neoforge", kForge1201, neo_id);
  expect_started_through(forge_out, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  expect_started_through(neo_out, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  expect_game_arg(neo_out, "--fml.forgeGroup", "net.neoforged");
  EXPECT_EQ(instance_row(forge_id)["versionId"], forge.version_id);
  EXPECT_EQ(instance_row(neo_id)["versionId"], neo.version_id);

  // Each installer fetched once, from its own repository, kept as a file of its own.
  EXPECT_EQ(world->request_count(forge.url_path), 1u);
  EXPECT_EQ(world->request_count(neo.url_path), 1u);
  // Multisets keep duplicates, so a third copy of one installer would be noticed; a plain set
  // would hide it.
  std::multiset<std::string> cached, data;
  for (const auto& f : files_named(home.data_dir() / "cache", forge.file_name)) cached.insert(test::read_file(f));
  EXPECT_EQ(cached, (std::multiset<std::string>{forge.bytes, neo.bytes}));
  // The patch data each installer brings is unpacked under the same file name, so the two need
  // separate work folders.
  for (const auto& f : files_named(home.data_dir() / "cache", "client.lzma")) data.insert(test::read_file(f));
  EXPECT_EQ(data, (std::multiset<std::string>{forge.binpatch, neo.binpatch}));

  // Each patched jar from its own installer; NeoForge made its own mappings and
  // patched jar and found the outputs both share in place.
  EXPECT_EQ(test::read_file(library(forge.output("PATCHED").library_path)), forge.binpatch);
  EXPECT_EQ(test::read_file(library(neo.output("PATCHED").library_path)), neo.binpatch);
  EXPECT_EQ(tasks_of(world->processor_runs(forge)), (std::vector<std::string>{"MCP_DATA", "DOWNLOAD_MOJMAPS", "SPLIT", "RENAME", "PATCH"}));
  // DOWNLOAD_MOJMAPS, SPLIT and RENAME are missing because their outputs were already there with
  // the expected digests.
  EXPECT_EQ(tasks_of(world->processor_runs(neo)), (std::vector<std::string>{"MCP_DATA", "PATCH"}));
  expect_libraries_placed(forge);
  expect_libraries_placed(neo);
}

TEST_F(ForgeDriver, NeoForgeInstallsFromItsOwnArtifactAndStarts) {
  start_signed_in();
  const auto& inst = world->installer(Loader::NeoForge, kNeoForge);
  // The artifact here is "neoforge" and the version stands without the game version, unlike the
  // builds for 1.20.1, which come from the "forge" artifact.
  ASSERT_EQ(inst.url_path, "/releases/net/neoforged/neoforge/21.11.42/neoforge-21.11.42-installer.jar");
  std::string id;
  auto out = play_new("1.21.11", "neoforge", kNeoForge, id);
  expect_started_through(out, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  expect_game_arg(out, "--fml.neoForgeVersion", kNeoForge);
  EXPECT_EQ(instance_row(id)["versionId"], "neoforge-21.11.42");
  EXPECT_EQ(world->request_count(inst.url_path), 1u);
  // All five run, because each test begins with an empty home folder and nothing is shared with
  // another loader.
  EXPECT_EQ(tasks_of(world->processor_runs(inst)), (std::vector<std::string>{"MCP_DATA", "DOWNLOAD_MOJMAPS", "SPLIT", "RENAME", "PATCH"}));
  for (const auto& o : inst.outputs) EXPECT_EQ(test::read_file(library(o.library_path)), o.content) << o.key;
  expect_libraries_placed(inst);
}

TEST_F(ForgeDriver, DamagedInstallerIsRefusedAndNotKept) {
  start();
  const auto& inst = world->installer(Loader::Forge, kForge1122);
  // Every answer flips the installer's bytes: they never match the published SHA-1.
  world->set_fault(inst.url_path, {.corrupt = true});
  auto id = create("1.12.2", "forge", kForge1122);
  auto first = install(id);
  ASSERT_FALSE(first.ok) << first.raw;
  // At least one and not exactly one, so the test does not fix how often a damaged download is
  // tried again.
  EXPECT_GE(world->request_count(inst.url_path + ".sha1"), 1u);
  // A damaged jar left in the cache could be picked up by the next installation, so it must not
  // remain under its name in any folder.
  EXPECT_TRUE(files_named(home.data_dir() / "cache", inst.file_name).empty());
  EXPECT_EQ(instance_row(id)["versionId"], nullptr);
  // Once the repository answers well, the next installation fetches it again.
  world->clear_faults();
  // Without this the requests of the failed attempt would be counted too, and the check for
  // exactly one would fail.
  world->clear_requests();
  auto second = install(id);
  ASSERT_TRUE(second.ok) << second.raw;
  EXPECT_EQ(world->request_count(inst.url_path), 1u);
  auto cached = files_named(home.data_dir() / "cache", inst.file_name);
  // Has to stop the test on a mismatch, because the next line reads the first entry.
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(test::read_file(cached[0]), inst.bytes);
}

}  // namespace
}  // namespace qt::loaders
