// Files a platform withholds: registering and merging batches, taking a file
// the user fetched (checks, copy, rows), the commands, and the watcher of the
// Downloads folder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/dispatcher.hpp"
#include "content/blocked.hpp"
#include "core/hash.hpp"
#include "instances/records.hpp"
#include "platform/user_dirs.hpp"
#include "state/content_store.hpp"
#include "state/instance_row.hpp"
#include "support/install_support.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Thirty-nine bytes long. Tests cut it short or fill the same length with another character, so
// that the length check and the digest check can each be the one that refuses.
const std::string kGood = "the complete bytes of the withheld file";

// Builds an entry whose digest and length are those of `kGood`, so a file holding exactly those
// bytes satisfies it. Tests for other rules overwrite or reset `sha1` and `size` afterwards. `id`
// is copied into several fields and must not be moved from before the last of them.
BlockedFile withheld(std::string id, std::string name, fs::path destination) {
  BlockedFile f;
  f.file_id = id;
  f.project_id = "p" + id;
  f.title = "Titel " + id;
  f.file_name = std::move(name);
  f.sha1 = core::sha1_hex(kGood);
  f.size = kGood.size();
  f.page_url = "https://www.curseforge.com/minecraft/mc-mods/x/download/" + id;
  f.destination = std::move(destination);
  return f;
}

// A batch tied to no instance: its title is a folder path made from the id, and its files carry
// absolute destinations of their own.
BlockedBatch folder_batch(std::string id, std::vector<BlockedFile> files) {
  return BlockedBatch{id, "/ziel/" + id, std::nullopt, std::move(files)};
}

