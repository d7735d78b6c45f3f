// Full installations against a loopback mirror built from the real version
// documents of the fixtures.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>

#include "core/hash.hpp"
#include "support/install_support.hpp"
#include "install/pipeline.hpp"
#include "meta/rules.hpp"
#include "meta/version.hpp"
#include "state/instance_store.hpp"
#include "support/mirror.hpp"
#include "support/mock_server.hpp"

namespace qt::install {
namespace {

namespace fs = std::filesystem;
using test::Progress;

// Shared setup for installations against a mirror. A test calls serve() first, because mirror is
// null until then and the endpoints still point elsewhere; it then creates an instance or calls
// install_version directly and compares files, progress events and the mirror's request log.
struct PipelineFixture : ::testing::Test {
  test::TempHome home;
  std::unique_ptr<test::LoopbackMirror> mirror;  // outlives the state's connections
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink sink;
  fs::path meta = state->data_dir / "meta";

  // Each version names a recorded document; java lists the major versions of the runtimes the
  // mirror offers, which the Forge and NeoForge tests need.
  void serve(std::vector<std::string> versions, std::vector<uint32_t> java = {}) {
    test::MirrorSpec spec;
    for (const auto& v : versions) spec.versions.push_back(test::fixtures_dir() / "mojang/versions" / (v + ".json"));
    spec.java_runtimes = std::move(java);
    mirror = std::make_unique<test::LoopbackMirror>(spec);
    // The endpoints file is what the driver reads; use it here as well.
    auto file = home.root() / "endpoints.json";
    mirror->write_endpoints_file(file);
    ASSERT_TRUE(state->endpoints.apply_file(file));
  }

  // Inserts the row directly and leaves version_id unset, so the first installation of the
  // instance takes the full pipeline instead of the fast path.
  state::Instance make_instance(const std::string& id, const std::string& mc, state::Loader loader,
                                std::optional<std::string> loader_version = std::nullopt) {
    {
      // The inner block releases the database lock before load_instance reads the same database.
      auto db = state->db.lock();
      auto st = db->prepare(
          "INSERT INTO instances (id, name, mc_version, loader, loader_version, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 1)");
      EXPECT_TRUE(st);
      st->bind(1, id).bind(2, id).bind(3, mc).bind(4, std::string(state::name_of(loader))).bind(5, loader_version);
      EXPECT_TRUE(st->run());
    }
    return *state::load_instance(*state, id);
  }

  // The id that an installation recorded for the instance; its presence is what lets a later run
  // take the fast path.
  std::optional<std::string> stored_version_id(const std::string& id) { return state::load_instance(*state, id)->version_id; }

