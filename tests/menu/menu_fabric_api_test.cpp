// The menu's Fabric API before a start: installed from a loopback Modrinth
// stand-in when the instance lacks it, in the version for the instance's
// game version and loader, and asked for no more once it is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "catalogue/installed.hpp"
#include "core/hash.hpp"
#include "instances/busy.hpp"
#include "instances/records.hpp"
#include "menu/menu.hpp"
#include "state/content_store.hpp"
#include "support/install_support.hpp"
#include "support/instances_support.hpp"
#include "support/mock_server.hpp"

namespace qt::menu {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Modrinth as the Fabric API's version list needs it: the list answers the
// versions that fit the query's game version and loaders, like the service.
class FabricApiHost {
 public:
  // One build stands for one version with a single game version, loader and file. The id is also
  // served as the version number, and size and sha1 are derived from the bytes, so a build added
  // here always has a matching checksum.
  struct Build {
    std::string id, game_version, loader, file_name, bytes, date;
  };

  // The catch-all handler is set before the server starts, so no request can go unrecorded. It
  // captures this, so the host has to stay where it was built.
  FabricApiHost() {
    server_.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server_.start();
  }
  std::string modrinth() const { return server_.base() + "/mr"; }
  // The lock is needed because requests are answered on the server's side while the test's thread
  // adds builds or reads the records.
  void add(Build b) {
    std::lock_guard lock(m_);
    builds_.push_back(std::move(b));
  }
  // Only downloads of known files take this status. The project and the version list still answer
  // 200, so a test fails at the download, after a build has been chosen.
  void fail_files(int status) {
    std::lock_guard lock(m_);
    file_status_ = status;
  }
  // Returns a copy taken under the lock, so a caller can compare it while requests still come in.
  // The entries are bare paths without their query.
  std::vector<std::string> requests() {
    std::lock_guard lock(m_);
    return requests_;
  }
  // The last version list query: {game_versions, loaders} as sent.
  std::pair<json, json> last_query() {
    std::lock_guard lock(m_);
    return query_;
  }

 private:
  // The lock is held for the whole answer. version() is called under it and must not lock again,
  // as std::mutex is not recursive.
  void answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m_);
    requests_.push_back(req.path);
    const std::string project = "/mr/project/" + std::string(kFabricApiProjectId);
    // This stands unless a branch below sets another status, so an unknown path or file name gets
    // 404, yet is already in the record.
    res.status = 404;
    if (req.path == project) {
      res.status = 200;
      res.set_content(json{{"id", kFabricApiProjectId}, {"slug", "fabric-api"}, {"title", "Fabric API"}, {"project_type", "mod"}}.dump(),
                      "application/json");
    } else if (req.path == project + "/version") {
      // Parsing without exceptions turns a missing or malformed parameter into a discarded value.
      // That is no array, so nothing matches and the list comes back empty with status 200.
      json games = json::parse(req.get_param_value("game_versions"), nullptr, false);
      json loaders = json::parse(req.get_param_value("loaders"), nullptr, false);
      query_ = {games, loaders};
      json list = json::array();
      for (const auto& b : builds_) {
        // Both tests are exact string matches. With the fixture's builds, a query for 1.21.1 and
        // fabric passes only 0.116.0: 0.120.0 fails on the game version and the forge port on the
        // loader.
        bool game = games.is_array() && std::find(games.begin(), games.end(), b.game_version) != games.end();
        bool loader = loaders.is_array() && std::find(loaders.begin(), loaders.end(), b.loader) != loaders.end();
        if (game && loader) list.push_back(version(b));
      }
      res.status = 200;
      res.set_content(list.dump(), "application/json");
    } else if (req.path.starts_with("/files/")) {
      for (const auto& b : builds_)
        if (req.path == "/files/" + b.file_name) {
          res.status = file_status_;
          res.set_content(file_status_ == 200 ? b.bytes : std::string("nope"), "application/java-archive");
        }
    }
  }
  // The brace nesting decides the JSON shape: the game version and the loader become arrays of one
  // string, and the files an array holding one object.
  json version(const Build& b) const {
    return {{"id", b.id},
            {"project_id", kFabricApiProjectId},
            {"name", "Fabric API " + b.id},
            {"version_number", b.id},
            {"version_type", "release"},
            {"date_published", b.date},
            {"game_versions", {b.game_version}},
            {"loaders", {b.loader}},
            {"dependencies", json::array()},
            {"files",
             {{{"url", server_.base() + "/files/" + b.file_name},
               {"filename", b.file_name},
               {"primary", true},
               {"size", b.bytes.size()},
               {"hashes", {{"sha1", core::sha1_hex(b.bytes)}}}}}}};
  }

  test::MockServer server_;
  std::mutex m_;
  std::vector<Build> builds_;
  std::vector<std::string> requests_;
  // Both halves are null until the first version list query, and each later one overwrites them.
  std::pair<json, json> query_;
  int file_status_ = 200;
};

