// Launcher logs, content paths and worlds of an instance, in process.
#include <gtest/gtest.h>
#include <sys/time.h>

#include "content/blocked.hpp"
#include "instances/content_paths.hpp"
#include "support/instances_support.hpp"
#include "instances/logs.hpp"
#include "instances/records.hpp"

namespace qt::instances {
namespace {

namespace fs = std::filesystem;

// Checks what can be read of an instance straight from the disk: its launcher logs, the paths of
// its content and its worlds, and then the view of blocked downloads held in memory. The tests
// here create no instance; they use a fixed id and put files where launcher_logs_dir and
// instance_game_dir point. Errors are compared by their exact German text, so rewording a message
// breaks these tests.
class LogsAndPaths : public test::InstanceStateTest {
 protected:
  const std::string id = "0123456789abcdef0123456789abcdef";
  fs::path logs() { return launcher_logs_dir(state->data_dir, id); }
  void write_log(const std::string& name, const std::string& text, int64_t mtime) {
    test::write_file(logs() / name, text);
    // The time is set after the write, because writing would set it to now again. Whole seconds
    // are enough, since the list reports seconds.
    struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimes((logs() / name).c_str(), tv), 0);
  }
};

TEST_F(LogsAndPaths, ListNewestFirstPlainFilesOnly) {
  EXPECT_TRUE(logs_list(*state, id).empty());
  write_log("2026-03-01_18-05-09.log", "older", 1000);
  write_log("2026-03-02_10-00-00.log", "newer!", 2000);
  // Both files share the time 1500, so the checks below compare only their times and leave the
  // order of equals open.
  write_log("same-a.log", "", 1500);
  write_log("same-b.log", "", 1500);
  write_log("before-epoch.log", "", -5);
  // Neither a folder nor a link counts as a log, even with the right ending: seven entries lie
  // here and five are listed.
  fs::create_directories(logs() / "folder.log");
  fs::create_symlink(logs() / "same-a.log", logs() / "link.log");
  auto list = logs_list(*state, id);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(core::json::dump(list[0].serialize()), R"({"name":"2026-03-02_10-00-00.log","size":6,"modified":2000})");
  EXPECT_EQ(list[1].modified, 1500);
  EXPECT_EQ(list[2].modified, 1500);
  EXPECT_EQ(list[3].name, "2026-03-01_18-05-09.log");
  EXPECT_EQ(list[4].name, "before-epoch.log");
  // A time of -5 is reported as 0, and the file still sorts last.
  EXPECT_EQ(list[4].modified, 0);
  for (const char* bad : {"..", "../" "x", "", "a:b"}) EXPECT_TRUE(logs_list(*state, bad).empty()) << bad;
}

TEST_F(LogsAndPaths, ReadAndExport) {
  write_log("game.log", "line 1\nbad \xFF\xFE byte\n", 1);
  // Each invalid byte becomes a replacement character of its own, so two bad bytes give two.
  EXPECT_EQ(*read_launcher_log(*state, id, "game.log"), "line 1\nbad \uFFFD\uFFFD byte\n");
  test::write_file(state->data_dir / "outside.log", "secret");
  // These names are refused by their form. Even "x..y", which would be a plain file name, fails
  // because it contains two dots in a row.
  for (const char* name : {"../outside.log", "a/b", "a\\b", "c:x", "x..y", ".."}) {
    auto r = read_launcher_log(*state, id, name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().display(), "Ungültiger Log-Name.") << name;
  }
  // These pass the check of the form but name no plain file, so the answer is the other message.
  for (const char* name : {"", "missing.log", "."}) {
    auto r = read_launcher_log(*state, id, name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().display(), "Log nicht gefunden.") << name;
  }
  fs::create_directories(logs() / "dir.log");
  EXPECT_EQ(read_launcher_log(*state, id, "dir.log").error().display(), "Log nicht gefunden.");
  EXPECT_EQ(read_launcher_log(*state, "..", "game.log").error().display(), "Log nicht gefunden.");

  auto dest = home.root() / "copy.txt";
  // The old content is longer than the log, so any rest of it would show if the export did not
  // replace the whole file.
  test::write_file(dest, std::string(500, 'o'));
  ASSERT_TRUE(export_launcher_log(*state, id, "game.log", dest));
  EXPECT_EQ(test::read_file(dest), "line 1\nbad \uFFFD\uFFFD byte\n");
  EXPECT_EQ(export_launcher_log(*state, id, "../x", dest).error().display(), "Ungültiger Log-Name.");
  auto unwritable = export_launcher_log(*state, id, "game.log", home.root() / "no" / "such" / "dir.txt");
  EXPECT_TRUE(unwritable.error().display().starts_with("Dateifehler: "));
}

TEST_F(LogsAndPaths, ContentEntryPaths) {
  auto g = state::instance_game_dir(state->data_dir, id);
  EXPECT_EQ(*content_entry_path(*state, id, "mods/a.jar"), g / "mods" / "a.jar");
  // A backslash is a character of a name on this system, not a separator.
  EXPECT_EQ(*content_entry_path(*state, id, "mods/we\\ird.jar"), g / "mods" / "we\\ird.jar");
  EXPECT_EQ(*content_entry_path(*state, id, "saves"), g / "saves");
  // Empty and "." parts inside a path are dropped, while a leading "./" is refused below.
  EXPECT_EQ(*content_entry_path(*state, id, "saves//w/./datapacks/p.zip"), g / "saves" / "w" / "datapacks" / "p.zip");
  for (const char* bad : {"", "mods/../config/x", "/mods/a.jar", "C:\\mods\\a", "./mods/a", ".."}) {
    auto r = content_entry_path(*state, id, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), std::string("Ungültiger Pfad: ") + bad);
  }
  // Well-formed paths whose first part is no content folder get a different message. Case counts,
  // and "mods\a.jar" is one single name, not a file in mods.
  for (const char* other : {"config/x", "Mods/a.jar", "datapacks/x.zip", "mods\\a.jar", "\\mods\\a"}) {
    auto r = content_entry_path(*state, id, other);
    ASSERT_FALSE(r) << other;
    EXPECT_EQ(r.error().display(), "Dieser Pfad gehört nicht zu den Inhalten.");
  }
  for (const char* bad_id : {"..", "a/b", "x:y", ""})
    EXPECT_EQ(content_entry_path(*state, bad_id, "mods/a.jar").error().display(), "Instanz nicht gefunden.");
}

