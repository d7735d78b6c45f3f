// Installed content on a real instance folder: the listing joined with its
// rows, switching entries on and off, removing, adding local files, the
// worlds, rows that follow the files, and paths from the page that would
// reach a whole folder or leave the game directory.
#include "catalogue/installed.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/placing.hpp"
#include "instances/busy.hpp"
#include "instances/records.hpp"
#include "state/content_store.hpp"
#include "support/instances_support.hpp"

namespace qt::catalogue {
namespace {

namespace fs = std::filesystem;
using state::ContentType;

// Gives each test a newly created instance with its game folder. Files on disk and rows in the
// store are set up separately, through put() and row(), so a test can build a file without a row,
// a row without a file, or both under differing names.
class Installed : public test::InstanceStateTest {
 protected:
  void SetUp() override {
    InstanceStateTest::SetUp();
    state::InstanceSettings s;
    s.name = "Inhalte";
    s.mc_version = "1.21.1";
    auto inst = instances::create_instance(*state, s);
    // A fatal failure in SetUp keeps the test body from running, so no test works with an unset id
    // or folder.
    ASSERT_TRUE(inst) << inst.error().display();
    id = inst->id;
    g = game_dir(id);
  }
  // The default content is one byte long, which is where a listed size of 1 comes from.
  void put(const std::string& rel, const std::string& bytes = "x") { test::write_file(g / rel, bytes); }
  // Stores a row without touching the disk. The project id is built from the path, so a row joined
  // to the wrong file shows up in the listing. For a switched-off file the path is given without
  // ".disabled", because that is the name the row is kept under.
  void row(const std::string& path, std::optional<std::string> title = std::nullopt) {
    state::InstalledContent c;
    c.path = path;
    c.platform = state::Platform::Modrinth;
    c.project_id = "P-" + path;
    c.version_id = "V1";
    c.title = std::move(title);
    c.version_name = "1.0";
    c.icon_url = "https://cdn.example/icon.png";
    ASSERT_TRUE(state::upsert_instance_content(*state, id, c));
  }
  // Reads the store directly and does not scan, so it shows what an earlier scan or command left
  // behind. Sorting makes the comparisons independent of the order in which the store lists its
  // rows.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto listed = state::list_instance_content(*state, id);
    EXPECT_TRUE(listed);
    if (listed)
      for (const auto& [path, r] : *listed) out.push_back(path);
    std::sort(out.begin(), out.end());
    return out;
  }
  // A scan also changes the store: it drops rows whose files are gone. Tests that check rows()
  // afterwards depend on that order. A failed scan is reported and yields an empty list.
  std::vector<ContentEntry> scan() {
    auto r = scan_instance_content(*state, id);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::vector<ContentEntry>{};
  }
  // Keeps the order of the scan, which the sorting test relies on.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& e : scan()) out.push_back(e.path);
    return out;
  }
  // The result points into the given list, so that list has to outlive it; null means no entry has
  // this path.
  static const ContentEntry* find(const std::vector<ContentEntry>& list, const std::string& path) {
    for (const auto& e : list)
      if (e.path == path) return &e;
    return nullptr;
  }

  std::string id;
  fs::path g;
};

