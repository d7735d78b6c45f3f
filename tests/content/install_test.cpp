// The installation engine against a loopback stand-in of the platforms: the
// dependency walk, the targets, files that are already there, updates,
// withheld files, failures half way, names and addresses from the server.
#include "content/install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "catalogue/installed.hpp"
#include "content/blocked.hpp"
#include "content/content_stand_in.hpp"
#include "instances/busy.hpp"
#include "instances/records.hpp"
#include "runtime/tasks.hpp"
#include "state/content_store.hpp"
#include "support/install_support.hpp"
#include "support/instances_support.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using state::ContentType;
using state::Platform;

class Install : public test::InstanceStateTest {
 protected:
  void SetUp() override {
    InstanceStateTest::SetUp();
    state->endpoints.modrinth = host.modrinth();
    state->endpoints.curseforge = host.curseforge();
    state->config.curseforge_api_key = "cf-key";
    id = make_instance("Welt", state::Loader::Fabric);
    g = game_dir(id);
  }

  std::string make_instance(const std::string& name, state::Loader loader) {
    state::InstanceSettings s;
    s.name = name;
    s.mc_version = "1.21.1";
    s.loader = loader;
    if (loader != state::Loader::Vanilla) s.loader_version = "0.16.0";
    auto inst = instances::create_instance(*state, s);
    EXPECT_TRUE(inst) << inst.error().display();
    return inst ? inst->id : std::string();
  }

  InstallRequest request(const std::string& project, ContentType type = ContentType::Mod,
                         std::optional<std::string> version = std::nullopt, std::optional<std::string> world = std::nullopt) {
    InstallRequest r;
    r.platform = Platform::Modrinth;
    r.project_id = project;
    r.version_id = std::move(version);
    r.project_type = type;
    r.target.value = Target::Instance{id, std::move(world)};
    return r;
  }

  core::Result<InstallResult> install(const InstallRequest& r, bool check_busy = true) {
    runtime::AppHandle app{*state, sink, pool};
    return install_content(app, r, check_busy);
  }
  InstallResult installed(const InstallRequest& r) {
    auto res = install(r);
    EXPECT_TRUE(res) << res.error().display();
    return res ? *res : InstallResult{};
  }
  std::string failure(const InstallRequest& r) {
    auto res = install(r);
    EXPECT_FALSE(res);
    return res ? std::string("(succeeded)") : res.error().display();
  }

  state::ContentMap rows() {
    auto r = state::list_instance_content(*state, id);
    EXPECT_TRUE(r);
    return r ? *r : state::ContentMap{};
  }
  std::vector<std::string> row_paths() {
    std::vector<std::string> out;
    for (const auto& [p, r] : rows()) out.push_back(p);
    std::sort(out.begin(), out.end());
    return out;
  }
  void row(const std::string& path, const std::string& project, const std::string& version = "old") {
    state::InstalledContent c;
    c.path = path;
    c.platform = Platform::Modrinth;
    c.project_id = project;
    c.version_id = version;
    ASSERT_TRUE(state::upsert_instance_content(*state, id, c));
  }
  std::set<std::string> files(const std::string& folder = "mods") { return test::tree(g / folder); }

  test::ContentStandIn host;
  test::RecordingSink sink;
  runtime::TaskPool pool;
  std::string id;
  fs::path g;
};

std::vector<std::string> titles(const InstallResult& r) {
  std::vector<std::string> out;
  for (const auto& i : r.installed) out.push_back(i.title + (i.dependency ? "*" : ""));
  return out;
}