// Polls every 5 ms. The predicate is tried before the clock, so a condition that already holds
// returns without sleeping, and the limit only counts after a failed try. The steady clock keeps
// changes of the system time from shortening or stretching the wait.
template <class P>
bool wait_until(P pred, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Members are destroyed in reverse order, so `home` and `state` outlive the pool whose tasks use
// them. `downloads` and `passes` are declared after the pool and go before it, which is why
// TearDown has to end the tasks first.
class Blocked : public testing::Test {
 protected:
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::RecordingSink events;
  runtime::TaskPool pool;
  runtime::AppHandle app{*state, events, pool};
  fs::path downloads = home.root() / "Heruntergeladen";
  // Atomic because the watcher raises it from a pool task while the test's own thread reads it.
  std::atomic<int> passes{0};
  // A watcher that never looks while a test runs.
  BlockedWatch idle{std::chrono::hours(1), [] { return core::Result<fs::path>(fs::path("/nonexistent")); }};

  // Stops and drains the pool while the whole fixture is still alive. The folder lookup made by
  // `fast()` captures `this` and touches `passes`, so a watcher still running during destruction
  // would use a dead member.
  void TearDown() override {
    pool.request_stop();
    pool.wait_idle();
  }

  // A fast watcher finding its folder the way the application does: through
  // user-dirs.dirs under XDG_CONFIG_HOME of a temporary home. Counts passes.
  BlockedWatch fast() {
    test::write_file(home.root() / "xdg-config" / "user-dirs.dirs",
                     "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n");
    fs::create_directories(downloads);
    // The lookup runs once per pass, at the point where the watcher asks for its folder, so
    // `passes` counts passes begun and not passes finished. `two_passes()` depends on that.
    return BlockedWatch{20ms, [this]() -> core::Result<fs::path> {
                          ++passes;
                          return platform::download_dir_for(home.root(), home.root() / "xdg-config");
                        }};
  }
  // Waits until the watcher has finished two more passes.
  void two_passes() {
    int now = passes.load();
    ASSERT_TRUE(wait_until([&] { return passes.load() >= now + 3; }));
  }

  // The bodies of the "blocked-files" events in the order sent, as text, so that tests can compare
  // the exact JSON and count the sends.
  std::vector<std::string> payloads() {
    std::vector<std::string> out;
    for (const auto& [name, p] : events.events())
      if (name == "blocked-files") out.push_back(p.dump());
    return out;
  }
  // Also false for an unknown batch or file, so a false answer alone does not prove that the entry
  // is still listed.
  bool resolved(const std::string& batch, const std::string& file) {
    auto map = state->blocked.lock();
    auto it = map->find(batch);
    if (it == map->end()) return false;
    for (const auto& f : it->second->files)
      if (f.file_id == file) return f.resolved;
    return false;
  }
  std::string instance() {
    auto made = instances::create_new_instance(*state, {"Welt", "1.21.1", state::Loader::Vanilla, std::nullopt});
    EXPECT_TRUE(made) << made.error().display();
    return made->id;
  }
  fs::path game(const std::string& id) { return state::instance_game_dir(state->data_dir, id); }
  // The message quotes the path as it was handed in, so callers must pass the same spelling they
  // gave to the pick.
  std::string refused_text(const fs::path& p) {
    return "Download fehlgeschlagen: \"" + p.string() + "\" ist nicht die erwartete Datei (Prüfsumme stimmt nicht).";
  }
};

TEST_F(Blocked, RegisterMergesReplacesAndSendsTheView) {
  // A batch without files leaves no trace: no event, no list entry and no watcher.
  register_blocked_batch(app, folder_batch("leer", {}), idle);
  EXPECT_TRUE(payloads().empty());
  EXPECT_TRUE(blocked_list_snapshot(*state).empty());
  EXPECT_FALSE(state->blocked_watcher_started.load());

  auto a = withheld("1", "a.jar", "/z/a.jar");
  auto b = withheld("2", "b.jar", "/z/b.jar");
  // An unknown digest has to appear as `null` in the JSON, not as an empty string or a left-out
  // key.
  b.sha1.reset();
  register_blocked_batch(app, {"inst", "zeta", "inst", {a, b}}, idle);
  EXPECT_TRUE(state->blocked_watcher_started.load());
  // Marks file 1 as taken directly in the state, so that the merge below has something to undo.
  // The lock lives until the end of this statement and is free again for the next registration.
  state->blocked.lock()->at("inst")->files[0].resolved = true;

  // Same id: title and instance stay; file 1 is replaced, moved to the end
  // and unresolved again; of two files 3 only the later one is kept.
  auto a2 = withheld("1", "a2.jar", "/z/a2.jar");
  // Capitals on purpose: the view hands the digest on as it was given, without lowering it.
  a2.sha1 = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
  auto c1 = withheld("3", "c1.jar", "/z/c1.jar");
  auto c2 = withheld("3", "c2.jar", "/z/c2.jar");
  register_blocked_batch(app, {"inst", "anders", std::nullopt, {a2, c1, c2}}, idle);
  register_blocked_batch(app, folder_batch("ordner", {withheld("9", "d.jar", "/z/d.jar")}), idle);

  auto sent = payloads();
  // Four registrations but three events, as the empty batch sent nothing. Index 2 is therefore the
  // list after the last one.
  ASSERT_EQ(sent.size(), 3u);
  const std::string good = "\"" + core::sha1_hex(kGood) + "\"";
  auto file_json = [&](const std::string& id, const std::string& name, const std::string& sha1) {
    return R"({"fileId":")" + id + R"(","projectId":"p)" + id + R"(","title":"Titel )" + id + R"(","fileName":")" + name +
           R"(","sha1":)" + sha1 + R"(,"pageUrl":"https://www.curseforge.com/minecraft/mc-mods/x/download/)" + id +
           R"(","resolved":false})";
  };
  // "ordner" was registered last yet comes first, because its title starts with "/" (0x2F) and
  // "zeta" with "z" (0x7A). Within "inst", file 2 was left alone and stays in front, then come the
  // replaced file 1 and the later file 3. Length and destination do not appear in the view.
  EXPECT_EQ(sent[2], R"([{"id":"ordner","title":"/ziel/ordner","instanceId":null,"files":[)" + file_json("9", "d.jar", good) +
                         R"(]},{"id":"inst","title":"zeta","instanceId":"inst","files":[)" + file_json("2", "b.jar", "null") + "," +
                         file_json("1", "a2.jar", R"("ABCDEF0123456789ABCDEF0123456789ABCDEF01")") + "," +
                         file_json("3", "c2.jar", good) + "]}]");
  EXPECT_EQ(blocked_list_view(*state).dump(), sent[2]);
}

