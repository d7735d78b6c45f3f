// The instance commands through the headless driver: folders and rows on
// disk, no events, the busy guard while an installation runs, export and
// import, and names from the page that would leave their folder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/zip_writer.hpp"
#include "instances/export.hpp"
#include "instances/records.hpp"
#include "state/db.hpp"
#include "support/driver_process.hpp"
#include "support/mock_server.hpp"
#include "support/temp_home.hpp"
#include "support/zip_test_support.hpp"

namespace qt::instances {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own fixture object and so its own home. The driver is a local of the test
// body and is gone before the home is torn down. Helpers look at the disk and the database
// directly, so results are checked without relying on the driver's answers.
class InstancesThroughDriver : public ::testing::Test {
 protected:
  fs::path instance_dir(const std::string& id) { return home.data_dir() / "instances" / id; }
  // Runs the query as given and reads column 0 of the first row, so it suits queries that yield a
  // single integer, such as count(*).
  int64_t count(const std::string& sql) {
    auto db = state::Db::open(home.data_dir() / "quarrytide.db");
    auto st = db->prepare(sql);
    EXPECT_TRUE(st && *st->step());
    return *st->i64_at(0);
  }
  // A null loader_version leaves the key out of the input instead of sending null, so the default
  // call looks like a vanilla request with no loader version.
  json create(test::DriverProcess& d, const std::string& name, const std::string& loader = "vanilla",
              json loader_version = nullptr) {
    json input{{"name", name}, {"mcVersion", "1.21.1"}, {"loader", loader}};
    if (!loader_version.is_null()) input["loaderVersion"] = loader_version;
    auto a = d.call("instances_create", {{"input", input}});
    EXPECT_TRUE(a.ok) << a.raw;
    return a.value;
  }
  test::TempHome home;
};

TEST_F(InstancesThroughDriver, CreateListUpdateDuplicateDelete) {
  test::DriverProcess d(home.env());
  // The padded name goes in on purpose: the stored name must come back trimmed, as "Erste".
  auto a = create(d, "  Erste  ");
  std::string id = a["id"];
  EXPECT_EQ(a["name"], "Erste");
  EXPECT_EQ(a["gameDir"], (instance_dir(id) / "minecraft").string());
  for (const char* sub : {"minecraft/mods", "minecraft/resourcepacks", "minecraft/shaderpacks", "minecraft/saves",
                          "minecraft/config", "launcher-logs"})
    EXPECT_TRUE(fs::is_directory(instance_dir(id) / sub)) << sub;

  auto fabric = d.call("instances_create", {{"input", {{"name", "x"}, {"mcVersion", "1.21.1"}, {"loader", "fabric"}}}});
  // The raw line also pins the request number: create was call 1, so this answer carries id 2.
  EXPECT_EQ(fabric.raw, R"({"id":2,"err":"Bitte wähle eine Loader-Version."})");
  auto missing = d.call("instances_create", {{"input", {{"mcVersion", "1.21.1"}, {"loader", "vanilla"}}}});
  EXPECT_EQ(missing.value, "invalid args `input` for command `instances_create`: missing field `name`");
  auto b = create(d, "Zweite", "fabric", "0.16.0");

  auto list = d.call("instances_list");
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.value.size(), 2u);
  // No list order is assumed: if the first entry is a, the second must be b, otherwise the first
  // must be b.
  EXPECT_EQ(list.value[0]["id"] == a["id"] ? list.value[1]["id"] : list.value[0]["id"], b["id"]);