// A needs B and C; B needs C and D; D is recorded and present, E is recorded
// but its file is gone; an optional dependency and one without a project are
// not installed.
TEST_F(Install, RequiredDependenciesBreadthFirstEachOnce) {
  host.project("A", "Alpha");
  host.project("B", "Beta");
  host.project("C", "Gamma");
  host.version("A", "a1", "1.0", "AAAA",
               json::array({test::required_dep("B"), test::required_dep("C"), test::required_dep("E"),
                            {{"project_id", "OPT"}, {"dependency_type", "optional"}},
                            {{"dependency_type", "required"}}}));
  host.version("B", "b1", "1.0", "BB", json::array({test::required_dep("C"), test::required_dep("D")}));
  host.version("C", "c0", "0.9", "C-old");
  host.version("C", "c1", "1.0", "CC");
  host.version("D", "d1", "1.0", "DD");
  host.version("E", "e1", "1.0", "EE");
  test::write_file(g / "mods" / "d-old.jar.disabled", "d");
  row("mods/d-old.jar", "D");
  row("mods/e-gone.jar", "E");

  auto r = installed(request("A"));
  EXPECT_EQ(titles(r), (std::vector<std::string>{"Alpha", "Beta*", "Gamma*", "E*"}));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"\"Alpha\" benötigt außerdem: "}));
  EXPECT_EQ(r.blocked, 0u);
  EXPECT_EQ(r.installed[2].version_name, "1.0");
  EXPECT_EQ(r.installed[2].file_name, "C-1.0.jar");
  EXPECT_EQ(files(), (std::set<std::string>{"A-1.0.jar", "B-1.0.jar", "C-1.0.jar", "E-1.0.jar", "d-old.jar.disabled"}));
  EXPECT_EQ(host.file_hits("C-1.0.jar"), 1);
  EXPECT_EQ(host.file_hits("D-1.0.jar"), 0);
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"mods/A-1.0.jar", "mods/B-1.0.jar", "mods/C-1.0.jar", "mods/E-1.0.jar",
                                                   "mods/d-old.jar"}));
  auto a = rows()["mods/A-1.0.jar"];
  EXPECT_EQ(a.title, "Alpha");
  EXPECT_EQ(a.version_id, "a1");
  EXPECT_EQ(a.version_name, "1.0");
  EXPECT_EQ(a.icon_url, "https://cdn.example/A.png");
  EXPECT_EQ(a.project_type, ContentType::Mod);
  // A project without a record stands under its id, without an icon.
  EXPECT_EQ(rows()["mods/E-1.0.jar"].title, "E");
  EXPECT_FALSE(rows()["mods/E-1.0.jar"].icon_url);
  EXPECT_EQ(sink.progress().back(), (test::Progress{"Inhalte herunterladen", 4, 4}));
}

// A dependency naming a version gets exactly that one; a dependency without
// any version is a warning.
TEST_F(Install, NamedDependencyVersionAndMissingDependency) {
  host.version("A", "a1", "1.0", "A", json::array({test::required_dep("C", "c0"), test::required_dep("NONE")}));
  host.version("C", "c0", "0.9", "C-old");
  host.version("C", "c1", "1.0", "C-new");
  auto r = installed(request("A"));
  EXPECT_EQ(files(), (std::set<std::string>{"A-1.0.jar", "C-0.9.jar"}));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "Abhängigkeit übersprungen: Keine passende Version von \"NONE\" für Minecraft 1.21.1 mit fabric."}));
}

TEST_F(Install, DataPackGoesIntoTheChosenWorld) {
  host.version("P", "p1", "1.0", "zip", json::array(), "pack.zip");
  fs::create_directories(g / "saves" / "Survival");
  auto r = installed(request("P", ContentType::DataPack, std::nullopt, "Worlds/Survival"));
  EXPECT_EQ(test::read_file(g / "saves/Survival/datapacks/pack.zip"), "zip");
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"saves/Survival/datapacks/pack.zip"}));
  EXPECT_EQ(rows()["saves/Survival/datapacks/pack.zip"].project_type, ContentType::DataPack);

  EXPECT_EQ(failure(request("P", ContentType::DataPack)), "Bitte wähle eine Welt für das Datapack.");
  EXPECT_EQ(failure(request("P", ContentType::DataPack, std::nullopt, " \t")), "Bitte wähle eine Welt für das Datapack.");
  EXPECT_EQ(failure(request("P", ContentType::DataPack, std::nullopt, "Other")), "Welt \"Other\" nicht gefunden.");
  EXPECT_EQ(failure(request("P", ContentType::DataPack, std::nullopt, "..")), "Ungültiger Dateiname: ..");
}