class MenuFabricApi : public test::InstanceStateTest {
 protected:
  void SetUp() override {
    // The base comes first, because the lines below already use its state.
    InstanceStateTest::SetUp();
    state->endpoints.modrinth = host.modrinth();
    // The only build that fits the instance, and the oldest of the three by date, so a choice by
    // date alone would pick a wrong one.
    host.add({"0.116.0+1.21.1", "1.21.1", "fabric", "fabric-api-0.116.0+1.21.1.jar", "api for 1.21.1", "2024-06-01T00:00:00Z"});
    // Newer, but for other game versions and loaders.
    host.add({"0.120.0+1.20.1", "1.20.1", "fabric", "fabric-api-0.120.0+1.20.1.jar", "api for 1.20.1", "2025-01-01T00:00:00Z"});
    host.add({"0.121.0+1.21.1-forge", "1.21.1", "forge", "fabric-api-0.121.0-forge.jar", "forge port", "2025-02-01T00:00:00Z"});
    resources = home.root() / "app";
    // The source jar carries the game version in its name, while the tests expect it in the mods
    // folder as quarrytide-menu.jar.
    test::write_file(menu_jars_dir(resources) / "quarrytide-menu-1.21.1.jar", "menu 1.21.1");
    state::InstanceSettings s;
    s.name = "Menüwelt";
    s.mc_version = "1.21.1";
    s.loader = state::Loader::Fabric;
    s.loader_version = "0.16.0";
    auto created = instances::create_instance(*state, s);
    // Must precede the dereference below. A fatal failure in SetUp also keeps the test body from
    // running.
    ASSERT_TRUE(created) << created.error().display();
    instance = *created;
    mods = game_dir(instance.id) / "mods";
  }
  // Each call stands for one start. The handle is new, but state, instance and folders carry over,
  // so a second call sees what the first left behind.
  core::Status prepare() {
    runtime::AppHandle app{*state, sink, pool};
    return prepare_ingame_menu(app, instance, game_dir(instance.id), resources);
  }
  // Compared as a whole set, so a leftover file fails a test just as a missing one does.
  std::set<std::string> mod_files() { return test::tree(mods); }

  FabricApiHost host;
  test::RecordingSink sink;
  runtime::TaskPool pool;
  fs::path resources;
  state::Instance instance;
  fs::path mods;
};

TEST_F(MenuFabricApi, FirstStartInstallsTheFittingBuildAndTheNextAsksNothing) {
  // The launch holds the busy mark while it prepares: the step installs all the same.
  auto busy = instances::accept_work(*state, instance.id, "busy");
  ASSERT_TRUE(busy);

  ASSERT_TRUE(prepare());
  EXPECT_EQ(mod_files(), (std::set<std::string>{"fabric-api-0.116.0+1.21.1.jar", "quarrytide-menu.jar"}));
  EXPECT_EQ(test::read_file(mods / "fabric-api-0.116.0+1.21.1.jar"), "api for 1.21.1");
  auto [games, loaders] = host.last_query();
  EXPECT_EQ(games, json::array({"1.21.1"}));
  // The game versions must match exactly, but the loaders need only include fabric, so asking for
  // further ones is allowed.
  EXPECT_TRUE(std::find(loaders.begin(), loaders.end(), "fabric") != loaders.end()) << loaders.dump();

  auto rows = state::list_instance_content(*state, instance.id);
  ASSERT_TRUE(rows);
  // Two files were placed but one row is expected: the menu's own jar gets none. The size check
  // also guards the dereference of begin().
  ASSERT_EQ(rows->size(), 1u);
  const auto& [path, row] = *rows->begin();
  EXPECT_EQ(path, "mods/fabric-api-0.116.0+1.21.1.jar");
  EXPECT_EQ(row.platform, state::Platform::Modrinth);
  EXPECT_EQ(row.project_id, std::string(kFabricApiProjectId));
  EXPECT_EQ(row.version_id, "0.116.0+1.21.1");
  EXPECT_EQ(row.title, "Fabric API");

  // The count covers every path, so even a lone project lookup on the second start would fail the
  // comparison.
  const auto asked = host.requests().size();
  ASSERT_TRUE(prepare());
  EXPECT_EQ(host.requests().size(), asked);
  EXPECT_EQ(mod_files(), (std::set<std::string>{"fabric-api-0.116.0+1.21.1.jar", "quarrytide-menu.jar"}));
  instances::end_work(*state, instance.id);
}