TEST_F(Installed, ListingCountsByFolderRulesAndJoinsRows) {
  // Besides the accepted names this holds entries that must stay out: a wrong suffix, a hidden
  // file, quarrytide-menu.jar in both forms, a jar in a subfolder of mods, and a jar among data
  // packs, where x.zip beside it counts.
  for (const char* f : {"mods/A.JAR", "mods/b.litemod", "mods/c.txt", "mods/.hidden.jar", "mods/d.jar.DISABLED",
                        "mods/quarrytide-menu.jar", "mods/quarrytide-menu.jar.disabled", "mods/sub/inner.jar",
                        "resourcepacks/pack.zip.disabled", "resourcepacks/Faithful/pack.mcmeta", "shaderpacks/s.zip",
                        "saves/World/level.dat", "saves/World/datapacks/dp.zip", "saves/NoLevel/datapacks/x.zip",
                        "saves/NoLevel/datapacks/x.jar"})
    put(f);
  put("mods/b.litemod", "12345");
  // Both links lead to the same folder, but just linked.zip is listed. A real folder such as
  // resourcepacks/Faithful needs no suffix; a link does.
  fs::create_symlink(g / "resourcepacks" / "Faithful", g / "shaderpacks" / "linked.zip");
  fs::create_symlink(g / "resourcepacks" / "Faithful", g / "shaderpacks" / "linked-folder");
  row("mods/d.jar.DISABLED", "Delta");
  // The file on disk is pack.zip.disabled; the row is found by taking the suffix off.
  row("resourcepacks/pack.zip", "Pack");

  auto list = scan();
  std::vector<std::string> got;
  for (const auto& e : list) got.push_back(e.path);
  // The scan orders by title or file name, which has its own test, so the paths are sorted before
  // comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"mods/A.JAR", "mods/b.litemod", "mods/d.jar.DISABLED", "resourcepacks/Faithful",
                                           "resourcepacks/pack.zip.disabled", "saves/NoLevel/datapacks/x.zip",
                                           "saves/World/datapacks/dp.zip", "shaderpacks/linked.zip", "shaderpacks/s.zip"}));

  // ".disabled" is case-sensitive: d.jar.DISABLED is enabled and its row is stored under that name.
  EXPECT_EQ(core::json::dump(find(list, "mods/d.jar.DISABLED")->serialize()),
            R"({"path":"mods/d.jar.DISABLED","fileName":"d.jar.DISABLED","projectType":"mod","enabled":true,)"
            R"("isDir":false,"size":1,"world":null,"platform":"modrinth","projectId":"P-mods/d.jar.DISABLED",)"
            R"("versionId":"V1","title":"Delta","versionName":"1.0","iconUrl":"https://cdn.example/icon.png"})");
  // The path keeps ".disabled" because commands need the real name on disk, while the file name
  // shown drops it.
  auto pack = find(list, "resourcepacks/pack.zip.disabled");
  EXPECT_FALSE(pack->enabled);
  EXPECT_EQ(pack->file_name, "pack.zip");
  EXPECT_EQ(pack->title, "Pack");
  EXPECT_EQ(pack->project_type, ContentType::ResourcePack);
  EXPECT_TRUE(find(list, "resourcepacks/Faithful")->is_dir);
  // A file without a row is still listed, with null in the fields a row would fill.
  EXPECT_EQ(core::json::dump(find(list, "mods/A.JAR")->serialize()),
            R"({"path":"mods/A.JAR","fileName":"A.JAR","projectType":"mod","enabled":true,"isDir":false,"size":1,)"
            R"("world":null,"platform":null,"projectId":null,"versionId":null,"title":null,"versionName":null,"iconUrl":null})");
  EXPECT_EQ(find(list, "mods/b.litemod")->size, 5u);
  // A link counts as a file by its name; its metadata follows it.
  EXPECT_TRUE(find(list, "shaderpacks/linked.zip")->is_dir);
  auto dp = find(list, "saves/World/datapacks/dp.zip");
  EXPECT_EQ(dp->world, "World");
  EXPECT_EQ(dp->project_type, ContentType::DataPack);
  // Data packs are listed even for a world folder that has no level.dat.
  EXPECT_EQ(find(list, "saves/NoLevel/datapacks/x.zip")->world, "NoLevel");
}

TEST_F(Installed, SortedByTitleOrFileNameLowerCasedStableOnTies) {
  put("mods/one.jar");
  put("mods/two.jar");
  put("mods/Zeta.jar");
  put("mods/\xC3\x84rger.jar");  // Ärger: after a and z once lower-cased (bytes of ä)
  put("resourcepacks/same.zip");
  put("mods/empty.jar");
  row("mods/one.jar", "beta");
  row("mods/two.jar", "Alpha");
  row("resourcepacks/same.zip", "ZETA.JAR");
  row("mods/empty.jar", "");
  // The keys compared are "alpha" for two.jar, "beta" for one.jar, and "zeta.jar" twice, once from
  // a file name and once from a title. On that tie the scan order stands, with mods ahead of
  // resourcepacks.
  EXPECT_EQ(paths(), (std::vector<std::string>{"mods/empty.jar", "mods/two.jar", "mods/one.jar", "mods/Zeta.jar",
                                               "resourcepacks/same.zip", "mods/\xC3\x84rger.jar"}));
  // The title of one entry is compared with the file name of the other: "a" against "b.jar".
  // Checking both directions shows that the order is strict.
  ContentEntry a, b;
  a.file_name = "B.jar";
  b.title = "a";
  EXPECT_TRUE(content_entry_is_less(b, a));
  EXPECT_FALSE(content_entry_is_less(a, b));
}