// The same version again: nothing is fetched, one file and one row stay; a
// damaged copy is fetched again.
TEST_F(Install, SameVersionTwiceDownloadsNothing) {
  host.version("A", "a1", "1.0", "AAAA");
  installed(request("A"));
  sink.clear();
  installed(request("A", ContentType::Mod, "a1"));
  EXPECT_EQ(host.file_hits("A-1.0.jar"), 1);
  EXPECT_EQ(sink.progress(), (std::vector<test::Progress>{{"Inhalte herunterladen", 0, 0}}));
  EXPECT_EQ(files(), (std::set<std::string>{"A-1.0.jar"}));
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"mods/A-1.0.jar"}));

  test::write_file(g / "mods" / "A-1.0.jar", "XXXX");  // same size, other bytes
  installed(request("A"));
  EXPECT_EQ(host.file_hits("A-1.0.jar"), 2);
  EXPECT_EQ(test::read_file(g / "mods" / "A-1.0.jar"), "AAAA");
  EXPECT_EQ(files(), (std::set<std::string>{"A-1.0.jar"}));
}

// A newer version replaces the older file, its ".disabled" twin and its row.
TEST_F(Install, NewVersionReplacesTheOldFileAndRow) {
  host.version("A", "a1", "1.0", "old");
  installed(request("A"));
  test::write_file(g / "mods" / "A-1.0.jar.disabled", "twin");
  host.version("A", "a2", "2.0", "new");
  auto r = installed(request("A"));
  EXPECT_EQ(files(), (std::set<std::string>{"A-2.0.jar"}));
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"mods/A-2.0.jar"}));
  EXPECT_EQ(rows()["mods/A-2.0.jar"].version_id, "a2");
}

// Rows of files whose names hold a backslash (an ordinary character here)
// name those files: the older version goes, a present dependency counts, and
// nothing at the path the name would give when split at "\\" is touched.
TEST_F(Install, RowsOfNamesWithABackslashNameTheirOwnFiles) {
  host.version("A", "a2", "2.0", "new", json::array({test::required_dep("D")}));
  host.version("D", "d1", "1.0", "D");
  test::write_file(g / "mods" / "a\\1.jar", "old");
  test::write_file(g / "mods" / "a" / "1.jar", "bystander");
  test::write_file(g / "mods" / "d\\1.jar", "own D");
  row("mods/a\\1.jar", "A");
  row("mods/d\\1.jar", "D");
  auto r = installed(request("A"));
  EXPECT_EQ(titles(r), std::vector<std::string>{"A"});
  EXPECT_EQ(host.file_hits("D-1.0.jar"), 0);
  EXPECT_FALSE(fs::exists(g / "mods" / "a\\1.jar"));
  EXPECT_EQ(test::read_file(g / "mods" / "a" / "1.jar"), "bystander");
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"mods/A-2.0.jar", "mods/d\\1.jar"}));
}

// A download that fails half way: neither new files nor rows, no staging
// leftovers, and the older version stays in place.
TEST_F(Install, FailureHalfWayLeavesNothingBehind) {
  host.version("A", "a1", "1.0", "old");
  installed(request("A"));
  host.version("A", "a2", "2.0", "new", json::array({test::required_dep("B"), test::required_dep("C")}));
  host.version("B", "b1", "1.0", "B");
  host.version("C", "c1", "1.0", "C");
  host.fail_file("C-1.0.jar", 500);
  auto text = failure(request("A"));
  EXPECT_EQ(text, "Download fehlgeschlagen: " + host.file_url("C-1.0.jar") + " (HTTP 500)");
  EXPECT_EQ(files(), (std::set<std::string>{"A-1.0.jar"}));
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"mods/A-1.0.jar"}));
  EXPECT_EQ(host.file_hits("B-1.0.jar"), 1);  // the others ran to their end
}