TEST_F(LogsAndPaths, Worlds) {
  auto saves = state::instance_game_dir(state->data_dir, id) / "saves";
  EXPECT_TRUE(list_worlds(saves).empty());
  for (const char* w : {"Zeta", "alpha", "Beta"}) test::write_file(saves / w / "level.dat", "x");
  fs::create_directories(saves / "no-level");
  // A level.dat that is itself a folder does not make a world.
  fs::create_directories(saves / "dir-level" / "level.dat");
  // The order goes by bytes, so capitals come before small letters.
  EXPECT_EQ(list_worlds(saves), (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
}

TEST_F(LogsAndPaths, BlockedListOrderAndView) {
  EXPECT_EQ(core::json::dump(content::blocked_list_view(*state)), "[]");
  auto add = [&](std::string id, std::string title) {
    auto b = std::make_shared<content::BlockedBatch>();
    b->id = id;
    b->title = title;
    if (id == "i") b->instance_id = "i";
    b->files.push_back(content::BlockedFile{"1", "2", "T", "f.jar", std::nullopt, "https://page", "/dest", std::nullopt, false});
    state->blocked.lock()->emplace(id, b);
  };
  add("x", "modpack");
  add("i", "Modpack");
  add("y", "mod");
  // Titles are also sorted by bytes, whatever the order of adding: "Modpack" comes first for its
  // capital, then "mod" before the longer "modpack".
  auto list = content::blocked_list_snapshot(*state);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].title, "Modpack");
  EXPECT_EQ(list[1].title, "mod");
  EXPECT_EQ(list[2].title, "modpack");
  // The destination "/dest" stays out of the view, and a missing sha1 is written as null.
  EXPECT_EQ(core::json::dump(content::blocked_list_view(*state)[0]),
            R"({"id":"i","title":"Modpack","instanceId":"i","files":[{"fileId":"1","projectId":"2","title":"T",)"
            R"("fileName":"f.jar","sha1":null,"pageUrl":"https://page","resolved":false}]})");
}

}  // namespace
}  // namespace qt::instances