TEST_F(Installed, RowsFollowTheFiles) {
  put("mods/kept.jar.disabled");
  put("mods/twin.jar");
  put("mods/twin.jar.disabled");
  // This row must survive although only mods/kept.jar.disabled exists, since either form of the
  // file keeps it.
  row("mods/kept.jar", "Kept");
  row("mods/gone.jar");
  row("mods/twin.jar", "Twin");
  // The whole world folder is missing here, not just the pack, and the row goes all the same.
  row("saves/Old/datapacks/p.zip");
  // The scan has to come before rows(), as it is what removes the two rows without files.
  auto list = scan();
  EXPECT_EQ(rows(), (std::vector<std::string>{"mods/kept.jar", "mods/twin.jar"}));
  EXPECT_EQ(find(list, "mods/kept.jar.disabled")->title, "Kept");
  // Both forms on disk: the row goes to one of them only.
  int with_title = (find(list, "mods/twin.jar")->title ? 1 : 0) + (find(list, "mods/twin.jar.disabled")->title ? 1 : 0);
  EXPECT_EQ(with_title, 1);

  // Every content folder missing: nothing listed, every row gone.
  for (const char* f : {"mods", "resourcepacks", "shaderpacks", "saves"}) fs::remove_all(g / f);
  EXPECT_TRUE(scan().empty());
  EXPECT_TRUE(rows().empty());

  // A well-formed id that no instance has and a malformed one give the same text, so callers
  // cannot tell the two apart by it.
  auto unknown = scan_instance_content(*state, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(unknown.error().display(), "Instanz nicht gefunden.");
  EXPECT_EQ(scan_instance_content(*state, "../x").error().display(), "Instanz nicht gefunden.");
}

// A folder that is there but cannot be listed (here a link that loops) keeps
// the rows below it; a missing one does not.
TEST_F(Installed, UnlistableFolderKeepsItsRows) {
  // The link named mods points to itself, so opening it fails with an error other than "not
  // found". That tells nothing about the files, and dropping rows on it would lose data once the
  // folder is readable again.
  fs::remove_all(g / "mods");
  fs::create_symlink("mods", g / "mods");
  put("saves/W/level.dat");
  fs::create_symlink("datapacks", g / "saves" / "W" / "datapacks");
  // The first two rows lie below looping links and stay. The other two lie below places that are
  // plainly missing, the world Other and the file gone.zip, and are dropped.
  row("mods/a.jar");
  row("saves/W/datapacks/p.zip");
  row("saves/Other/datapacks/q.zip");
  row("shaderpacks/gone.zip");
  EXPECT_TRUE(scan().empty());
  EXPECT_EQ(rows(), (std::vector<std::string>{"mods/a.jar", "saves/W/datapacks/p.zip"}));

  // Now saves itself cannot be listed, so it is unknown whether the world Other exists. Its row,
  // dropped a moment ago, has to stay this time.
  fs::remove_all(g / "saves");
  fs::create_symlink("saves", g / "saves");
  row("saves/Other/datapacks/q.zip");
  EXPECT_TRUE(scan().empty());
  EXPECT_EQ(rows(), (std::vector<std::string>{"mods/a.jar", "saves/Other/datapacks/q.zip", "saves/W/datapacks/p.zip"}));
}

// An installation records the row of a file it is still writing: a scan in
// between must not take it for a row whose file is gone.
TEST_F(Installed, ScanKeepsTheRowOfAFileBeingPlaced) {
  row("mods/new.jar", "New");
  {
    // The mark lasts as long as the object. While it stands, the scan lists nothing for the path,
    // as no file is there yet, but leaves the row alone.
    PlacingMark mark(*state, id, "mods/new.jar");
    PlacingMark again(*state, id, "mods/new.jar");
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(rows(), (std::vector<std::string>{"mods/new.jar"}));
    PlacingMark other(*state, "another-instance", "mods/new.jar");
  }
  // With the marks gone, the same row without a file counts as stale and is removed.
  EXPECT_TRUE(scan().empty());
  EXPECT_TRUE(rows().empty());
  {
    PlacingMark mark(*state, id, "mods/new.jar");
    {
      // Marks on one path must be counted: when the inner one ends, the outer still holds. A plain
      // flag would be cleared here, and a scan could then drop the row during the installation.
      PlacingMark inner(*state, id, "mods/new.jar");
    }
    EXPECT_TRUE(is_being_placed(*state, id, "mods/new.jar"));
  }
  EXPECT_FALSE(is_being_placed(*state, id, "mods/new.jar"));
}

TEST_F(Installed, SetEnabledRenamesAndKeepsTheRow) {
  put("mods/x.jar", "jar");
  row("mods/x.jar", "X");
  // Asking for the state the file already has succeeds and returns the path unchanged; the same
  // holds for switching off a disabled file below.
  EXPECT_EQ(*content_set_enabled(*state, id, "mods/x.jar", true), "mods/x.jar");
  EXPECT_TRUE(fs::exists(g / "mods" / "x.jar"));
  EXPECT_EQ(*content_set_enabled(*state, id, "mods/x.jar", false), "mods/x.jar.disabled");
  EXPECT_EQ(test::read_file(g / "mods" / "x.jar.disabled"), "jar");
  EXPECT_FALSE(fs::exists(g / "mods" / "x.jar"));
  EXPECT_EQ(*content_set_enabled(*state, id, "mods/x.jar.disabled", false), "mods/x.jar.disabled");
  auto list = scan();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].enabled);
  EXPECT_EQ(list[0].title, "X");
  EXPECT_EQ(*content_set_enabled(*state, id, "mods/x.jar.disabled", true), "mods/x.jar");
  // The row stays under the enabled name through both renames, so switching needs no change to it.
  EXPECT_EQ(rows(), (std::vector<std::string>{"mods/x.jar"}));

  // Folders switch too.
  put("resourcepacks/Faithful/pack.mcmeta");
  // The suffix goes on the folder's own name; the files inside keep theirs.
  EXPECT_EQ(*content_set_enabled(*state, id, "resourcepacks/Faithful", false), "resourcepacks/Faithful.disabled");
  EXPECT_TRUE(fs::exists(g / "resourcepacks" / "Faithful.disabled" / "pack.mcmeta"));
  put("saves/W/datapacks/p.zip");
  EXPECT_EQ(*content_set_enabled(*state, id, "saves/W/datapacks/p.zip", false), "saves/W/datapacks/p.zip.disabled");

  // A valid path with nothing behind it is an error here, whereas content_remove succeeds in that
  // case.
  auto missing = content_set_enabled(*state, id, "mods/none.jar", false);
  EXPECT_EQ(missing.error().display(), "Datei nicht gefunden.");
}