TEST_F(Install, FolderTargetTakesPluginsWithoutRows) {
  host.version("PL", "pl1", "1.0", "plugin", json::array({test::required_dep("LIB")}));
  host.version("LIB", "l1", "1.0", "lib");
  fs::path folder = home.root() / "server" / "plugins";
  fs::create_directories(folder);
  InstallRequest r = request("PL", ContentType::Plugin);
  r.target.value = Target::Folder{folder.string()};
  auto res = installed(r);
  EXPECT_EQ(titles(res), (std::vector<std::string>{"PL", "LIB*"}));
  EXPECT_EQ(test::tree(folder), (std::set<std::string>{"LIB-1.0.jar", "PL-1.0.jar"}));
  EXPECT_TRUE(rows().empty());
  for (const auto& [name, payload] : sink.events())
    if (name == "install-progress") {
      EXPECT_EQ(payload["instanceId"], "downloads");
    }

  r.target.value = Target::Folder{(home.root() / "missing").string()};
  EXPECT_EQ(failure(r), "Ordner nicht gefunden: " + (home.root() / "missing").string());
}

TEST_F(Install, BusyInstanceIsRefusedOnlyWhenAsked) {
  host.version("A", "a1", "1.0", "A");
  auto busy = instances::accept_work(*state, id, "x");
  ASSERT_TRUE(busy);
  EXPECT_EQ(failure(request("A")), "Die Instanz läuft gerade oder wird installiert.");
  EXPECT_EQ(host.total_file_hits(), 0);
  EXPECT_TRUE(install(request("A"), false));
  instances::end_work(*state, id);
}

// The texts that end a run, and those that only warn.
TEST_F(Install, RunErrorsAndWarnings) {
  host.project("A", "Alpha");
  auto vanilla = make_instance("Vanilla", state::Loader::Vanilla);
  auto into_vanilla = request("A");
  into_vanilla.target.value = Target::Instance{vanilla, std::nullopt};
  EXPECT_EQ(failure(into_vanilla),
            "Vanilla-Instanzen können keine Mods laden. Wähle eine Instanz mit Fabric, Quilt, Forge oder NeoForge.");
  EXPECT_EQ(failure(request("A", ContentType::Modpack)), "Modpack können nicht in eine Instanz installiert werden.");
  EXPECT_EQ(failure(request("A", ContentType::Plugin)), "Plugin können nicht in eine Instanz installiert werden.");
  EXPECT_EQ(failure(request("A")), "Keine passende Version von \"Alpha\" für Minecraft 1.21.1 mit fabric.");
  auto shader_vanilla = request("A", ContentType::Shader);
  shader_vanilla.target.value = Target::Instance{vanilla, std::nullopt};
  EXPECT_EQ(failure(shader_vanilla), "Keine passende Version von \"Alpha\" für Minecraft 1.21.1.");
  auto unknown = request("A");
  unknown.target.value = Target::Instance{"../etc", std::nullopt};
  EXPECT_EQ(failure(unknown), "Instanz nicht gefunden.");

  // A version without a file: a successful run with one warning.
  auto& v = host.version("N", "n1", "1.0", "x");
  json bare = v;
  bare["files"] = json::array();
  host.update_version(bare);
  auto r = installed(request("N"));
  EXPECT_TRUE(r.installed.empty());
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"\"N\" N 1.0 hat keine Datei."}));
  EXPECT_EQ(core::json::dump(r.serialize()),
            R"({"installed":[],"blocked":0,"external":[],"warnings":["\"N\" N 1.0 hat keine Datei."]})");
}