  // A javaPath of blanks only counts as not set and must come back as null.
  json settings{{"name", "Umbenannt"}, {"mcVersion", "1.21.1"}, {"loader", "vanilla"}, {"javaPath", "  "},
                {"memoryMinMb", 1024},  {"memoryMaxMb", 2048},  {"jvmArgs", "-Xss2M"},  {"width", 800}, {"height", 600}};
  auto u = d.call("instances_update", {{"id", id}, {"settings", settings}});
  ASSERT_TRUE(u.ok) << u.raw;
  EXPECT_EQ(u.value["name"], "Umbenannt");
  EXPECT_TRUE(u.value["javaPath"].is_null());
  EXPECT_EQ(u.value["width"], 800);
  // 4096 is above the maximum of 2048 still in settings, so the same update is now refused.
  settings["memoryMinMb"] = 4096;
  EXPECT_EQ(d.call("instances_update", {{"id", id}, {"settings", settings}}).value,
            "Minimaler RAM darf nicht größer als maximaler RAM sein.");
  // Both the id and the settings are bad here. The answer names the missing field, so arguments
  // are parsed before the instance is looked up.
  EXPECT_EQ(d.call("instances_update", {{"id", "nope"}, {"settings", {{"name", "n"}}}}).value,
            "invalid args `settings` for command `instances_update`: missing field `mcVersion`");

  test::write_file(instance_dir(id) / "minecraft" / "mods" / "m.jar", "mod");
  auto c = d.call("instances_duplicate", {{"id", id}});
  ASSERT_TRUE(c.ok) << c.raw;
  std::string copy = c.value["id"];
  EXPECT_EQ(c.value["name"], "Umbenannt (Kopie)");
  EXPECT_EQ(c.value["memoryMaxMb"], 2048);
  EXPECT_EQ(test::read_file(instance_dir(copy) / "minecraft" / "mods" / "m.jar"), "mod");
  EXPECT_EQ(d.call("instances_duplicate", {{"id", "../x"}}).value, "Instanz nicht gefunden.");