// Both forms on disk: switching never overwrites the other one.
TEST_F(Installed, SetEnabledOverAnExistingTwinChangesNothing) {
  // Different contents make an overwrite or a swap of the two forms visible at the end.
  put("mods/x.jar", "on");
  put("mods/x.jar.disabled", "off");
  auto off = content_set_enabled(*state, id, "mods/x.jar", false);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().display(), "Dateifehler: mods/x.jar.disabled existiert bereits.");
  auto on = content_set_enabled(*state, id, "mods/x.jar.disabled", true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().display(), "Dateifehler: mods/x.jar existiert bereits.");
  EXPECT_EQ(test::read_file(g / "mods" / "x.jar"), "on");
  EXPECT_EQ(test::read_file(g / "mods" / "x.jar.disabled"), "off");
  // A dangling link is something there too.
  put("mods/y.jar");
  // fs::exists follows links and would report this name as free, and a rename would then replace
  // the link. The check therefore has to look at the link itself.
  fs::create_symlink(g / "nowhere", g / "mods" / "y.jar.disabled");
  EXPECT_EQ(content_set_enabled(*state, id, "mods/y.jar", false).error().display(),
            "Dateifehler: mods/y.jar.disabled existiert bereits.");
  EXPECT_TRUE(fs::exists(g / "mods" / "y.jar"));
}