// Names from the server never leave the target folder; only the last
// component counts and names that give none are refused.
TEST_F(Install, ServerFileNamesStayInTheTargetFolder) {
  host.version("U", "u1", "1.0", "up", json::array(), "../x.jar");
  host.version("S", "s1", "1.0", "sub", json::array(), "a/b.jar");
  host.version("W", "w1", "1.0", "win", json::array(), "..\\w.jar");
  installed(request("U"));
  installed(request("S"));
  installed(request("W"));
  EXPECT_EQ(files(), (std::set<std::string>{"b.jar", "w.jar", "x.jar"}));
  EXPECT_FALSE(fs::exists(g / "x.jar"));
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"mods/b.jar", "mods/w.jar", "mods/x.jar"}));

  const std::string nul("n\0.jar", 6);
  for (const std::string& bad : {std::string(""), std::string("."), std::string(".."), std::string("mods/.."), nul}) {
    SCOPED_TRACE(bad);
    host.version("BAD", "bad-" + std::to_string(bad.size()), "1.0", "b", json::array(), bad);
    EXPECT_EQ(failure(request("BAD", ContentType::Mod, "bad-" + std::to_string(bad.size()))), "Ungültiger Dateiname: " + bad);
  }
  EXPECT_EQ(files(), (std::set<std::string>{"b.jar", "w.jar", "x.jar"}));
}

// Names the listing would never show are refused; a long name that the file
// system takes installs, although a temporary name beside it is longer.
TEST_F(Install, HiddenNamesAreRefusedAndLongNamesInstall) {
  host.version("H", "h1", "1.0", "hidden", json::array(), ".hidden.jar");
  EXPECT_EQ(failure(request("H")), "Ungültiger Dateiname: .hidden.jar");
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(rows().empty());

  const std::string long_name = std::string(236, 'l') + ".jar";  // 240 bytes; the limit is 255
  host.version("L", "l1", "1.0", "long", json::array(), long_name);
  installed(request("L"));
  EXPECT_EQ(files(), std::set<std::string>{long_name});
  EXPECT_EQ(row_paths(), std::vector<std::string>{"mods/" + long_name});
  // Again over a damaged copy: replaced through a temporary file as well.
  test::write_file(g / "mods" / long_name, "LONG");
  installed(request("L"));
  EXPECT_EQ(test::read_file(g / "mods" / long_name), "long");
  EXPECT_EQ(files(), std::set<std::string>{long_name});
}

// A file that cannot be put in place after others were: the ones in place
// keep their rows (and replace their older versions), the error ends the run.
TEST_F(Install, AFailedRenameKeepsTheRowsOfWhatIsInPlace) {
  host.version("A", "a0", "0.9", "old");
  installed(request("A"));
  host.version("A", "a1", "1.0", "AAAA", json::array({test::required_dep("B")}));
  host.version("B", "b1", "1.0", "BB");
  test::write_file(g / "mods" / "B-1.0.jar" / "in-the-way", "x");  // a folder: the rename onto it fails
  auto text = failure(request("A"));
  EXPECT_TRUE(text.starts_with("Dateifehler: ")) << text;
  EXPECT_EQ(files(), (std::set<std::string>{"A-1.0.jar", "B-1.0.jar/", "B-1.0.jar/in-the-way"}));
  EXPECT_EQ(row_paths(), std::vector<std::string>{"mods/A-1.0.jar"});
  EXPECT_EQ(rows()["mods/A-1.0.jar"].version_id, "a1");
}

// Two installations of one project into one instance at once end with one
// version of it, files and rows alike.
TEST_F(Install, TwoInstallationsOfOneProjectLeaveOneVersion) {
  host.version("A", "a1", "1.0", "one");
  host.version("A", "a2", "2.0", "two");
  // Each download waits (a while at most) until the other one has asked for
  // its file too, so that unserialised runs overlap.
  std::mutex m;
  std::condition_variable cv;
  int asked = 0;
  host.on_file_request([&](const std::string&) {
    std::unique_lock lock(m);
    ++asked;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(2), [&] { return asked >= 2; });
  });
  auto first = std::async(std::launch::async, [&] { return install(request("A", ContentType::Mod, "a1")); });
  auto second = std::async(std::launch::async, [&] { return install(request("A", ContentType::Mod, "a2")); });
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  auto on_disk = files();
  ASSERT_EQ(on_disk.size(), 1u) << ::testing::PrintToString(on_disk);
  EXPECT_EQ(row_paths(), std::vector<std::string>{"mods/" + *on_disk.begin()});
}