// The jar is written straight into the folder, with no row and a name in mixed case, and its
// version is none of the host's. It must still count.
TEST_F(MenuFabricApi, AFabricApiJarOfItsOwnIsEnough) {
  test::write_file(mods / "Fabric-API-0.92.2.JAR", "own copy");
  ASSERT_TRUE(prepare());
  EXPECT_EQ(host.requests(), std::vector<std::string>{});
  EXPECT_EQ(mod_files(), (std::set<std::string>{"Fabric-API-0.92.2.JAR", "quarrytide-menu.jar"}));

  // A disabled copy does not count.
  fs::rename(mods / "Fabric-API-0.92.2.JAR", mods / "fabric-api-0.92.2.jar.disabled");
  ASSERT_TRUE(prepare());
  EXPECT_TRUE(fs::exists(mods / "fabric-api-0.116.0+1.21.1.jar"));
}

// The check reads the content as the list shows it: a Fabric API that was
// switched off, or whose file is gone while its row is not, is installed again.
TEST_F(MenuFabricApi, ADisabledOrDeletedFabricApiIsInstalledAgain) {
  const std::string jar = "fabric-api-0.116.0+1.21.1.jar";
  ASSERT_TRUE(prepare());
  ASSERT_TRUE(catalogue::content_set_enabled(*state, instance.id, "mods/" + jar, false));
  ASSERT_TRUE(prepare());
  // The new copy lands beside the disabled one, which is neither enabled nor removed.
  EXPECT_EQ(mod_files(), (std::set<std::string>{jar, jar + ".disabled", "quarrytide-menu.jar"}));
  EXPECT_EQ(test::read_file(mods / jar), "api for 1.21.1");

  fs::remove(mods / jar);
  // Both copies go, so no file is left for the row to point at.
  fs::remove(mods / (jar + ".disabled"));
  ASSERT_TRUE(prepare());
  EXPECT_EQ(mod_files(), (std::set<std::string>{jar, "quarrytide-menu.jar"}));
}

TEST_F(MenuFabricApi, AFailedInstallationIsTheStepsErrorWithJarAndSettingsInPlace) {
  host.fail_files(503);
  auto r = prepare();
  ASSERT_FALSE(r);
  // The HTTP status has to survive into the text shown to the user.
  EXPECT_NE(r.error().display().find("503"), std::string::npos) << r.error().display();
  EXPECT_EQ(mod_files(), std::set<std::string>{"quarrytide-menu.jar"});
  EXPECT_TRUE(fs::exists(game_dir(instance.id) / ".quarrytide/menu.json"));
  auto rows = state::list_instance_content(*state, instance.id);
  ASSERT_TRUE(rows);
  // A failed download must not leave a row for a file that never arrived.
  EXPECT_TRUE(rows->empty());

  // Modrinth out of reach: an error too, and still nothing half placed.
  state->endpoints.modrinth = "http://127.0.0.1:1/mr";
  // The address is now loopback port 1, where normally nothing listens, so the connection itself
  // fails and the host's 503 plays no part.
  auto unreachable = prepare();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(mod_files(), std::set<std::string>{"quarrytide-menu.jar"});
}

}  // namespace
}  // namespace qt::menu