TEST_F(Installed, RemoveDeletesTheEntryAndItsRow) {
  put("mods/x.jar");
  put("mods/x.jar.disabled");
  row("mods/x.jar");
  // Both forms share one row, so removing the disabled file takes the row along even though the
  // enabled twin stays on disk.
  ASSERT_TRUE(content_remove(*state, id, "mods/x.jar.disabled"));
  EXPECT_TRUE(fs::exists(g / "mods" / "x.jar"));
  EXPECT_FALSE(fs::exists(g / "mods" / "x.jar.disabled"));
  EXPECT_TRUE(rows().empty());

  // A resource pack folder is removed with everything below it.
  put("resourcepacks/Faithful/assets/a.png");
  ASSERT_TRUE(content_remove(*state, id, "resourcepacks/Faithful"));
  EXPECT_FALSE(fs::exists(g / "resourcepacks" / "Faithful"));

  // A link to a folder goes as a link: what it points to stays.
  put("outside/keep.txt");
  fs::create_symlink(g / "outside", g / "shaderpacks" / "linked");
  ASSERT_TRUE(content_remove(*state, id, "shaderpacks/linked"));
  // symlink_status asks about the link itself; fs::exists on the path alone would ask about its
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(g / "shaderpacks" / "linked")));
  EXPECT_TRUE(fs::exists(g / "outside" / "keep.txt"));

  // Nothing there: the row still goes.
  row("saves/W/datapacks/p.zip");
  // The row is stored as p.zip, so this also shows that the suffix is taken off before the row is
  // looked up, even when no file exists.
  ASSERT_TRUE(content_remove(*state, id, "saves/W/datapacks/p.zip.disabled"));
  EXPECT_TRUE(rows().empty());
}

// On Linux a backslash is an ordinary character of a file name: a file
// named so lists under its own name, with its row, and switches, goes and
// takes a local copy like any other.
TEST_F(Installed, ABackslashIsPartOfTheName) {
  // Treating the backslash as a separator would turn this name into ird.jar. That file exists as
  // well, with other content, so a mix-up would be noticed.
  put("mods/we\\ird.jar", "odd");
  put("mods/ird.jar", "plain");
  put("saves/W\\orld/datapacks/p\\ack.zip");
  row("mods/we\\ird.jar", "Weird");
  row("saves/W\\orld/datapacks/p\\ack.zip", "Pack");
  auto list = scan();
  auto odd = find(list, "mods/we\\ird.jar");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->file_name, "we\\ird.jar");
  EXPECT_EQ(odd->title, "Weird");
  // Three bytes are "odd"; the five of "plain" would mean that the wrong file was read.
  EXPECT_EQ(odd->size, 3u);
  auto pack = find(list, "saves/W\\orld/datapacks/p\\ack.zip");
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(pack->world, "W\\orld");
  EXPECT_EQ(pack->title, "Pack");
  EXPECT_EQ(rows(), (std::vector<std::string>{"mods/we\\ird.jar", "saves/W\\orld/datapacks/p\\ack.zip"}));

  EXPECT_EQ(*content_set_enabled(*state, id, "mods/we\\ird.jar", false), "mods/we\\ird.jar.disabled");
  EXPECT_EQ(test::read_file(g / "mods" / "we\\ird.jar.disabled"), "odd");
  // The temporary list lives until the end of the full expression, so the pointer from find() is
  // still valid when the title is read.
  EXPECT_EQ(find(scan(), "mods/we\\ird.jar.disabled")->title, "Weird");
  EXPECT_EQ(*content_set_enabled(*state, id, "mods/we\\ird.jar.disabled", true), "mods/we\\ird.jar");
  ASSERT_TRUE(content_remove(*state, id, "mods/we\\ird.jar"));
  ASSERT_TRUE(content_remove(*state, id, "saves/W\\orld/datapacks/p\\ack.zip"));
  // Just ird.jar is left: the removal hit the file with the backslash and not its neighbour.
  EXPECT_EQ(test::tree(g / "mods"), std::set<std::string>{"ird.jar"});
  EXPECT_FALSE(fs::exists(g / "saves" / "W\\orld" / "datapacks" / "p\\ack.zip"));
  EXPECT_TRUE(rows().empty());

  // A local file keeps its whole name too.
  test::write_file(home.root() / "pick" / "a\\b.jar", "ab");
  // This differs from checked_file_name, which also splits at backslashes and would make b.jar of
  // this name.
  ASSERT_TRUE(content_add_local(*state, id, ContentType::Mod, {(home.root() / "pick" / "a\\b.jar").string()}));
  EXPECT_EQ(test::tree(g / "mods"), (std::set<std::string>{"a\\b.jar", "ird.jar"}));
}