  // The layout a vanilla installation of this version must leave.
  void expect_installed(const std::string& version_id) {
    SCOPED_TRACE(version_id);
    const auto* mv = mirror->content().version(version_id);
    // A fatal assertion leaves this helper but not the calling test, so the pointer is not used
    // below while the test itself goes on.
    ASSERT_NE(mv, nullptr);
    EXPECT_EQ(test::read_file(meta / "versions" / version_id / (version_id + ".json")), mv->text);
    auto v = meta::VersionJson::deserialize_str(mv->text);
    ASSERT_TRUE(v);
    EXPECT_EQ(sha1_of(meta / "versions" / version_id / (version_id + ".jar")), v->downloads->client->sha1);
    size_t libraries = 0, natives = 0;
    // Resolves the libraries with the production code, so the expected paths and sums follow the
    // same rules as the installation.
    for (const auto& lib : meta::resolve_libraries(state->data_dir, v->libraries, true, state->endpoints)) {
      ASSERT_TRUE(lib.url);
      EXPECT_EQ(sha1_of(lib.path), lib.sha1) << lib.path;
      ++libraries;
      // is_natives is a bool and adds 0 or 1 to the count.
      natives += lib.is_natives;
    }
    // The lower bounds keep the loop above from passing on an empty or nearly empty library list.
    EXPECT_GT(libraries, 10u);
    EXPECT_GT(natives, 0u);
    const auto& logging = v->logging->client->file;
    EXPECT_EQ(sha1_of(meta / "assets/log_configs" / logging.id), logging.sha1);
    EXPECT_EQ(sha1_of(meta / "assets/indexes" / (v->assetIndex->id + ".json")), v->assetIndex->sha1);
    for (const auto* f : mirror->content().files_of(test::MirrorFile::Kind::Asset))
      if (fs::exists(meta / "assets/objects" / f->sha1.substr(0, 2) / f->sha1)) {
        // The mirror may hold assets of several served versions, and those of a version not
        // installed yet are absent. This loop therefore checks the content of what exists;
        // completeness is checked against the index below.
        EXPECT_EQ(sha1_of(meta / "assets/objects" / f->sha1.substr(0, 2) / f->sha1), f->sha1);
      }
    // Every object the index lists is there.
    auto index = nlohmann::json::parse(test::read_file(meta / "assets/indexes" / (v->assetIndex->id + ".json")));
    for (const auto& [name, object] : index["objects"].items()) {
      // Objects are stored by hash in a folder named after its first two digits, so a hash
      // beginning "ab12" lies at ab/ab12 and so on.
      std::string hash = object["hash"];
      EXPECT_TRUE(fs::is_regular_file(meta / "assets/objects" / hash.substr(0, 2) / hash)) << name;
    }
    // The natives folder holds the native libraries of this system, flat.
    auto native_files = test::tree_of(meta / "natives" / version_id);
    // An empty tree would make the loop below pass without checking a file.
    ASSERT_FALSE(native_files.empty());
    for (const auto& f : native_files) {
      EXPECT_EQ(f.find('/'), std::string::npos) << f;
      EXPECT_TRUE(f.ends_with(".so")) << f;
    }
  }