// Bytes are compared as unsigned values: "Alp" precedes "Alpha" as its prefix, capitals (0x41 to
// 0x5A) precede small letters (0x61 to 0x7A), and "Ä" starts with 0xC3 in UTF-8 and comes last. A
// comparison by locale or without regard to case would give another order.
TEST_F(Blocked, ListSortedByTitleInByteOrder) {
  for (const char* title : {"zeta", "alpha", "Alpha", "Alp", "Zulu", "Ä"})
    register_blocked_batch(app, {title, title, std::nullopt, {withheld("1", "a.jar", "/z/a.jar")}}, idle);
  std::vector<std::string> titles;
  for (const auto& b : blocked_list_snapshot(*state)) titles.push_back(b.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Alp", "Alpha", "Zulu", "alpha", "zeta", "Ä"}));
}

TEST_F(Blocked, ResolveTakesOnlyTheExpectedBytes) {
  const std::string sha1 = core::sha1_hex(kGood);
  // A digest may come in capitals and must still match. The cast to unsigned char is what
  // `toupper` requires of its argument.
  std::string upper = sha1;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Each check applies only if its value is known, and every known one must hold. The last case
  // has the right bytes but 39 of the 40 hex digits, so a matching beginning of a digest is not
  // enough.
  struct Case {
    const char* what;
    std::optional<std::string> sha1;
    std::optional<uint64_t> size;
    std::string content;
    bool taken;
  } cases[] = {
      {"digest in capitals and length", upper, kGood.size(), kGood, true},
      {"digest only", sha1, std::nullopt, kGood, true},
      {"length only", std::nullopt, kGood.size(), kGood, true},
      {"nothing known: any file", std::nullopt, std::nullopt, "whatever", true},
      {"other bytes of the same length", sha1, kGood.size(), std::string(kGood.size(), 'x'), false},
      {"half written", sha1, kGood.size(), kGood.substr(0, 10), false},
      {"half written, digest only", sha1, std::nullopt, kGood.substr(0, 10), false},
      {"length only, other length", std::nullopt, kGood.size(), kGood + "!", false},
      {"digest one digit short", sha1.substr(0, 39), std::nullopt, kGood, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = std::to_string(++n);
    // Every case gets its own target and source folder, so what one case leaves behind cannot
    // satisfy or spoil the next.
    fs::path target = home.root() / ("ziel" + id);
    fs::path dest = target / "mods" / "x.jar";
    fs::path source = downloads / id / "x.jar";
    test::write_file(source, c.content);
    // Only the first case finds a file at its destination, which the pick has to replace.
    if (c.taken && n == 1) test::write_file(dest, "an older file in the way");
    auto file = withheld("f", "x.jar", dest);
    file.sha1 = c.sha1;
    file.size = c.size;
    register_blocked_batch(app, folder_batch(id, {file}), idle);

    auto r = resolve_blocked_file(app, id, "f", source);
    // Holds for both outcomes: the user's download is copied, not moved, and a refusal does not
    // delete it.
    EXPECT_EQ(test::read_file(source), c.content);
    if (c.taken) {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(test::read_file(dest), c.content);
      EXPECT_TRUE(resolved(id, "f"));
      // The exact listing would also show a temporary file left beside the finished one.
      EXPECT_EQ(test::tree_of(target), (std::vector<std::string>{"mods/", "mods/x.jar"}));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(core::error_into_string(r.error()), refused_text(source));
      EXPECT_FALSE(resolved(id, "f"));
      EXPECT_FALSE(fs::exists(target));  // nothing written, not even a temporary file
    }
  }
}

// Removing the old version when the batch is registered would leave the instance without the mod
// if the user did not fetch the file. The removal therefore belongs to a successful pick.
TEST_F(Blocked, OldVersionGoesOnlyWhenItsReplacementArrives) {
  auto id = instance();
  auto g = game(id);
  test::write_file(g / "mods" / "old-1.0.jar", "old");
  test::write_file(g / "mods" / "other.jar", "other");
  state::InstalledContent old_row{"mods/old-1.0.jar", state::ContentType::Mod, state::Platform::CurseForge, "42", "100",
                                  "Alt", "1.0", std::nullopt};
  // A neighbour from the same platform with another project, to show that the removal is not wider
  // than the one project.
  state::InstalledContent other_row{"mods/other.jar", state::ContentType::Mod, state::Platform::CurseForge, "7", "70",
                                    "Anderes", "7.0", std::nullopt};
  ASSERT_TRUE(state::upsert_instance_content(*state, id, old_row));
  ASSERT_TRUE(state::upsert_instance_content(*state, id, other_row));

  auto file = withheld("200", "new-2.0.jar", g / "mods" / "new-2.0.jar");
  // The row shares platform, "42" and title with `old_row`, while the entry's own `project_id` is
  // "p200". The old version is thus found through the row and not through that field.
  file.row = state::InstalledContent{"mods/new-2.0.jar", state::ContentType::Mod, state::Platform::CurseForge, "42", "200",
                                     "Alt", "2.0", std::nullopt};
  register_blocked_batch(app, {id, "Welt", id, {file}}, idle);
  EXPECT_TRUE(fs::exists(g / "mods" / "old-1.0.jar"));

  // A refused pick must change neither the files nor the rows.
  test::write_file(downloads / "wrong.jar", "not it");
  ASSERT_FALSE(resolve_blocked_file(app, id, "200", downloads / "wrong.jar"));
  EXPECT_TRUE(fs::exists(g / "mods" / "old-1.0.jar"));
  EXPECT_EQ(state::list_instance_content(*state, id)->size(), 2u);

  test::write_file(downloads / "new-2.0.jar", kGood);
  auto r = resolve_blocked_file(app, id, "200", downloads / "new-2.0.jar");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(fs::exists(g / "mods" / "old-1.0.jar"));
  EXPECT_EQ(test::read_file(g / "mods" / "new-2.0.jar"), kGood);
  EXPECT_EQ(test::read_file(downloads / "new-2.0.jar"), kGood);
  auto rows = state::list_instance_content(*state, id);
  ASSERT_TRUE(rows);
  // Still two: the new row took the place of the old one, whose file is gone as well.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(rows->at("mods/new-2.0.jar").version_id, "200");
  EXPECT_EQ(rows->count("mods/other.jar"), 1u);
}

// Registration accepts all of these destinations; the refusal comes when the file is taken. The
// source has the right bytes, so the destination alone can be the reason.
TEST_F(Blocked, DestinationStaysInsideItsTarget) {
  auto id = instance();
  auto g = game(id);
  fs::create_directories(home.root() / "elsewhere");
  // A folder that lies inside the game folder by name but leads out of it. Comparing path text
  // would accept it, so links have to be considered too.
  fs::create_symlink(home.root() / "elsewhere", g / "linked");
  test::write_file(downloads / "x.jar", kGood);
  // With an instance the file must land below its game folder, and the folder itself is no valid
  // target. Without one the path must be absolute, free of ".." and end in a file name; the last
  // case ends in a slash and has none.
  struct Case {
    std::optional<std::string> instance;
    fs::path destination;
  } cases[] = {
      {id, g.parent_path() / "x.jar"},
      {id, g / "mods" / ".." / ".." / "x.jar"},
      {id, g / "linked" / "x.jar"},
      {id, home.root() / "x.jar"},
      {id, g},
      {std::nullopt, "relative/x.jar"},
      {std::nullopt, home.root() / "ziel" / ".." / "x.jar"},
      {std::nullopt, home.root() / "ziel" / ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination.string());
    std::string batch = "b" + std::to_string(++n);
    register_blocked_batch(app, {batch, batch, c.instance, {withheld("f", "x.jar", c.destination)}}, idle);
    auto r = resolve_blocked_file(app, batch, "f", downloads / "x.jar");
    ASSERT_FALSE(r);
    // The message shows the destination as registered, with its ".." parts still in it.
    EXPECT_EQ(core::error_into_string(r.error()), "Ungültiger Pfad: " + c.destination.string());
  }
  // Looks at the places the paths would have reached, since an error alone does not prove that
  // nothing was written first.
  EXPECT_TRUE(fs::is_empty(home.root() / "elsewhere"));
  EXPECT_FALSE(fs::exists(g.parent_path() / "x.jar"));
  EXPECT_FALSE(fs::exists(home.root() / "x.jar"));
}

// One reply of a command: `json` holds the result if `ok` is true, otherwise the error text as a
// JSON string.
struct Answer {
  bool ok = false;
  std::string json;
};

// The callback writes to the local `out` by reference, so this helper suits only commands that
// reply before `invoke_handler` returns. A later reply would write to a variable that no longer
// exists.
Answer call(runtime::AppHandle& app, const std::string& cmd, nlohmann::json args) {
  Answer out;
  commands::Call c{cmd, std::move(args), false, [&](bool ok, std::string t) { out = {ok, std::move(t)}; }};
  EXPECT_TRUE(commands::invoke_handler(app, std::move(c)));
  return out;
}

TEST_F(Blocked, PickAndDismissCommands) {
  fs::path dest = home.root() / "ziel" / "x.jar";
  register_blocked_batch(app, folder_batch("b", {withheld("f", "x.jar", dest)}), idle);
  test::write_file(downloads / "falsch.jar", "falsch");
  test::write_file(downloads / "x.jar", kGood);
  // Drops the event of the registration, so the counts below start at zero.
  events.clear();

  auto no_batch = call(app, "blocked_pick", {{"batchId", "nope"}, {"fileId", "f"}, {"path", (downloads / "x.jar").string()}});
  EXPECT_EQ(no_batch.json, R"("Download-Liste nicht gefunden.")");
  auto no_file = call(app, "blocked_pick", {{"batchId", "b"}, {"fileId", "g"}, {"path", (downloads / "x.jar").string()}});
  EXPECT_EQ(no_file.json, R"("Datei nicht gefunden.")");
  auto wrong = call(app, "blocked_pick", {{"batchId", "b"}, {"fileId", "f"}, {"path", (downloads / "falsch.jar").string()}});
  EXPECT_FALSE(wrong.ok);
  // The message contains quotation marks around the path, which `dump()` escapes just as the reply
  // does.
  EXPECT_EQ(wrong.json, nlohmann::json(refused_text(downloads / "falsch.jar")).dump());
  EXPECT_TRUE(payloads().empty());  // failures send nothing
  EXPECT_FALSE(fs::exists(dest));

  auto right = call(app, "blocked_pick", {{"batchId", "b"}, {"fileId", "f"}, {"path", (downloads / "x.jar").string()}});
  EXPECT_EQ(right.json, "null");
  EXPECT_EQ(test::read_file(dest), kGood);
  ASSERT_EQ(payloads().size(), 1u);
  EXPECT_NE(payloads()[0].find(R"("resolved":true)"), std::string::npos);

  // Already taken: nothing is copied again, the list is sent all the same.
  fs::remove(dest);
  // The picked file has the wrong bytes and would be refused if it were checked, so "null" shows
  // that a taken entry is answered before any check or copy.
  EXPECT_EQ(call(app, "blocked_pick", {{"batchId", "b"}, {"fileId", "f"}, {"path", (downloads / "falsch.jar").string()}}).json,
            "null");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(payloads().size(), 2u);

  // Dismissing an unknown batch is no error and still sends the list, which raises the count to 3.
  EXPECT_EQ(call(app, "blocked_dismiss", {{"batchId", "unbekannt"}}).json, "null");
  EXPECT_EQ(payloads().size(), 3u);
  EXPECT_EQ(call(app, "blocked_dismiss", {{"batchId", "b"}}).json, "null");
  EXPECT_EQ(payloads().back(), "[]");
  EXPECT_EQ(call(app, "blocked_list", nlohmann::json::object()).json, "[]");
}

TEST_F(Blocked, WatcherTakesTheCompleteFileOnly) {
  auto watch = fast();
  fs::path target = home.root() / "ziel";
  auto other = withheld("2", "fehlt.jar", target / "fehlt.jar");
  // Both batches want a file of the same name for different places, so one download has to serve
  // them both.
  register_blocked_batch(app, folder_batch("a", {withheld("1", "mod.jar", target / "a" / "mod.jar"), other}), watch);
  register_blocked_batch(app, folder_batch("b", {withheld("1", "mod.jar", target / "b" / "mod.jar")}), watch);
  fs::create_directories(downloads / "fehlt.jar");  // a folder of the name does not count

  // Twelve of 39 bytes: the length already gives it away.
  test::write_file(downloads / "mod.jar", kGood.substr(0, 12));  // still being written
  two_passes();
  // The length is right now, so only the digest can tell that this is another file. Two passes
  // after each write make sure the watcher saw both states.
  test::write_file(downloads / "mod.jar", std::string(kGood.size(), '#'));  // same name, other bytes
  two_passes();
  EXPECT_FALSE(resolved("a", "1"));
  EXPECT_FALSE(fs::exists(target));

  events.clear();
  test::write_file(downloads / "mod.jar", kGood);
  ASSERT_TRUE(wait_until([&] { return resolved("a", "1") && resolved("b", "1"); }));
  EXPECT_EQ(test::read_file(target / "a" / "mod.jar"), kGood);
  EXPECT_EQ(test::read_file(target / "b" / "mod.jar"), kGood);
  EXPECT_EQ(test::read_file(downloads / "mod.jar"), kGood);
  // Waited for separately, since the entry may be marked as taken before the event goes out.
  ASSERT_TRUE(wait_until([&] { return !payloads().empty(); }));
  // File 2 is still open, because a folder stands where its file should be. That open entry also
  // keeps the watcher running, as the next line checks.
  EXPECT_FALSE(resolved("a", "2"));
  EXPECT_TRUE(state->blocked_watcher_started.load());
}

TEST_F(Blocked, WatcherHashesAgainOnlyWhenTheFileChanged) {
  auto watch = fast();
  register_blocked_batch(app, folder_batch("a", {withheld("1", "mod.jar", home.root() / "ziel" / "mod.jar")}), watch);
  fs::path file = downloads / "mod.jar";
  test::write_file(file, std::string(kGood.size(), '#'));
  // Read before the passes, so this is the time the watcher stores with its verdict. The staged
  // file gets it back below.
  auto stamp = fs::last_write_time(file);
  two_passes();
  ASSERT_FALSE(resolved("a", "1"));

  // Right bytes, same length and time: the watcher keeps its verdict. They are
  // put in place at once, so that no pass sees them with the time of the write.
  const fs::path staged = downloads.parent_path() / "mod.jar.staged";
  test::write_file(staged, kGood);
  fs::last_write_time(staged, stamp);
  fs::rename(staged, file);
  two_passes();
  EXPECT_FALSE(resolved("a", "1"));

  // Only the time changes, the bytes stay. That alone must make the watcher read the file again
  // and find it right.
  fs::last_write_time(file, stamp + 1s);
  EXPECT_TRUE(wait_until([&] { return resolved("a", "1"); }));
}

TEST_F(Blocked, WatcherLooksOnlyInsideTheDownloadsFolder) {
  auto watch = fast();
  test::write_file(home.root() / "escape.jar", kGood);
  test::write_file(downloads / "sub" / "x.jar", kGood);
  // On Linux a backslash is an ordinary character, so this is a real file directly in the
  // downloads folder. Its name is refused all the same.
  test::write_file(downloads / "sub\\x.jar", kGood);
  test::write_file(downloads / "ok.jar", "any bytes");
  fs::create_symlink(home.root() / "escape.jar", downloads / "link.jar");
  // The length 8 is needed for the name with the zero byte: without it the string would end at
  // "ok.jar" and be a valid name. Passed on as a C string, it would open the existing ok.jar.
  const std::string bad[] = {"../escape.jar", "sub/x.jar", "sub\\x.jar", "", ".", "..", std::string("ok.jar\0x", 8), "link.jar"};
  std::vector<BlockedFile> files;
  int n = 0;
  for (const auto& name : bad) {
    ++n;
    auto f = withheld(std::to_string(n), name, home.root() / "ziel" / std::to_string(n));
    // With neither digest nor length known, whatever file is found would be accepted, so only the
    // rules for names and links can hold these entries back.
    f.sha1.reset();
    f.size.reset();
    files.push_back(f);
  }
  // The counterpart with a plain name. Once it is taken, the watcher has demonstrably worked on
  // this batch, and the open entries mean something.
  auto ok = withheld("ok", "ok.jar", home.root() / "ziel" / "ok.jar");
  ok.sha1.reset();
  ok.size.reset();
  files.push_back(ok);
  register_blocked_batch(app, folder_batch("a", files), watch);

  ASSERT_TRUE(wait_until([&] { return resolved("a", "ok"); }));
  two_passes();
  for (int i = 1; i <= n; ++i) EXPECT_FALSE(resolved("a", std::to_string(i))) << bad[i - 1];
  EXPECT_EQ(test::tree_of(home.root() / "ziel"), (std::vector<std::string>{"ok.jar"}));
}

// The watcher itself has to notice that the instance is gone, as nothing here dismisses the batch
// or picks a file.
TEST_F(Blocked, BatchOfADeletedInstanceEndsAndTheWatcherStops) {
  auto watch = fast();
  auto id = instance();
  register_blocked_batch(app, {id, "Welt", id, {withheld("1", "mod.jar", game(id) / "mods" / "mod.jar")}}, watch);
  events.clear();
  ASSERT_TRUE(instances::delete_instance(*state, id));
  ASSERT_TRUE(wait_until([&] { return blocked_list_snapshot(*state).empty(); }));
  ASSERT_TRUE(wait_until([&] { return !state->blocked_watcher_started.load(); }));
  // Read without waiting: this relies on the watcher sending the emptied list before it clears its
  // flag.
  ASSERT_FALSE(payloads().empty());
  EXPECT_EQ(payloads().back(), "[]");
  pool.wait_idle();  // the watcher's task has ended

  // Neither the batch nor the ending watcher may bring the deleted instance's folder back.
  EXPECT_FALSE(fs::exists(game(id)));
}

// The watcher is idle here, so the pick is what discovers the missing instance. It reports the
// error, creates no folder and drops the batch, sending the empty list exactly once.
TEST_F(Blocked, TakingAFileForADeletedInstanceEndsItsBatch) {
  auto id = instance();
  register_blocked_batch(app, {id, "Welt", id, {withheld("1", "mod.jar", game(id) / "mods" / "mod.jar")}}, idle);
  ASSERT_TRUE(instances::delete_instance(*state, id));
  test::write_file(downloads / "mod.jar", kGood);
  events.clear();
  auto r = resolve_blocked_file(app, id, "1", downloads / "mod.jar");
  ASSERT_FALSE(r);
  EXPECT_EQ(core::error_into_string(r.error()), "Instanz nicht gefunden.");
  EXPECT_FALSE(fs::exists(game(id)));
  EXPECT_TRUE(blocked_list_snapshot(*state).empty());
  EXPECT_EQ(payloads(), (std::vector<std::string>{"[]"}));
}

TEST_F(Blocked, WatcherStopsWhenNothingIsLeftAndStartsAgain) {
  auto watch = fast();
  register_blocked_batch(app, folder_batch("a", {withheld("1", "mod.jar", home.root() / "ziel" / "a.jar")}), watch);
  // Needs no wait, as the flag is set by the time the registration returns.
  EXPECT_TRUE(state->blocked_watcher_started.load());
  dismiss_blocked_batch(app, "a");
  ASSERT_TRUE(wait_until([&] { return !state->blocked_watcher_started.load(); }));
  // The flag falls before the task is quite over. Draining the pool ensures that the second
  // registration starts a new watcher and does not overlap with the first.
  pool.wait_idle();

  test::write_file(downloads / "mod.jar", kGood);
  register_blocked_batch(app, folder_batch("b", {withheld("1", "mod.jar", home.root() / "ziel" / "b.jar")}), watch);
  EXPECT_TRUE(state->blocked_watcher_started.load());
  ASSERT_TRUE(wait_until([&] { return resolved("b", "1"); }));
  // All taken: the watcher stops again, the batch stays listed.
  ASSERT_TRUE(wait_until([&] { return !state->blocked_watcher_started.load(); }));
  pool.wait_idle();
  // Only a dismissal or a deleted instance takes a batch off the list; having all its files does
  // not.
  EXPECT_EQ(blocked_list_snapshot(*state).size(), 1u);
  // The download also had the name batch "a" was waiting for, but a dismissed batch must not
  // receive it.
  EXPECT_FALSE(fs::exists(home.root() / "ziel" / "a.jar"));
}

}  // namespace
}  // namespace qt::content