// Paths from the page may name one entry of a content folder only: never a
// whole folder, nothing outside the game directory, nothing through a link.
TEST_F(Installed, PathsThatAreNoSingleEntryAreRefused) {
  put("mods/a.jar");
  put("saves/W/level.dat");
  put("saves/W/datapacks/p.zip");
  put("config/c.jar");
  put("resourcepacks/r.zip");
  // A snapshot of the game folder, compared after the loop, shows that no refused call changed
  // anything on disk.
  auto before = test::tree(g);
  struct Case {
    std::string path, text;
  };
  const std::string not_content = "Dieser Pfad gehört nicht zu den Inhalten.";
  // Two kinds of refusal: a malformed path, with an empty, "." or ".." component or a leading
  // slash, is called invalid, while a well-formed one that names no entry is called no content.
  // "mods\\a.jar" is a single component, so it falls in the second group and does not reach
  // mods/a.jar. Several of the paths do exist, so a missing file cannot be the reason.
  const Case cases[] = {
      {"saves", not_content},
      {"mods", not_content},
      {"resourcepacks", not_content},
      {"saves/W", not_content},
      {"saves/W/datapacks", not_content},
      {"saves/W/level.dat", not_content},
      {"saves/W/region/r.0.0.mca", not_content},
      {"mods/sub/a.jar", not_content},
      {"config/c.jar", not_content},
      {"mods/", "Ungültiger Pfad: mods/"},
      {"mods//a.jar", "Ungültiger Pfad: mods//a.jar"},
      {"mods/./a.jar", "Ungültiger Pfad: mods/./a.jar"},
      {"mods\\a.jar", not_content},
      {"saves\\W", not_content},
      {"../x.jar", "Ungültiger Pfad: ../x.jar"},
      {"mods/../config/c.jar", "Ungültiger Pfad: mods/../config/c.jar"},
      {"mods/..", "Ungültiger Pfad: mods/.."},
      {"/mods/a.jar", "Ungültiger Pfad: /mods/a.jar"},
      {(g / "mods" / "a.jar").string(), "Ungültiger Pfad: " + (g / "mods" / "a.jar").string()},
      {"", "Ungültiger Pfad: "},
  };
  for (const auto& c : cases) {
    auto removed = content_remove(*state, id, c.path);
    ASSERT_FALSE(removed) << c.path;
    EXPECT_EQ(removed.error().display(), c.text) << c.path;
    // Both directions matter: enabling something already enabled returns success early, and the
    // path check has to come before that.
    for (bool enabled : {true, false}) {
      auto switched = content_set_enabled(*state, id, c.path, enabled);
      ASSERT_FALSE(switched) << c.path;
      EXPECT_EQ(switched.error().display(), c.text) << c.path;
    }
  }
  EXPECT_EQ(test::tree(g), before);
}