// File addresses: https as given, plain http only under a loopback base of
// the endpoint table, nothing else.
TEST_F(Install, FileAddressesAreWebAddressesOnly) {
  const auto& ep = state->endpoints;
  EXPECT_EQ(checked_file_url(ep, "https://cdn.modrinth.com/a.jar"), "https://cdn.modrinth.com/a.jar");
  EXPECT_EQ(checked_file_url(ep, "http://cdn.modrinth.com/a.jar"), "https://cdn.modrinth.com/a.jar");
  EXPECT_EQ(checked_file_url(ep, host.file_url("a.jar")), host.file_url("a.jar"));
  EXPECT_EQ(checked_file_url(ep, "http://127.0.0.1:1/a.jar"), "https://127.0.0.1:1/a.jar");
  for (const char* bad : {"file:///etc/passwd", "ftp://host/a.jar", "/files/a.jar", "https://", "javascript:x"})
    EXPECT_EQ(checked_file_url(ep, bad), std::nullopt) << bad;

  auto& v = host.version("F", "f1", "1.0", "x");
  json local = v;
  local["files"][0]["url"] = "file:///etc/passwd";
  host.update_version(local);
  EXPECT_EQ(failure(request("F")), "Ungültige Download-Adresse: file:///etc/passwd");
  EXPECT_TRUE(files().empty());
}

// A file whose own name holds '#' or '?' is asked for under that name as one
// path segment, not cut off at a fragment or query, whether the platform
// wrote its address raw or encoded, and is saved under its name. An address
// that names another file stays as it is.
TEST_F(Install, FileNamesWithFragmentOrQueryMarksAreOneSegment) {
  struct Case {
    Platform platform;
    std::string name;       // the record's own file name
    std::string served_as;  // the last segment of the address, as the record writes it
    std::string requested;  // the target the host sees
  };
  const std::vector<Case> cases{
      {Platform::Modrinth, "a#b?.jar", "a#b?.jar", "/files/a%23b%3F.jar"},
      {Platform::Modrinth, "c#d.jar", "c%23d.jar", "/files/c%23d.jar"},
      {Platform::Modrinth, "g#h.jar", "other.jar", "/files/other.jar"},
      {Platform::CurseForge, "e?f#.jar", "e?f#.jar", "/files/e%3Ff%23.jar"},
      {Platform::CurseForge, "i j+k#.jar", "i j+k#.jar", "/files/i%20j%2Bk%23.jar"},
  };
  uint64_t next_cf = 700;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = "bytes of " + c.name;
    // The host serves the file under the decoded path of the address.
    std::string decoded = c.served_as;
    if (auto esc = decoded.find("%23"); esc != std::string::npos) decoded.replace(esc, 3, "#");
    host.file(decoded, bytes);
    const size_t before = host.file_targets().size();
    InstallRequest r;
    if (c.platform == Platform::Modrinth) {
      const std::string project = "P" + std::to_string(next_cf);
      json v = host.version(project, "v" + std::to_string(next_cf), "1.0", bytes, json::array(), c.name);
      v["files"][0]["url"] = host.base() + "/files/" + c.served_as;
      host.update_version(v);
      r = request(project);
    } else {
      json file{{"id", next_cf + 1},
                {"modId", next_cf},
                {"displayName", c.name},
                {"fileName", c.name},
                {"releaseType", 1},
                {"fileDate", "2024-02-01T00:00:00Z"},
                {"fileLength", bytes.size()},
                {"downloadUrl", host.base() + "/files/" + c.served_as},
                {"gameVersions", {"1.21.1", "Fabric"}},
                {"hashes", {{{"value", core::sha1_hex(bytes)}, {"algo", 1}}}}};
      host.curseforge(next_cf, "Cf " + c.name, file);
      r = request(std::to_string(next_cf), ContentType::Mod, std::to_string(next_cf + 1));
      r.platform = Platform::CurseForge;
    }
    next_cf += 10;
    auto res = install(r);
    ASSERT_TRUE(res) << res.error().display();
    const auto targets = host.file_targets();
    ASSERT_EQ(targets.size(), before + 1);
    EXPECT_EQ(targets.back(), c.requested);
    EXPECT_EQ(test::read_file(g / "mods" / c.name), bytes);
    EXPECT_TRUE(rows().contains("mods/" + c.name));
  }
}