  EXPECT_EQ(d.call("instances_delete", {{"id", id}}).value, nullptr);
  EXPECT_FALSE(fs::exists(instance_dir(id)));
  // Deleting ".." answers ok but must remove nothing. Joined to the instances folder it would mean
  // the whole data folder, so the next line checks that the copy is still there.
  EXPECT_TRUE(d.call("instances_delete", {{"id", ".."}}).ok);
  EXPECT_TRUE(fs::exists(home.data_dir() / "instances" / copy));
  // Three instances were made (a, b and the copy) and one was deleted. The two refused creations
  // must not have left rows.
  EXPECT_EQ(d.call("instances_list").value.size(), 2u);
  EXPECT_EQ(d.call("instance_busy").value, json::array());
  EXPECT_EQ(d.call("instance_kill", {{"id", copy}}).value, "Die Instanz läuft nicht.");
  EXPECT_EQ(d.finish(), 0);
  // Checked after finish, so an event sent late in the run would count too.
  EXPECT_TRUE(d.events().empty());
  EXPECT_EQ(count("SELECT count(*) FROM instances"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM instances WHERE id = '" + id + "'"), 0);
}

// Holds one installation open inside a slow manifest request, tries the other commands against the
// busy instance, then lets the request fail and checks that the mark is gone and the instance can
// be used again.
TEST_F(InstancesThroughDriver, BusyGuardWhileInstalling) {
  // The version manifest answers late (and then fails), so the installation
  // holds its busy mark for a while.
  std::atomic<bool> release{false};
  test::MockServer meta;
  meta.http().Get("/mc/game/version_manifest_v2.json", [&](const httplib::Request&, httplib::Response& res) {
    // Waits at most 400 times 10 ms, about four seconds, so a test that stops early does not hang
    // the server. The busy checks below have to fit into that time.
    for (int i = 0; i < 400 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.status = 500;
  });
  meta.start();
  auto endpoints = home.root() / "endpoints.json";
  test::write_file(endpoints, json{{"mojangMeta", meta.base()}}.dump());
  test::DriverProcess d(home.env(), {"--endpoints", endpoints.string()});
  std::string id = create(d, "Beschäftigt")["id"];
  // send does not wait for the answer. The returned number is kept so that wait_answer can collect
  // the result after the other calls.
  int install = d.send("instance_install", {{"id", id}});
  // The mark may appear a little after the request is sent, so this polls up to 200 times with 10
  // ms pauses and stops as soon as the list is not empty.
  for (int i = 0; i < 200 && d.call("instance_busy").value.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(d.call("instance_busy").value, json::array({id}));

  const std::string busy = "Die Instanz läuft gerade oder wird installiert.";
  // These settings are valid (minimum 1, maximum 2), so being busy is the only reason left to
  // refuse the update.
  json settings{{"name", "anders"}, {"mcVersion", "1.21.1"}, {"loader", "vanilla"},
                {"memoryMinMb", 1}, {"memoryMaxMb", 2}, {"jvmArgs", ""}};
  EXPECT_EQ(d.call("instances_update", {{"id", id}, {"settings", settings}}).value, busy);
  EXPECT_EQ(d.call("instances_duplicate", {{"id", id}}).value, busy);
  EXPECT_EQ(d.call("instances_delete", {{"id", id}}).value, busy);
  EXPECT_EQ(d.call("instance_install", {{"id", id}}).value, busy);
  // Unlike the commands above, kill is accepted during an installation. The raw text is searched
  // so that a null result under "ok" is told apart from an error.
  EXPECT_EQ(d.call("instance_kill", {{"id", id}}).raw.find("\"ok\":null") != std::string::npos, true);
  EXPECT_TRUE(fs::exists(instance_dir(id)));
  // Only now may the manifest request end. Setting this earlier could clear the mark before the
  // checks above have run.
  release = true;

  auto failed = d.wait_answer(install);
  EXPECT_FALSE(failed.ok) << failed.raw;
  EXPECT_EQ(d.call("instance_busy").value, json::array());
  // An id of the right shape but without an instance: the failed lookup must not leave a busy mark
  // behind, as the next line checks.
  EXPECT_EQ(d.call("instance_install", {{"id", "0123456789abcdef0123456789abcdef"}}).value, "Instanz nicht gefunden.");
  EXPECT_EQ(d.call("instance_busy").value, json::array());
  EXPECT_TRUE(d.call("instances_delete", {{"id", id}}).ok);
  EXPECT_EQ(d.finish(), 0);
  // Progress events are allowed here but not required, since the loop also passes on an empty
  // list.
  for (const auto& e : d.events()) EXPECT_EQ(e["event"], "install-progress") << e;
  EXPECT_EQ(count("SELECT count(*) FROM instances"), 0);
}

// Takes one instance through export and import, then feeds the importer an archive with paths that
// climb out, and finally tries the log commands with good and bad names.
TEST_F(InstancesThroughDriver, ExportImportAndLogs) {
  test::DriverProcess d(home.env());
  auto a = create(d, "Reise");
  std::string id = a["id"];
  // Two values here must not travel with an export: the path to a local Java, and the -javaagent
  // argument that would load a jar from the archive.
  json settings{{"name", "Reise"},       {"mcVersion", "1.20.1"},   {"loader", "forge"},
                {"loaderVersion", "47.2.0"}, {"javaPath", "/opt/jdk/bin/java"}, {"memoryMinMb", 1024},
                {"memoryMaxMb", 3072},   {"jvmArgs", "-Xss2M -javaagent:mods/spy.jar"}, {"width", 1280}, {"height", 720}};
  ASSERT_TRUE(d.call("instances_update", {{"id", id}, {"settings", settings}}).ok);
  test::write_file(instance_dir(id) / "minecraft" / "options.txt", "fov:70");
  test::write_file(instance_dir(id) / "minecraft" / "mods" / "spy.jar", "jar");
  test::write_file(instance_dir(id) / "launcher-logs" / "2026-01-01_10-00-00.log", "[QUARRYTIDE] Start\n");

  auto zip = home.root() / "Reise.zip";
  // Create and update were calls 1 and 2, so the export answers with id 3.
  EXPECT_EQ(d.call("instances_export", {{"id", id}, {"path", zip.string()}}).raw, R"({"id":3,"ok":null})");
  auto text = test::read_file(zip);
  auto cd = test::central_directory(text);
  ASSERT_FALSE(cd.empty());
  // The manifest has to be the first entry of the archive, not merely present.
  EXPECT_EQ(cd[0].name, "quarrytide-instance.json");
  for (const auto& e : cd) EXPECT_EQ(e.name.find("launcher-logs"), std::string::npos);

  auto imported = d.call("instances_import", {{"path", zip.string()}});
  ASSERT_TRUE(imported.ok) << imported.raw;
  std::string copy = imported.value["id"];
  EXPECT_NE(copy, id);
  // javaPath and jvmArgs are left out of this list because the import changes them; they are
  // checked on their own below.
  for (const char* k : {"name", "mcVersion", "loader", "loaderVersion", "memoryMinMb", "memoryMaxMb", "width", "height"})
    EXPECT_EQ(imported.value[k], settings[k]) << k;
  EXPECT_TRUE(imported.value["javaPath"].is_null());
  // Of "-Xss2M -javaagent:mods/spy.jar" only the first argument survives. The jar itself is still
  // copied as an ordinary file.
  EXPECT_EQ(imported.value["jvmArgs"], "-Xss2M");
  EXPECT_EQ(test::read_file(instance_dir(copy) / "minecraft" / "options.txt"), "fov:70");
  EXPECT_EQ(test::read_file(instance_dir(copy) / "minecraft" / "mods" / "spy.jar"), "jar");
  // The folder must exist, since is_empty throws on a missing path, but the log of the exported
  // instance must not be in it.
  EXPECT_TRUE(fs::is_empty(instance_dir(copy) / "launcher-logs"));

  auto hostile = home.root() / "hostile.zip";
  // The manifest is valid, so the import goes ahead. One entry climbs out at once, one only after
  // a harmless minecraft/ prefix, and mode 0120777 marks the last as a symbolic link whose content
  // is its target. The import must succeed without carrying these out.
  test::write_file(hostile, test::raw_zip({{"quarrytide-instance.json", R"({"name":"H","mcVersion":"1","loader":"vanilla",)"
                                                                       R"("memoryMinMb":1,"memoryMaxMb":2,"jvmArgs":""})"},
                                           {"../../../../escaped.txt", "x"},
                                           {"minecraft/../../../escaped2.txt", "x"},
                                           {"minecraft/mods/link", home.root().string(), 0120777}}));
  auto h = d.call("instances_import", {{"path", hostile.string()}});
  ASSERT_TRUE(h.ok) << h.raw;
  EXPECT_FALSE(fs::is_symlink(instance_dir(h.value["id"]) / "minecraft" / "mods" / "link"));
  // rfind with position 0 finds the text only at the very start, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(d.call("instances_import", {{"path", (home.root() / "none.zip").string()}}).value.get<std::string>().rfind(
                "Dateifehler: ", 0),
            0u);

  auto logs = d.call("logs_list", {{"id", id}});
  EXPECT_EQ(logs.value.size(), 1u);
  EXPECT_EQ(logs.value[0]["name"], "2026-01-01_10-00-00.log");
  EXPECT_EQ(d.call("logs_read", {{"id", id}, {"name", "2026-01-01_10-00-00.log"}}).value, "[QUARRYTIDE] Start\n");
  // A bad name and a bad id are answered differently: the name is refused as invalid, while an id
  // with ".." simply finds no log, or an empty list for logs_list.
  EXPECT_EQ(d.call("logs_read", {{"id", id}, {"name", "../../quarrytide.db"}}).value, "Ungültiger Log-Name.");
  EXPECT_EQ(d.call("logs_read", {{"id", "../.."}, {"name", "quarrytide.db"}}).value, "Log nicht gefunden.");
  EXPECT_EQ(d.call("logs_list", {{"id", "../" + id}}).value, json::array());
  auto dest = home.root() / "log-copy.txt";
  EXPECT_TRUE(d.call("logs_export", {{"id", id}, {"name", "2026-01-01_10-00-00.log"}, {"dest", dest.string()}}).ok);
  EXPECT_EQ(test::read_file(dest), "[QUARRYTIDE] Start\n");
  // The backslash form is refused too, although on Linux a backslash is an ordinary character in a
  // file name.
  EXPECT_EQ(d.call("logs_export", {{"id", id}, {"name", "..\\x"}, {"dest", dest.string()}}).value, "Ungültiger Log-Name.");
  EXPECT_EQ(d.call("blocked_list").value, json::array());
  EXPECT_EQ(d.finish(), 0);
  EXPECT_TRUE(d.events().empty());
  // Walks the whole temporary home, so both escaped.txt and escaped2.txt would be found wherever
  // below it they had landed.
  for (auto& item : fs::recursive_directory_iterator(home.root()))
    EXPECT_EQ(item.path().filename().string().find("escaped"), std::string::npos) << item.path();
  // Neither the finished imports nor the failed one may leave a working folder in the cache.
  EXPECT_TRUE(!fs::exists(home.data_dir() / "cache") || fs::is_empty(home.data_dir() / "cache"));
}

// Kills the driver while it unpacks a large archive, starts a second one on the same home and
// checks that no trace of the import is left there. The import is then repeated to the end.
TEST_F(InstancesThroughDriver, AnImportKilledHalfwayLeavesNothingAfterTheNextStart) {
  // An export whose one file takes a while to unpack (zeros pack small).
  const auto archive = home.root() / "gross.zip";
  {
    auto zip = core::ZipWriter::create(archive);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->begin_file(kExportManifestName));
    ASSERT_TRUE(zip->write(R"({"name":"Gross","mcVersion":"1.21.1","loader":"vanilla","memoryMinMb":512,)"
                           R"("memoryMaxMb":1024,"jvmArgs":""})"));
    ASSERT_TRUE(zip->begin_file("minecraft/world.bin"));
    const std::string mib(1 << 20, '\0');
    // 384 writes of 1 MiB make a 384 MiB file, which keeps unpacking busy long enough to be
    // interrupted while the archive itself stays small.
    for (int i = 0; i < 384; ++i) ASSERT_TRUE(zip->write(mib));
    ASSERT_TRUE(zip->finish());
  }
  const auto cache = home.data_dir() / "cache";
  // Uses the error_code forms, including increment, because the driver creates and changes this
  // folder at the same time. A missing cache folder then counts as "no import folder" instead of
  // throwing.
  auto import_folder_exists = [&] {
    std::error_code ec;
    for (auto it = fs::directory_iterator(cache, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->path().filename().string().starts_with("import-")) return true;
    return false;
  };
  {
    test::DriverProcess d(home.env());
    // Sent without waiting, because the process has to end before this answer arrives.
    d.send("instances_import", {{"path", archive.string()}});
    // The pause is only 1 ms so that the folder is noticed early in the unpacking. The 60 seconds
    // merely bound the wait on a slow machine.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!import_folder_exists() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Without this check the test could pass because the import had never begun.
    ASSERT_TRUE(import_folder_exists());
  }  // killed (SIGKILL) in the middle of unpacking

  test::DriverProcess again(home.env());
  // The checks on folders and rows follow this answer, so the new process must have cleaned up by
  // the time it replies.
  auto list = again.call("instances_list");
  ASSERT_TRUE(list.ok) << list.raw;
  EXPECT_EQ(list.value, json::array()) << "a half-imported instance is listed";
  EXPECT_FALSE(import_folder_exists());
  EXPECT_TRUE(!fs::exists(home.data_dir() / "instances") || fs::is_empty(home.data_dir() / "instances"));
  EXPECT_EQ(count("SELECT count(*) FROM instances"), 0);

  // The same import, left to finish, makes the instance.
  auto imported = again.call("instances_import", {{"path", archive.string()}});
  ASSERT_TRUE(imported.ok) << imported.raw;
  // 384u << 20 is 384 times 1 MiB, the exact amount written above, so a file cut short would be
  // noticed.
  EXPECT_EQ(fs::file_size(instance_dir(imported.value["id"]) / "minecraft" / "world.bin"), 384u << 20);
  // The marker must be gone once an import has completed, otherwise a finished instance would
  // still look unfinished.
  EXPECT_FALSE(fs::exists(instance_dir(imported.value["id"]) / kUnfinishedMarker));
  EXPECT_EQ(again.finish(), 0);
}

}  // namespace
}  // namespace qt::instances