TEST_F(Installed, LinksOnTheWayAreRefused) {
  fs::path outside = home.root() / "elsewhere";
  test::write_file(outside / "victim.jar", "v");
  test::write_file(outside / "datapacks" / "victim.zip", "v");
  fs::remove_all(g / "mods");
  // The paths below look like ordinary entries, and the files behind them exist. What rules them
  // out is that a folder on the way is a link: mods itself here, the world folder in the second
  // case.
  fs::create_symlink(outside, g / "mods");
  fs::create_symlink(outside, g / "saves" / "Linked");
  for (const char* path : {"mods/victim.jar", "saves/Linked/datapacks/victim.zip"}) {
    EXPECT_EQ(content_remove(*state, id, path).error().display(), "Dieser Pfad gehört nicht zu den Inhalten.") << path;
    EXPECT_EQ(content_set_enabled(*state, id, path, false).error().display(), "Dieser Pfad gehört nicht zu den Inhalten.")
        << path;
  }
  // The targets must be neither deleted nor renamed.
  EXPECT_TRUE(fs::exists(outside / "victim.jar"));
  EXPECT_TRUE(fs::exists(outside / "datapacks" / "victim.zip"));
  EXPECT_FALSE(fs::exists(outside / "victim.jar.disabled"));

  test::write_file(home.root() / "pick" / "new.jar", "n");
  // Copying writes through the same folder, so the link has to be noticed here too, before new.jar
  // lands outside the game folder.
  auto added = content_add_local(*state, id, ContentType::Mod, {(home.root() / "pick" / "new.jar").string()});
  EXPECT_EQ(added.error().display(), "Dieser Pfad gehört nicht zu den Inhalten.");
  EXPECT_FALSE(fs::exists(outside / "new.jar"));
}

TEST_F(Installed, ChangingCommandsRefuseABusyInstance) {
  put("mods/x.jar");
  auto before = test::tree(g);
  // The instance counts as busy from here until end_work, so the three changing calls must fall in
  // between.
  auto signal = instances::accept_work(*state, id, "busy");
  ASSERT_TRUE(signal);
  // Lies outside the game folder, so it does not disturb the comparison with the snapshot.
  test::write_file(home.root() / "new.jar", "n");
  EXPECT_EQ(content_set_enabled(*state, id, "mods/x.jar", false).error().display(), instances::kBusyText);
  EXPECT_EQ(content_remove(*state, id, "mods/x.jar").error().display(), instances::kBusyText);
  EXPECT_EQ(content_add_local(*state, id, ContentType::Mod, {(home.root() / "new.jar").string()}).error().display(),
            instances::kBusyText);
  EXPECT_EQ(test::tree(g), before);
  EXPECT_EQ(scan().size(), 1u);  // the listing takes no busy guard
  instances::end_work(*state, id);
}

TEST_F(Installed, CheckedFileNameTakesTheLastPlainComponent) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  // Slashes and backslashes both separate here. A trailing "." is skipped, so "a/./" gives "a",
  // but a trailing ".." is refused and does not fall back to the part before it. The case with a
  // NUL byte needs the explicit length: without it the string would end at "a", which is a valid
  // name.
  const Case cases[] = {
      {"a/b/c.jar", "c.jar"}, {"c.jar", "c.jar"},   {"C:\\Users\\me\\x.jar", "x.jar"},
      {"a/b/", "b"},          {"a/./", "a"},        {"..\\..\\evil.jar", "evil.jar"},
      {"", std::nullopt},     {".", std::nullopt},  {"..", std::nullopt},
      {"a/..", std::nullopt}, {"/", std::nullopt},  {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = checked_file_name(c.text);
    if (c.name) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.name);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().display(), "Ungültiger Dateiname: " + c.text);
    }
  }
}