// Two projects that name the same file: one download for the destination.
TEST_F(Install, SameDestinationIsFetchedOnce) {
  host.version("A", "a1", "1.0", "A", json::array({test::required_dep("B"), test::required_dep("C")}));
  host.version("B", "b1", "1.0", "shared", json::array(), "common.jar");
  host.version("C", "c1", "1.0", "shared", json::array(), "common.jar");
  auto r = installed(request("A"));
  EXPECT_EQ(host.file_hits("common.jar"), 1);
  EXPECT_EQ(files(), (std::set<std::string>{"A-1.0.jar", "common.jar"}));
  EXPECT_EQ(rows()["mods/common.jar"].project_id, "B");
  EXPECT_EQ(r.installed.size(), 3u);
}

// A scan while the files are being fetched keeps the row of a file being
// placed (here a damaged copy about to be replaced).
TEST_F(Install, ScanDuringTheDownloadKeepsTheRowsBeingPlaced) {
  host.version("A", "a1", "1.0", "AAAA");
  installed(request("A"));
  fs::remove(g / "mods" / "A-1.0.jar");  // the file is gone, its row is not
  bool seen = false;
  host.on_file_request([&](const std::string&) {
    auto scanned = catalogue::scan_instance_content(*state, id);
    ASSERT_TRUE(scanned);
    auto listed = state::list_instance_content(*state, id);
    seen = listed && listed->contains("mods/A-1.0.jar");
  });
  installed(request("A"));
  EXPECT_TRUE(seen);
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"mods/A-1.0.jar"}));
}

// A file CurseForge withholds: listed and counted, handed over with its size,
// no row yet, and the older file stays until the new one arrives.
TEST_F(Install, WithheldCurseForgeFileIsHandedOver) {
  json file{{"id", 555},
            {"modId", 42},
            {"displayName", "Cf Mod 2"},
            {"fileName", "cfmod-2.jar"},
            {"releaseType", 1},
            {"fileDate", "2024-02-01T00:00:00Z"},
            {"fileLength", 1234},
            {"downloadUrl", nullptr},
            {"gameVersions", {"1.21.1", "Fabric"}},
            {"hashes", {{{"value", "0123456789abcdef0123456789abcdef01234567"}, {"algo", 1}}}}};
  host.curseforge(42, "Cf Mod", file);
  test::write_file(g / "mods" / "cfmod-1.jar", "old");
  state::InstalledContent old;
  old.path = "mods/cfmod-1.jar";
  old.platform = Platform::CurseForge;
  old.project_id = "42";
  ASSERT_TRUE(state::upsert_instance_content(*state, id, old));

  auto r = request("42", ContentType::Mod, "555");
  r.platform = Platform::CurseForge;
  auto res = installed(r);
  EXPECT_EQ(res.blocked, 1u);
  ASSERT_EQ(res.installed.size(), 1u);
  EXPECT_EQ(res.installed[0].file_name, "cfmod-2.jar");
  EXPECT_TRUE(fs::exists(g / "mods" / "cfmod-1.jar"));
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"mods/cfmod-1.jar"}));

  auto batches = blocked_list_snapshot(*state);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].id, id);
  EXPECT_EQ(batches[0].title, "Welt");
  EXPECT_EQ(batches[0].instance_id, id);
  ASSERT_EQ(batches[0].files.size(), 1u);
  const auto& f = batches[0].files[0];
  EXPECT_EQ(f.file_id, "555");
  EXPECT_EQ(f.project_id, "42");
  EXPECT_EQ(f.title, "Cf Mod");
  EXPECT_EQ(f.size, 1234u);
  EXPECT_EQ(f.sha1, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(f.destination, g / "mods" / "cfmod-2.jar");
  ASSERT_TRUE(f.row);
  EXPECT_EQ(f.row->path, "mods/cfmod-2.jar");
  EXPECT_FALSE(f.resolved);
}

}  // namespace
}  // namespace qt::content