  // A missing file gives nullopt instead of an error, so comparing it with an expected sum fails
  // cleanly.
  static std::optional<std::string> sha1_of(const fs::path& p) {
    if (!fs::is_regular_file(p)) return std::nullopt;
    return core::sha1_hex(test::read_file(p));
  }
};

const std::vector<std::string> kFullStages{"Versionsdaten werden geladen", "Bibliotheken werden geladen", "Bibliotheken",
                                           "Assets werden geladen", "Assets", "Fertig"};
// Totals stay at 0 because nothing has to be fetched, and the fast path ends without the "Fertig"
// report of the full pipeline.
const std::vector<Progress> kFastPathReports{{"Bibliotheken werden geladen", 0, 0},
                                             {"Bibliotheken", 0, 0},
                                             {"Assets werden geladen", 0, 0},
                                             {"Assets", 0, 0}};

TEST_F(PipelineFixture, ModernAndOldVersionsInstallAndSecondRunsAskNothing) {
  serve({"1.21.11", "1.12.2"});
  for (const std::string mc : {"1.21.11", "1.12.2"}) {
    SCOPED_TRACE(mc);
    sink.clear();
    auto instance = make_instance("inst-" + mc, mc, state::Loader::Vanilla);
    // The reporter ties the events to one instance id, which the loop over the payloads checks
    // below.
    download::ProgressReporter reporter{sink, instance.id};
    auto id = install_instance_version(*state, reporter, instance);
    ASSERT_TRUE(id) << id.error().display();
    EXPECT_EQ(*id, mc);
    EXPECT_EQ(stored_version_id(instance.id), mc);
    expect_installed(mc);
    EXPECT_EQ(sink.stages(), kFullStages);
    EXPECT_EQ(sink.progress().back(), (Progress{"Fertig", 1, 1}));
    for (const auto& [name, payload] : sink.events()) EXPECT_EQ(payload["instanceId"], instance.id);

    // Second run, fast path: nothing is asked, nothing is recorded again.
    sink.clear();
    mirror->clear_requests();
    // The instance is loaded again because the local copy predates the installation and lacks the
    // stored version id; passing the old copy would run the full pipeline.
    auto again = install_instance_version(*state, reporter, *state::load_instance(*state, instance.id));
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(*again, mc);
    EXPECT_EQ(sink.progress(), kFastPathReports);
    // front() belongs to the failure message, which is evaluated when requests exist, so the empty
    // list is not accessed.
    EXPECT_EQ(mirror->request_count(), 0u) << mirror->requests().front();

    // A full run over installed files asks nothing either.
    sink.clear();
    // install_version takes no instance and thus has no fast path. The version document is already
    // on disk, so the "Versionsdaten" stage is absent, but the run still closes with "Fertig".
    ASSERT_TRUE(install_version(*state, reporter, mc, state::Loader::Vanilla, std::nullopt));
    EXPECT_EQ(mirror->request_count(), 0u);
    EXPECT_EQ(sink.stages(), (std::vector<std::string>{"Bibliotheken werden geladen", "Bibliotheken",
                                                       "Assets werden geladen", "Assets", "Fertig"}));
  }
  // The old version's natives come from classifier jars, the modern one's from natives artifacts.
  EXPECT_TRUE(fs::exists(meta / "natives/1.12.2/liblwjgl-platform.so"));
  // The modern library has another file name, so this also shows that its separate natives
  // artifact was unpacked.
  EXPECT_TRUE(fs::exists(meta / "natives/1.21.11/liblwjgl.so"));
}

TEST_F(PipelineFixture, FastPathRepairsAndFallsBack) {
  serve({"1.21.11"});
  // A vanilla instance may carry a loader version; the value must not influence the installation.
  auto instance = make_instance("a", "1.21.11", state::Loader::Vanilla, "ignored-loader-version");
  download::ProgressReporter reporter{sink, "a"};
  ASSERT_TRUE(install_instance_version(*state, reporter, instance));

  // Missing files are fetched again and the natives rebuilt on the fast path.
  fs::remove(meta / "versions/1.21.11/1.21.11.jar");
  fs::remove_all(meta / "natives/1.21.11");
  mirror->clear_requests();
  sink.clear();
  ASSERT_TRUE(install_instance_version(*state, reporter, *state::load_instance(*state, "a")));
  // The client jar accounts for the single request. The natives are rebuilt from library jars
  // still on disk, without the network.
  EXPECT_EQ(mirror->request_count(), 1u);
  EXPECT_TRUE(fs::exists(meta / "versions/1.21.11/1.21.11.jar"));
  EXPECT_FALSE(test::tree_of(meta / "natives/1.21.11").empty());
  EXPECT_EQ(sink.stages(), (std::vector<std::string>{"Bibliotheken werden geladen", "Bibliotheken",
                                                     "Assets werden geladen", "Assets"}));

  // A deleted version document sends the instance through the full pipeline again.
  fs::remove(meta / "versions/1.21.11/1.21.11.json");
  sink.clear();
  ASSERT_TRUE(install_instance_version(*state, reporter, *state::load_instance(*state, "a")));
  // The stored version id alone is not enough for the fast path; the document has to exist as
  // well. Here the first stage reported is that of the full pipeline.
  EXPECT_EQ(sink.stages().front(), "Versionsdaten werden geladen");
  EXPECT_EQ(stored_version_id("a"), "1.21.11");

  // A document that cannot be read fails the fast path; no full pipeline follows.
  test::write_file(meta / "versions/1.21.11/1.21.11.json", "{broken");
  sink.clear();
  mirror->clear_requests();
  auto broken = install_instance_version(*state, reporter, *state::load_instance(*state, "a"));
  ASSERT_FALSE(broken);
  // An existing but unreadable document counts as present, so the fast path is chosen and then
  // fails while parsing. That happens before the first report and before a request, which explains
  // the two empty checks below.
  EXPECT_EQ(broken.error().kind(), core::ErrorKind::Json);
  EXPECT_EQ(mirror->request_count(), 0u);
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(PipelineFixture, UnknownVersionAndLoaderSteps) {
  // The mirror offers Java 21, the runtime that the Forge step of this test looks for.
  serve({"1.21.11"}, {21});
  download::ProgressReporter reporter{sink, "x"};
  // Not in the manifest and not on disk.
  auto missing = install_version(*state, reporter, "0.0-nowhere", state::Loader::Vanilla, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Minecraft-Version 0.0-nowhere nicht gefunden.");
  // The manifest stage is reported before the lookup, so the user sees one report even for a
  // version that does not exist.
  EXPECT_EQ(sink.progress(), (std::vector<Progress>{{"Versionsdaten werden geladen", 0, 0}}));
  // Ids from the page are checked before they become paths.
  auto unsafe = install_version(*state, reporter, "../../x", state::Loader::Vanilla, std::nullopt);
  ASSERT_FALSE(unsafe);
  EXPECT_FALSE(fs::exists(state->data_dir / "x.json"));

  // Fabric without a loader version: the vanilla files first, then the refusal.
  sink.clear();
  // The missing loader version is noticed when the loader step begins. By then the vanilla pass is
  // complete and its files stay for a later attempt.
  auto fabric = install_version(*state, reporter, "1.21.11", state::Loader::Fabric, std::nullopt);
  ASSERT_FALSE(fabric);
  EXPECT_EQ(fabric.error().display(), "Keine Loader-Version gewählt.");
  EXPECT_EQ(sink.stages(), (std::vector<std::string>{"Versionsdaten werden geladen", "Bibliotheken werden geladen",
                                                     "Bibliotheken", "Assets werden geladen", "Assets"}));
  EXPECT_TRUE(fs::exists(meta / "versions/1.21.11/1.21.11.jar"));

  // Forge without a loader version: the game's Java runtime is put in place first.
  sink.clear();
  // Here the vanilla files exist already, so the run reaches the Java step quickly. The runtime is
  // kept although the installation ends in an error.
  auto forge = install_version(*state, reporter, "1.21.11", state::Loader::Forge, std::nullopt);
  ASSERT_FALSE(forge);
  EXPECT_EQ(forge.error().display(), "Keine Loader-Version gewählt.");
  auto stages = sink.stages();
  EXPECT_NE(std::find(stages.begin(), stages.end(), "Java 21 wird heruntergeladen"), stages.end());
  EXPECT_TRUE(fs::is_regular_file(state->data_dir / "java/21/jdk-21.0.99+1-jre/bin/java"));
  // "Fertig" must not be reported by a failed installation.
  EXPECT_EQ(std::find(stages.begin(), stages.end(), "Fertig"), stages.end());
}

// A loopback stand-in of the Fabric metadata service and its Maven repository.
struct FabricService {
  // The server's threads read profiles while a test may replace an answer, hence the mutex below.
  test::MockServer server;
  std::mutex m;
  std::map<std::string, std::pair<int, std::string>> profiles;  // loader version -> status, body
  // The served library jar; a test compares the installed file with these bytes.
  const std::string jar = test::make_zip({{"fabric.mod.json", "{}"}});

  FabricService() {
    // The route is fixed to game version 1.12.2 and captures the loader version as the key into
    // profiles. A loader version without an entry is a 404, like an unknown pair at the real
    // service.
    server.http().Get(R"(/v2/versions/loader/1\.12\.2/([^/]+)/profile/json)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      auto it = profiles.find(req.matches[1].str());
      if (it == profiles.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    });
    server.http().Get("/maven/net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar",
                      [this](const httplib::Request&, httplib::Response& res) { res.set_content(jar, "application/java-archive"); });
    server.start();
  }
  // A second call for the same loader version replaces the first answer, which lets a test install
  // successfully and then make the service fail.
  void answer(const std::string& loader_version, int status, std::string body = "") {
    std::lock_guard lock(m);
    profiles[loader_version] = {status, std::move(body)};
  }
  // Changes the two Fabric addresses and leaves the game's files on the mirror. It must follow
  // serve(), which applies an endpoints file to the same structure.
  void point(state::Endpoints& e) {
    e.fabric_meta = server.base() + "/v2";
    e.fabric_maven = server.base() + "/maven";
  }
};

TEST_F(PipelineFixture, FabricProfileInstallsThroughThePipeline) {
  serve({"1.12.2"});
  FabricService fabric;
  fabric.point(state->endpoints);
  const std::string id = "fabric-loader-0.16.0-1.12.2";
  // The library entry gives a repository base and a name but no path. The path is derived from the
  // name: net.fabricmc:fabric-loader:0.16.0 becomes
  // net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar, the route served above.
  fabric.answer("0.16.0", 200, fmt::format(R"({{"id":"{}","mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient",
      "libraries":[{{"name":"net.fabricmc:fabric-loader:0.16.0","url":"{}/maven/"}}]}})", id, fabric.server.base()));

  auto instance = make_instance("f", "1.12.2", state::Loader::Fabric, "0.16.0");
  download::ProgressReporter reporter{sink, "f"};
  auto r = install_instance_version(*state, reporter, instance);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, id);
  // What gets recorded is the loader profile's id, not the game version, so later runs take the
  // fast path with the loader's document.
  EXPECT_EQ(stored_version_id("f"), id);
  // The loader's library came in the second pass, the game's client jar was copied to the loader's version.
  EXPECT_EQ(test::read_file(meta / "libraries/net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar"), fabric.jar);
  EXPECT_EQ(sha1_of(meta / "versions" / id / (id + ".jar")), sha1_of(meta / "versions/1.12.2/1.12.2.jar"));
  // The profile lists no natives itself; these come from the libraries of the game version beneath
  // it.
  EXPECT_FALSE(test::tree_of(meta / "natives" / id).empty());
  // The library and asset stages appear twice: once for the game version, and again after the
  // profile has added the loader's library.
  EXPECT_EQ(sink.stages(), (std::vector<std::string>{"Versionsdaten werden geladen", "Bibliotheken werden geladen", "Bibliotheken",
                                                     "Assets werden geladen", "Assets", "Loader-Profil wird geladen",
                                                     "Bibliotheken werden geladen", "Bibliotheken", "Assets werden geladen",
                                                     "Assets", "Fertig"}));

  // The service failing: the full pipeline goes on with the stored profile.
  fabric.answer("0.16.0", 503);
  sink.clear();
  // A 503 says nothing about the pair of versions, so the profile stored by the first run is good
  // enough to continue.
  auto offline = install_version(*state, reporter, "1.12.2", state::Loader::Fabric, "0.16.0");
  ASSERT_TRUE(offline) << offline.error().display();
  EXPECT_EQ(*offline, id);
  EXPECT_EQ(sink.progress().back(), (Progress{"Fertig", 1, 1}));
  // A refusal of the pair still ends it.
  fabric.answer("0.16.0", 404);
  // A 404 is a definite answer about this pair, so it overrides the stored profile and becomes the
  // error the user sees.
  auto refused = install_version(*state, reporter, "1.12.2", state::Loader::Fabric, "0.16.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Fabric 0.16.0 für Minecraft 1.12.2 nicht gefunden (HTTP 404).");
}

// The game's client jar comes from its host once per game version: a loader
// version's folder gets a copy from the game version's folder, for the first
// loader instance as for one of a game version installed before.
TEST_F(PipelineFixture, ALoaderVersionCopiesTheClientJarInsteadOfFetchingIt) {
  serve({"1.12.2"});
  FabricService fabric;
  fabric.point(state->endpoints);
  for (const std::string loader : {"0.16.0", "0.16.1"})
    fabric.answer(loader, 200, fmt::format(R"({{"id":"fabric-loader-{}-1.12.2","mainClass":"x.Main","libraries":[]}})", loader));
  // One game version is served, so one client jar is expected and clients[0] can be used below.
  const auto clients = mirror->content().files_of(test::MirrorFile::Kind::ClientJar);
  ASSERT_EQ(clients.size(), 1u);
  // Counts requests for the client jar alone, because the other downloads of a run would hide a
  // second fetch in the total.
  auto client_requests = [&] {
    auto seen = mirror->requests();
    return std::count(seen.begin(), seen.end(), clients[0]->url_path);
  };

  download::ProgressReporter reporter{sink, "f"};
  auto first = install_instance_version(*state, reporter, make_instance("f1", "1.12.2", state::Loader::Fabric, "0.16.0"));
  ASSERT_TRUE(first) << first.error().display();
  // The first loader instance also installs the game version, and the jar is fetched for that
  // folder once and copied for the loader.
  EXPECT_EQ(client_requests(), 1);
  auto second = install_instance_version(*state, reporter, make_instance("f2", "1.12.2", state::Loader::Fabric, "0.16.1"));
  ASSERT_TRUE(second) << second.error().display();
  // The count stays at 1: the second loader version finds the jar in the game version's folder.
  EXPECT_EQ(client_requests(), 1);
  for (const std::string id : {"fabric-loader-0.16.0-1.12.2", "fabric-loader-0.16.1-1.12.2"})
    EXPECT_EQ(sha1_of(meta / "versions" / id / (id + ".jar")), clients[0]->sha1) << id;
}

// The returned id names the folders the later steps write and clear: an id
// that climbs out of the version store ends the installation before them.
TEST_F(PipelineFixture, FabricProfileIdThatClimbsOutRemovesNothing) {
  serve({"1.12.2"});
  FabricService fabric;
  fabric.point(state->endpoints);
  // The parent is valid, so the id is the only thing that can end this installation.
  fabric.answer("0.0.1", 200, R"({"id":"../../..","inheritsFrom":"1.12.2"})");
  // From meta/natives the id climbs to meta, then to the data folder, then to its parent. Clearing
  // the natives folder for this id would therefore delete the directory that holds this file.
  const fs::path outside = state->data_dir.parent_path() / "keep.txt";
  test::write_file(outside, "keep");
  // A neighbour inside the natives store, to show that clearing did not reach the store itself
  // either.
  test::write_file(meta / "natives/keep/keep.txt", "keep");

  download::ProgressReporter reporter{sink, "f"};
  auto r = install_version(*state, reporter, "1.12.2", state::Loader::Fabric, "0.0.1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Ungültige Versions-ID: ../../..");
  EXPECT_EQ(test::read_file(outside), "keep");
  EXPECT_EQ(test::read_file(meta / "natives/keep/keep.txt"), "keep");
  // The vanilla pass ran before the profile was requested, so its files remain after the refusal.
  EXPECT_TRUE(fs::exists(meta / "versions/1.12.2/1.12.2.jar"));
  auto stages = sink.stages();
  EXPECT_EQ(std::find(stages.begin(), stages.end(), "Fertig"), stages.end());
}

TEST_F(PipelineFixture, ForgeInstallerInstallsThroughThePipeline) {
  serve({"1.12.2"}, {8});
  const std::string id = "1.12.2-forge-14.23.5.2860";
  const std::string forge_jar = test::make_zip({{"net/minecraftforge/Forge.class", "forge"}});
  const std::string forge_path = "net/minecraftforge/forge/1.12.2-14.23.5.2860/forge-1.12.2-14.23.5.2860.jar";
  // The empty url means that there is no download address; the jar has to come from the
  // installer's maven folder. Its sum and size are computed from the bytes packed below, so
  // verification can succeed.
  const std::string document = fmt::format(
      R"({{"id":"{}","inheritsFrom":"1.12.2","mainClass":"net.minecraft.launchwrapper.Launch","libraries":[
          {{"name":"net.minecraftforge:forge:1.12.2-14.23.5.2860",
           "downloads":{{"artifact":{{"path":"{}","url":"","sha1":"{}","size":{}}}}}}}]}})",
      id, forge_path, core::sha1_hex(forge_jar), forge_jar.size());
  // The profile points to version.json inside the same archive, and the library lies at "maven/"
  // plus its repository path. No processing steps are listed, so installing comes down to
  // unpacking and merging.
  const std::string installer = test::make_zip(
      {{"install_profile.json", R"({"json":"/version.json"})"}, {"version.json", document}, {"maven/" + forge_path, forge_jar}});
  test::MockServer forge;
  // The handler counts on a server thread and the test reads the number at the end.
  std::atomic<int> installer_requests{0};
  forge.http().Get("/net/minecraftforge/forge/1.12.2-14.23.5.2860/forge-1.12.2-14.23.5.2860-installer.jar",
                   [&](const httplib::Request&, httplib::Response& res) {
                     ++installer_requests;
                     res.set_content(installer, "application/java-archive");
                   });
  forge.start();
  // Set after serve(), whose endpoints file is applied to the same structure.
  state->endpoints.forge_maven = forge.base();

  auto instance = make_instance("forge", "1.12.2", state::Loader::Forge, "1.12.2-14.23.5.2860");
  download::ProgressReporter reporter{sink, "forge"};
  auto r = install_instance_version(*state, reporter, instance);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, id);
  EXPECT_EQ(stored_version_id("forge"), id);
  EXPECT_EQ(test::read_file(meta / "libraries" / forge_path), forge_jar);
  EXPECT_EQ(sha1_of(meta / "versions" / id / (id + ".jar")), sha1_of(meta / "versions/1.12.2/1.12.2.jar"));
  EXPECT_FALSE(test::tree_of(meta / "natives" / id).empty());
  // Java is fetched after the vanilla pass and before the installer, then the loader's own
  // libraries are placed, and a second general pass completes the merged version. Moving a step
  // changes this list.
  EXPECT_EQ(sink.stages(), (std::vector<std::string>{"Versionsdaten werden geladen", "Bibliotheken werden geladen", "Bibliotheken",
                                                     "Assets werden geladen", "Assets", "Java 8 wird heruntergeladen",
                                                     "Java 8 wird entpackt (jdk-8.0.99+1)", "Installer wird geladen",
                                                     "Loader-Bibliotheken werden geladen", "Loader-Bibliotheken",
                                                     "Bibliotheken werden geladen", "Bibliotheken", "Assets werden geladen", "Assets",
                                                     "Fertig"}));

  // Every later full installation takes the installer from the cache.
  ASSERT_TRUE(install_version(*state, reporter, "1.12.2", state::Loader::Forge, "1.12.2-14.23.5.2860"));
  // The count includes the first installation, so 1 means that the second run did not download the
  // installer again.
  EXPECT_EQ(installer_requests.load(), 1);
}