TEST_F(Installed, AddLocalCopiesAndDropsAStaleRow) {
  fs::path pick = home.root() / "pick";
  // Long enough that a copy cut short would show in the comparison below.
  test::write_file(pick / "one.jar", std::string(200000, 'a'));
  test::write_file(pick / "two.jar", "two");
  put("mods/two.jar", "old");
  // The new local file replaces the one this row described. If the row stayed, the listing would
  // give the local file the old title and project.
  row("mods/two.jar", "Old platform file");
  // This row has no file yet. The copy creates one under its name, and the next scan would join
  // the two if the row were not dropped.
  row("mods/one.jar", "Stale");
  auto n = content_add_local(*state, id, ContentType::Mod, {(pick / "one.jar").string(), (pick / "two.jar").string()});
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(test::read_file(g / "mods" / "one.jar"), std::string(200000, 'a'));
  EXPECT_EQ(test::read_file(g / "mods" / "two.jar"), "two");
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(test::tree(g / "mods"), (std::set<std::string>{"one.jar", "two.jar"}));  // no temporary file left

  // A shader folder that is missing is made, also for no files.
  fs::remove_all(g / "shaderpacks");
  EXPECT_EQ(*content_add_local(*state, id, ContentType::Shader, {}), 0u);
  EXPECT_TRUE(fs::is_directory(g / "shaderpacks"));
  // Adding does not go by the suffix: the chosen type alone picks the folder, so a .jar is copied
  // among the resource packs.
  EXPECT_EQ(*content_add_local(*state, id, ContentType::ResourcePack, {(pick / "two.jar").string()}), 1u);
  EXPECT_TRUE(fs::exists(g / "resourcepacks" / "two.jar"));
}

TEST_F(Installed, AddLocalRefusals) {
  fs::path pick = home.root() / "pick";
  test::write_file(pick / "ok.jar", "ok");
  // Taken away so that the check after the loop can show that the refused calls did not create it.
  // The first accepted type makes it again.
  fs::remove_all(g / "mods");
  for (auto type : {ContentType::DataPack, ContentType::Modpack, ContentType::Plugin}) {
    auto r = content_add_local(*state, id, type, {(pick / "ok.jar").string()});
    EXPECT_EQ(r.error().display(), "Für diesen Typ bitte den Content-Browser benutzen.");
  }
  EXPECT_FALSE(fs::exists(g / "mods"));

  // The first failure ends it; files before it stay.
  auto bad = content_add_local(*state, id, ContentType::Mod, {(pick / "ok.jar").string(), (pick / "..").string()});
  EXPECT_EQ(bad.error().display(), "Ungültiger Dateiname: ");
  EXPECT_TRUE(fs::exists(g / "mods" / "ok.jar"));
  // The missing source fails while being copied, after its name was accepted, so the text is that
  // of a file error and not of an invalid name.
  auto missing = content_add_local(*state, id, ContentType::Mod, {(pick / "gone.jar").string()});
  EXPECT_TRUE(missing.error().display().starts_with("Dateifehler: ")) << missing.error().display();
  // A folder has a valid name too, but it is not copied as one file.
  auto folder = content_add_local(*state, id, ContentType::Mod, {pick.string()});
  EXPECT_TRUE(folder.error().display().starts_with("Dateifehler: ")) << folder.error().display();
  // The failed copies left nothing behind, neither a partial nor a temporary file.
  EXPECT_EQ(test::tree(g / "mods"), (std::set<std::string>{"ok.jar"}));
  // The instance is checked even when there is nothing to copy.
  EXPECT_EQ(content_add_local(*state, "../x", ContentType::Mod, {}).error().display(), "Instanz nicht gefunden.");
}

TEST_F(Installed, WorldsHoldALevelDat) {
  fs::remove_all(g / "saves");
  // A missing saves folder means no worlds and is not an error.
  EXPECT_TRUE(content_worlds(*state, id).empty());
  for (const char* w : {"zeta", "Alpha", "Beta"}) put(std::string("saves/") + w + "/level.dat");
  put("saves/NoLevel/datapacks/p.zip");
  // The names come back sorted, not in the order of creation, and NoLevel is left out for want of
  // a level.dat.
  EXPECT_EQ(content_worlds(*state, id), (std::vector<std::string>{"Alpha", "Beta", "zeta"}));
  // The two views differ on purpose: the three worlds without data packs add no entry, while the
  // pack in NoLevel is listed.
  EXPECT_EQ(paths(), (std::vector<std::string>{"saves/NoLevel/datapacks/p.zip"}));
  // This call has no way to report an error, so an invalid id looks like an instance without
  // worlds.
  EXPECT_TRUE(content_worlds(*state, "..").empty());
}

}  // namespace
}  // namespace qt::catalogue