TEST_F(PipelineFixture, ForgeWithoutJavaVersionUsesJava8) {
  // No game version is served; the document written below is found on disk, which is enough to
  // install from.
  serve({}, {8});
  test::write_file(meta / "versions/old/old.json", R"({"id":"old","libraries":[]})");
  download::ProgressReporter reporter{sink, "x"};
  // The document has no Java version, so the runtime falls back to 8. The loader version is
  // omitted so that the run stops right after the Java step.
  auto r = install_version(*state, reporter, "old", state::Loader::NeoForge, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Keine Loader-Version gewählt.");
  EXPECT_TRUE(fs::is_regular_file(state->data_dir / "java/8/jdk-8.0.99+1-jre/bin/java"));
}

TEST_F(PipelineFixture, FullInstallationsRunOneAfterAnother) {
  serve({"1.12.2"});
  // A slow client jar keeps the first installation busy while the second one asks for the lock.
  for (const auto* f : mirror->content().files_of(test::MirrorFile::Kind::ClientJar))
    mirror->set_fault(f->url_path, test::Fault{.delay_ms_per_chunk = 300});
  // Two reporters write to one sink, so events of both runs form one sequence and the instance id
  // shows whose they are.
  download::ProgressReporter ra{sink, "a"}, rb{sink, "b"};
  // std::launch::async forces a separate thread. A deferred task would run inside get(), and the
  // two installations could not overlap even without a lock.
  auto a = std::async(std::launch::async, [&] { return install_version(*state, ra, "1.12.2", state::Loader::Vanilla, std::nullopt); });
  auto b = std::async(std::launch::async, [&] { return install_version(*state, rb, "1.12.2", state::Loader::Vanilla, std::nullopt); });
  ASSERT_TRUE(a.get());
  ASSERT_TRUE(b.get());
  // The events of one installation all come before those of the other.
  std::vector<std::string> owners;
  // Counts runs of equal ids rather than distinct ids: a, a, b, b gives two owners, while an
  // interleaved a, b, a would give three. Which installation goes first is left open.
  for (const auto& [name, payload] : sink.events()) {
    std::string id = payload["instanceId"];
    if (owners.empty() || owners.back() != id) owners.push_back(id);
  }
  EXPECT_EQ(owners.size(), 2u);
  // The last event closes the second installation, so it did not stop early after waiting for the
  // first.
  EXPECT_EQ(sink.events()[sink.events().size() - 1].second["stage"], "Fertig");
}

}  // namespace
}  // namespace qt::install
