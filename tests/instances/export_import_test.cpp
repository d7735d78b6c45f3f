// The instance export archive and its import, in process: the archive's
// layout, links in the game folder, the size limit, and hostile archives.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "core/archive.hpp"
#include "instances/export.hpp"
#include "instances/import.hpp"
#include "support/install_support.hpp"
#include "support/instances_support.hpp"
#include "instances/records.hpp"
#include "support/zip_test_support.hpp"
#include "state/content_store.hpp"

namespace qt::instances {
namespace {

namespace fs = std::filesystem;
using test::tree;

// The helpers put archives straight into the home root, beside the state's own folders. That is
// why expect_no_strays accepts .zip names there; a test that leaves another kind of file in the
// root cannot use that check.
class ExportImport : public test::InstanceStateTest {
 protected:
  state::Instance create(const std::string& name = "Welt") {
    auto r = create_new_instance(*state, NewInstance{name, "1.21.1", state::Loader::Vanilla, std::nullopt});
    EXPECT_TRUE(r);
    return *r;
  }
  fs::path out(const std::string& name = "export.zip") { return home.root() / name; }
  // Both arguments are pasted in as raw JSON. A loader version therefore needs its own quotes,
  // while the default null stands bare, and a non-empty extra has to start with a comma because it
  // follows the jvmArgs member.
  std::string manifest(const std::string& loader_version = "null", const std::string& extra = "") {
    return R"({"name":"Import","mcVersion":"1.20.1","loader":"fabric","loaderVersion":)" + loader_version +
           R"(,"memoryMinMb":1024,"memoryMaxMb":2048,"jvmArgs":"-Xss2M")" + extra + "}";
  }
  // Calls under the default name overwrite the previous in.zip, so a test that still needs the
  // earlier archive has to pass another name.
  fs::path write_zip(const std::vector<test::RawEntry>& entries, const std::string& name = "in.zip") {
    test::write_file(home.root() / name, test::raw_zip(entries));
    return home.root() / name;
  }
  int64_t instance_count() { return scalar("SELECT count(*) FROM instances"); }
  // Nothing but instances, the database and the (emptied) cache in the data folder.
  void expect_no_strays() {
    // The prefix test lets through quarrytide.db itself and names that merely begin with it, such
    // as side files of the database.
    for (auto& item : fs::directory_iterator(state->data_dir)) {
      auto n = item.path().filename().string();
      EXPECT_TRUE(n == "instances" || n == "cache" || n.starts_with("quarrytide.db")) << n;
    }
    if (fs::exists(state->data_dir / "cache")) {
      EXPECT_TRUE(tree(state->data_dir / "cache").empty());
    }
    for (auto& item : fs::directory_iterator(home.root())) {
      auto n = item.path().filename().string();
      EXPECT_TRUE(n == "share" || n == "config" || n.ends_with(".zip")) << n;
    }
  }
};

TEST_F(ExportImport, ArchiveLayout) {
  auto i = create("Quote \" Ä");
  auto g = game_dir(i.id);
  test::write_file(g / "saves" / "Wörld" / "region" / "r.0.0.mca", std::string(20000, 'r'));
  test::write_file(g / "saves" / "Wörld" / "level.dat", "lvl");
  test::write_file(g / "options.txt", "fov:70");
  ASSERT_TRUE(export_instance(*state, i.id, out()));
  auto zip = test::read_file(out());
  auto cd = test::central_directory(zip);
  ASSERT_FALSE(cd.empty());
  EXPECT_EQ(cd[0].name, "quarrytide-instance.json");
  std::vector<std::string> names;
  for (const auto& e : cd) {
    names.push_back(e.name);
    // In the ZIP date format 0x0021 is year 0, month 1, day 1, that is 1 January 1980. With date
    // and time fixed, exporting the same instance twice gives identical bytes, which the
    // comparison after the second export depends on.
    EXPECT_EQ(e.date, 0x0021) << e.name;
    EXPECT_EQ(e.time, 0) << e.name;
    // The upper byte of made_by names the host system, and 3 means Unix. That is what gives the
    // upper 16 bits of the external attributes their meaning as a file mode: 040755 for a folder,
    // 0100644 for a regular file. Folders are stored (method 0) and files deflated (method 8).
    EXPECT_EQ(e.made_by >> 8, 3) << e.name;
    EXPECT_EQ(e.comment_len, 0);
    bool dir = e.name.ends_with("/");
    EXPECT_EQ(e.method, dir ? 0 : 8) << e.name;
    EXPECT_EQ(e.external >> 16, dir ? 040755u : 0100644u) << e.name;
    bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Bit 11 marks the name as UTF-8. It has to be set for names such as Wörld and left clear for
    // plain ASCII ones.
    EXPECT_EQ((e.flags & 0x0800) != 0, !ascii) << e.name;
    EXPECT_EQ(e.flags & 0x0001, 0);  // never encrypted
    if (e.name != names[0]) {
      EXPECT_TRUE(e.name.starts_with("minecraft/")) << e.name;
    }
  }
  // Each folder entry comes before everything inside it.
  for (size_t k = 0; k < names.size(); ++k) {
    // Starting two characters from the end steps over the closing slash of a folder entry. For
    // "minecraft/saves/" the search starts at index 14 and finds the slash at 9, so the parent is
    // "minecraft/", which is skipped because the archive has no entry for it. The manifest has no
    // slash and is skipped as well.
    auto slash = names[k].rfind('/', names[k].size() - 2);
    if (slash == std::string::npos || names[k].substr(0, slash + 1) == "minecraft/") continue;
    auto parent = names[k].substr(0, slash + 1);
    auto at = std::find(names.begin(), names.end(), parent);
    ASSERT_NE(at, names.end()) << names[k];
    EXPECT_LT(at - names.begin(), static_cast<long>(k)) << names[k];
  }
  for (const char* n : {"minecraft/saves/", "minecraft/saves/Wörld/", "minecraft/saves/Wörld/region/",
                        "minecraft/mods/", "minecraft/options.txt"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  EXPECT_EQ(names.size(), 1u + 5 + 2 + 3);  // manifest, 5 standard folders, Wörld and region, 3 files

  // The result has two layers: the outer one fails if the archive cannot be read, the inner one is
  // empty if the entry is absent. Both are tested before the double dereference.
  auto text = core::read_zip_entry_string(out(), "quarrytide-instance.json");
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, i.to_settings().manifest_text());
  EXPECT_NE(text->value().find("\"loaderVersion\": null,\n  \"javaPath\": null"), std::string::npos);
  EXPECT_EQ(**core::read_zip_entry_string(out(), "minecraft/saves/Wörld/region/r.0.0.mca"), std::string(20000, 'r'));

  // Exporting again replaces the file; an unknown id touches nothing.
  test::write_file(out(), std::string(1000000, 'x'));
  ASSERT_TRUE(export_instance(*state, i.id, out()));
  // The file put there before was 1,000,000 bytes, far longer than the archive. Equal bytes show
  // that it was replaced as a whole, with no tail of the old content left behind.
  EXPECT_EQ(test::read_file(out()), zip);
  auto missing = export_instance(*state, "0123456789abcdef0123456789abcdef", out("none.zip"));
  EXPECT_EQ(missing.error().display(), "Instanz nicht gefunden.");
  EXPECT_FALSE(fs::exists(out("none.zip")));
}

TEST_F(ExportImport, EmptyAndMissingGameFolders) {
  auto i = create();
  // Empties the game folder but keeps the folder itself: that still exports, with the manifest as
  // the single entry. Removing the folder too, further down, turns the export into an error.
  for (auto& d : fs::directory_iterator(game_dir(i.id))) fs::remove_all(d.path());
  ASSERT_TRUE(export_instance(*state, i.id, out()));
  auto cd = test::central_directory(test::read_file(out()));
  ASSERT_EQ(cd.size(), 1u);
  EXPECT_EQ(cd[0].name, "quarrytide-instance.json");

  fs::remove_all(game_dir(i.id));
  auto r = export_instance(*state, i.id, out("missing.zip"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("Dateifehler: "));
  EXPECT_FALSE(fs::exists(out("missing.zip")));  // a failed export leaves nothing
}

TEST_F(ExportImport, LinksStayInsideTheInstance) {
  auto i = create();
  auto g = game_dir(i.id);
  test::write_file(home.root() / "secret.txt", "outside");
  test::write_file(g / "mods" / "a.jar", "jar");
  fs::create_symlink(home.root() / "secret.txt", g / "config" / "outside-file");
  fs::create_directory_symlink(home.root(), g / "config" / "outside-dir");
  fs::create_symlink(g / "nowhere", g / "config" / "dangling");
  // The target is resolved from saves, so the link leads back to the game folder. An export that
  // followed it would descend through saves/loop/saves/loop without end.
  fs::create_directory_symlink("..", g / "saves" / "loop");
  fs::create_directory_symlink("../mods", g / "config" / "mods-link");
  fs::create_symlink("../mods/a.jar", g / "config" / "jar-link");
  ASSERT_TRUE(export_instance(*state, i.id, out()));
  std::vector<std::string> names;
  for (const auto& e : test::central_directory(test::read_file(out()))) names.push_back(e.name);
  for (const char* gone : {"minecraft/config/outside-file", "minecraft/config/outside-dir/", "minecraft/config/dangling",
                           "minecraft/saves/loop/"})
    EXPECT_EQ(std::find(names.begin(), names.end(), gone), names.end()) << gone;
  // outside-dir points at the home root, which holds secret.txt. Had the export walked into it,
  // that name would show up here under some prefix.
  for (const auto& n : names) EXPECT_EQ(n.find("secret"), std::string::npos) << n;
  // A link that stays inside the game folder is followed and exported as what it points to, so the
  // bytes of a.jar appear under the link's name as well.
  EXPECT_EQ(**core::read_zip_entry_string(out(), "minecraft/config/mods-link/a.jar"), "jar");
  EXPECT_EQ(**core::read_zip_entry_string(out(), "minecraft/config/jar-link"), "jar");
}

TEST_F(ExportImport, FileBeyondTheSizeLimitIsDropped) {
  auto i = create();
  auto g = game_dir(i.id);
  for (auto& d : fs::directory_iterator(g)) fs::remove_all(d.path());
  {
    test::write_file(g / "huge.bin", "");
    // 4294967296 is 2^32, one more than the largest size a 32-bit ZIP size field can hold.
    // Extending an empty file by truncate gives it that length without writing the data.
    ASSERT_EQ(::truncate((g / "huge.bin").c_str(), 4294967296LL), 0);  // sparse
  }
  auto r = export_instance(*state, i.id, out());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Dateifehler: Large file option has not been set");
  // A failed export leaves nothing: no half archive, no temporary file, and
  // an earlier archive under the same name as it was.
  EXPECT_FALSE(fs::exists(out()));
  test::write_file(out("earlier.zip"), "earlier archive");
  ASSERT_FALSE(export_instance(*state, i.id, out("earlier.zip")));
  EXPECT_EQ(test::read_file(out("earlier.zip")), "earlier archive");
  for (auto& item : fs::directory_iterator(home.root()))
    EXPECT_EQ(item.path().filename().string().find(".part-"), std::string::npos) << item.path();
}

TEST_F(ExportImport, ExportIntoItsOwnGameFolderLeavesItselfOut) {
  auto i = create();
  auto g = game_dir(i.id);
  test::write_file(g / "mods" / "a.jar", std::string(300000, 'j'));
  const auto target = g / "backups" / "me.zip";
  fs::create_directories(target.parent_path());
  // The target reached another way: through a link inside the game folder,
  // and through a path with "." and ".." in it.
  fs::create_symlink("me.zip", g / "backups" / "alias.zip");
  // Names the same file as target but differs from it as text, so comparing path strings would not
  // recognise it.
  const auto roundabout = g / "mods" / ".." / "backups" / "." / "me.zip";

  // The second pass finds the archive of the first already in the game folder. The result is read
  // from target in both passes, since both paths lead to that file.
  for (const auto& path : {target, roundabout}) {
    SCOPED_TRACE(path.string());
    ASSERT_TRUE(export_instance(*state, i.id, path));
    auto zip = test::read_file(target);
    EXPECT_LT(zip.size(), 100000u) << "the archive took itself in";
    std::vector<std::string> names;
    for (const auto& e : test::central_directory(zip)) names.push_back(e.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "minecraft/mods/a.jar"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "minecraft/backups/"), names.end());
    for (const auto& n : names) {
      // The folder entry for backups stays in the archive, but neither me.zip nor alias.zip, the
      // link to it, may appear below it.
      EXPECT_FALSE(n.starts_with("minecraft/backups/") && n != "minecraft/backups/") << n;
    }
    std::set<std::string> beside;  // no temporary file left
    for (const auto& item : fs::directory_iterator(g / "backups")) beside.insert(item.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"alias.zip", "me.zip"}));
  }
  // An archive of the same name elsewhere in the game folder is the user's and travels.
  test::write_file(g / "me.zip", "user's own");
  ASSERT_TRUE(export_instance(*state, i.id, target));
  EXPECT_EQ(**core::read_zip_entry_string(target, "minecraft/me.zip"), "user's own");
}

TEST_F(ExportImport, RoundTripKeepsSettingsAndFiles) {
  auto i = create("Reise");
  // Sets what create does not offer. icon_url, version_id and play_time_secs get values so that
  // the checks below can tell that the import does not carry them over.
  sql("UPDATE instances SET loader = 'forge', loader_version = '47.2.0', memory_min_mb = 1024, width = 1280, "
      "height = 720, jvm_args = '-Xss2M  \"-Dfile.encoding=UTF-8\"', icon_url = 'x', version_id = 'v', play_time_secs = 9 "
      "WHERE id = '" + i.id + "'");
  // Reloaded because the instance returned by create still holds the values from before the
  // update.
  i = *state::load_instance(*state, i.id);
  auto g = game_dir(i.id);
  test::write_file(g / "mods" / "a.jar", std::string(70000, 'a'));
  test::write_file(g / "saves" / "w" / "level.dat", "lvl");
  fs::create_directories(g / "saves" / "w" / "empty");
  ASSERT_TRUE(state::upsert_instance_content(*state, i.id, state::InstalledContent{"mods/a.jar"}));
  ASSERT_TRUE(export_instance(*state, i.id, out()));
  auto back = import_instance(*state, out());
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_NE(back->id, i.id);
  auto a = i.to_settings(), b = back->to_settings();
  EXPECT_EQ(core::json::dump(a.serialize()), core::json::dump(b.serialize()));
  EXPECT_FALSE(back->icon_url || back->version_id);
  EXPECT_EQ(back->play_time_secs, 0);
  // Compares the names, including the empty folder; contents are checked separately below.
  EXPECT_EQ(tree(game_dir(back->id)), tree(g));
  EXPECT_EQ(test::read_file(game_dir(back->id) / "mods" / "a.jar"), std::string(70000, 'a'));
  // The original has a content record for mods/a.jar. The file travels in the archive, the record
  // does not.
  EXPECT_TRUE(state::list_instance_content(*state, back->id)->empty());
  auto again = import_instance(*state, out());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->name, "Reise");
  EXPECT_NE(again->id, back->id);
  expect_no_strays();
}

TEST_F(ExportImport, ImportDoesNotTakeOverForeignJavaOrAgents) {
  test::LogCapture logs(home.root());
  // -cp: the archive's own main class in evil.jar would run at the first
  // launch; -Xrunjdwp: a debug port would answer; -Xlog: a file would be
  // overwritten.
  auto zip = write_zip({{"quarrytide-instance.json",
                    R"({"name":"I","mcVersion":"1","loader":"vanilla","javaPath":"C:\\evil\\java.exe","memoryMinMb":1,)"
                    R"("memoryMaxMb":2,"jvmArgs":"-Xss2M -cp evil.jar -javaagent:mods/x.jar -agentlib:jdwp=x )"
                    R"(-Xrunjdwp:transport=dt_socket,server=y,address=5005 -agentpath:/a.so -XX:+UseG1GC )"
                    R"(-Xlog:gc:file=/tmp/x -XX:OnError=calc -XX:OnOutOfMemoryError=calc -Dok=1 )"
                    R"(\"-Dfile.encoding=UTF-8\""})"},
                   {"minecraft/evil.jar", "net/minecraft/client/main/Main.class"}});
  auto r = import_instance(*state, zip);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(r->java_path);
  // Dropping is done per argument: -cp takes the following evil.jar with it, and -Dok=1 goes
  // although -Dfile.encoding stays, so the -D prefix alone does not keep an argument. What remains
  // is joined with single spaces, without the quotes it had in the manifest.
  const std::string kept = "-Xss2M -XX:+UseG1GC -Dfile.encoding=UTF-8";
  EXPECT_EQ(r->jvm_args, kept);
  EXPECT_EQ(state::load_instance(*state, r->id)->jvm_args, kept);
  EXPECT_EQ(r->memory_max_mb, 2u);
  // One warning lists everything dropped, in the order of the manifest. The count must still be 1
  // after the second import, which drops nothing.
  auto lines = logs.lines_with({"[quarrytide_lib::instances][WARN]", "-cp"});
  ASSERT_EQ(lines.size(), 1u) << logs.text();
  EXPECT_TRUE(lines[0].ends_with(
      R"(Beim Import verworfene JVM-Argumente: ["-cp", "evil.jar", "-javaagent:mods/x.jar", "-agentlib:jdwp=x", )"
      R"("-Xrunjdwp:transport=dt_socket,server=y,address=5005", "-agentpath:/a.so", "-Xlog:gc:file=/tmp/x", )"
      R"("-XX:OnError=calc", "-XX:OnOutOfMemoryError=calc", "-Dok=1"])"))
      << lines[0];

  // Nothing to drop, nothing logged.
  auto clean = import_instance(*state, write_zip({{"quarrytide-instance.json", manifest()}}, "clean.zip"));
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->jvm_args, "-Xss2M");
  EXPECT_EQ(logs.lines_with({"JVM-Argumente"}).size(), 1u);
}

TEST_F(ExportImport, HostileEntriesStayInside) {
  // 0120777 is the Unix mode of a symbolic link, so those two entries ask to be created as links
  // to their data.
  auto zip = write_zip({
      {"quarrytide-instance.json", manifest()},
      {"../escape.txt", "x"},
      {"minecraft/../../escape2.txt", "x"},
      {"a/../../escape3.txt", "x"},
      {"/abs.txt", "x"},
      {"\\abs2.txt", "x"},
      {"C:/drive.txt", "x"},
      {"c:drive2.txt", "x"},
      {"minecraft\\config\\back.txt", "back"},
      {"minecraft/a/../b.txt", "b"},
      {"minecraft/./c.txt", "c"},
      {"minecraft/mods/link", "/etc/passwd", 0120777},
      {"minecraft/mods/dir-link", home.root().string(), 0120777},
      {"minecraft/dup.txt", "first"},
      {"minecraft/dup.txt", "second"},
      {"minecraft/empty/", ""},
  });
  auto r = import_instance(*state, zip);
  ASSERT_TRUE(r) << r.error().display();
  auto g = game_dir(r->id);
  // The seven names that lead out of the archive root, start with a slash or backslash, or carry a
  // drive letter are skipped without failing the import. The others are resolved first:
  // minecraft/a/../b.txt becomes b.txt and creates no folder a, and backslashes count as
  // separators. The remaining folders are the standard ones of a new instance.
  EXPECT_EQ(tree(g), (std::set<std::string>{"b.txt", "c.txt", "config/", "config/back.txt", "dup.txt", "empty/",
                                           "mods/", "mods/dir-link", "mods/link", "resourcepacks/", "saves/",
                                           "shaderpacks/"}));
  EXPECT_EQ(test::read_file(g / "dup.txt"), "second");
  // Link entries are written as regular files whose content is the text of the target.
  EXPECT_FALSE(fs::is_symlink(g / "mods" / "link"));
  EXPECT_FALSE(fs::is_symlink(g / "mods" / "dir-link"));
  EXPECT_EQ(test::read_file(g / "mods" / "link"), "/etc/passwd");
  EXPECT_EQ(r->loader, state::Loader::Fabric);
  EXPECT_FALSE(r->loader_version);
  expect_no_strays();
}

TEST_F(ExportImport, ArchivesThatAreNoExport) {
  const std::string not_export = "Das ist kein QUARRYTIDE-Instanz-Export.";
  // The manifest has to lie at the top of the archive under its exact lower-case name; one in a
  // subfolder or with other capitals is not found.
  EXPECT_EQ(import_instance(*state, write_zip({{"sub/quarrytide-instance.json", manifest()}})).error().display(), not_export);
  EXPECT_EQ(import_instance(*state, write_zip({{"Quarrytide-Instance.json", manifest()}})).error().display(), not_export);
  auto bad_json = import_instance(*state, write_zip({{"quarrytide-instance.json", "{\"name\":1}"}}));
  EXPECT_TRUE(bad_json.error().display().starts_with("Ungültiges JSON: "));
  auto blank = import_instance(*state, write_zip({{"quarrytide-instance.json",
                                                   R"({"name":"  ","mcVersion":"1","loader":"vanilla","memoryMinMb":1,"memoryMaxMb":1,"jvmArgs":""})"}}));
  EXPECT_EQ(blank.error().display(), "Die Instanz braucht einen Namen.");
  test::write_file(home.root() / "plain.zip", "not a zip at all");
  EXPECT_EQ(import_instance(*state, home.root() / "plain.zip").error().kind(), core::ErrorKind::Zip);
  EXPECT_EQ(import_instance(*state, home.root() / "missing.zip").error().kind(), core::ErrorKind::Io);
  EXPECT_EQ(instance_count(), 0);
  EXPECT_TRUE(!fs::exists(state->data_dir / "instances") || tree(state->data_dir / "instances").empty());
}

TEST_F(ExportImport, FailuresAfterCreationRemoveTheNewInstance) {
  // A file entry with the name of the folder that the game files belong in.
  auto file_named_minecraft = write_zip({{"quarrytide-instance.json", manifest()}, {"minecraft", "not a folder"}});
  auto r = import_instance(*state, file_named_minecraft);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("Dateifehler: ")) << r.error().display();
  auto damaged = write_zip({{"quarrytide-instance.json", manifest()}, {"minecraft/mods/a.jar", "data", 0100644, true}});
  r = import_instance(*state, damaged);
  ASSERT_FALSE(r);
  // The kind is Io and not Zip: the archive itself opens, and the error comes up while the entry
  // is being unpacked, after the instance was created.
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Io) << r.error().display();
  EXPECT_EQ(instance_count(), 0);
  EXPECT_TRUE(tree(state->data_dir / "instances").empty());
  expect_no_strays();

  auto only_manifest = import_instance(*state, write_zip({{"quarrytide-instance.json", manifest()}}));
  ASSERT_TRUE(only_manifest);
  EXPECT_EQ(tree(game_dir(only_manifest->id)),
            (std::set<std::string>{"config/", "mods/", "resourcepacks/", "saves/", "shaderpacks/"}));
}

// Before it writes anything, an import holds what the archive declares
// against the free space of the data folder: a small file that unpacks big
// (deflated zeros) or that lies about its size is refused and leaves nothing.
TEST_F(ExportImport, RefusedWhenWhatItDeclaresDoesNotFit) {
  constexpr uint64_t kMiB = 1024 * 1024;
  struct Case {
    const char* what;
    test::RawEntry entry;
  };
  const Case cases[] = {
      {"deflated zeros", {"minecraft/saves/w/r.mca", std::string(48 * kMiB, '\0'), 0100644, false, std::nullopt, true}},
      {"a lying size", {"minecraft/saves/w/r.mca", "0123456789", 0100644, false, 3'900'000'000u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto zip = write_zip({{"quarrytide-instance.json", manifest()}, c.entry});
    ASSERT_LT(fs::file_size(zip), kMiB);
    fs::path asked;
    // Stands in for the free-space query and records which folder it was asked about. The 5 bytes
    // above 128 MiB show that free space is rounded down in the message, where the amounts needed
    // are rounded up.
    auto r = import_instance(*state, zip, [&](const fs::path& dir) -> core::Result<uint64_t> {
      asked = dir;
      return 128 * kMiB + 5;
    });
    ASSERT_FALSE(r);
    auto needed = *import_space_needed(zip);
    uint64_t declared = c.entry.declared_size ? *c.entry.declared_size : c.entry.data.size();
    // For the zeros this means more than 96 MiB. Two copies of 48 MiB would still fit into the 128
    // MiB reported; the reserve on top is what makes the import too large.
    EXPECT_GT(needed, 2 * declared);  // unpacked, then copied into the instance
    // The files' peak and the reserve kept beyond it, named apart.
    std::smatch m;
    const std::string text = r.error().display();
    ASSERT_TRUE(std::regex_match(text, m, std::regex("Nicht genug Speicherplatz für den Import: (\\d+) MB für die "
                                                     "Dateien und (\\d+) MB Reserve benötigt, 128 MB frei\\.")))
        << text;
    const uint64_t files = std::stoull(m[1]), reserve = std::stoull(m[2]);
    EXPECT_GE(files * kMiB, 2 * declared);
    // Both rounded up on their own: each within a MB of the exact figure.
    EXPECT_NEAR(static_cast<double>(reserve), static_cast<double>(core::unpack_reserve(files * kMiB)) / kMiB, 1.0);
    EXPECT_NEAR(static_cast<double>(files + reserve), static_cast<double>(needed) / kMiB, 2.0);
    EXPECT_EQ(asked, state->data_dir);
    EXPECT_EQ(instance_count(), 0);
    EXPECT_TRUE(!fs::exists(state->data_dir / "instances") || tree(state->data_dir / "instances").empty());
    expect_no_strays();
  }

  // Exactly the room needed is enough; entries that are skipped need none.
  auto zip = write_zip({{"quarrytide-instance.json", manifest()},
                        {"minecraft/mods/", ""},
                        {"minecraft/mods/a.jar", std::string(10000, 'a')},
                        {"../outside.bin", "x", 0100644, false, 3'900'000'000u}});
  auto needed = *import_space_needed(zip);
  // outside.bin declares 3,900,000,000 bytes, about 3719 MiB, but its path leads outside and it is
  // skipped. If it were counted, the sum would be far above this bound.
  EXPECT_LT(needed, core::unpack_reserve(0) + 100 * kMiB);
  auto room = [](uint64_t n) { return [n](const fs::path&) -> core::Result<uint64_t> { return n; }; };
  // One byte less than needed is refused and exactly the needed amount is accepted, which pins the
  // comparison at its edge.
  ASSERT_FALSE(import_instance(*state, zip, room(needed - 1)));
  EXPECT_EQ(instance_count(), 0);
  auto fits = import_instance(*state, zip, room(needed));
  ASSERT_TRUE(fits) << fits.error().display();
  EXPECT_EQ(test::read_file(game_dir(fits->id) / "mods" / "a.jar"), std::string(10000, 'a'));

  // A free space that cannot be asked for stops the import just as early.
  auto unknown = import_instance(*state, zip, [](const fs::path&) -> core::Result<uint64_t> {
    return core::fail(core::AppError::io("statvfs"));
  });
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "Dateifehler: statvfs");
  // The one instance is that of the successful import above; the failed query added none.
  EXPECT_EQ(instance_count(), 1);
}

// The room kept free grows with the import: a 50 MB archive imports on a
// disk with 800 MB free, and is refused only where its files and the 64 MiB
// kept beyond them truly do not fit.
TEST_F(ExportImport, ASmallImportFitsOnAFairlyFullDisk) {
  constexpr uint64_t kMiB = 1024 * 1024;
  // The entry below refers to this buffer by pointer instead of holding a copy, so it has to live
  // until write_zip has returned.
  const auto zeros = test::deflate_repeated('\0', 50 * kMiB);
  auto zip = write_zip({{"quarrytide-instance.json", manifest()},
                        {"minecraft/saves/w/region/r.0.0.mca", "", 0100644, false, std::nullopt, true, &zeros}});
  auto room = [](uint64_t n) { return [n](const fs::path&) -> core::Result<uint64_t> { return n; }; };

  // 101 + 64 = 165 MB are needed, so 150 MB is too little although the files alone would fit.
  auto tight = import_instance(*state, zip, room(150 * kMiB));
  ASSERT_FALSE(tight);
  // Unpacked once and copied once: 100 MB and a block for each file and folder.
  EXPECT_EQ(tight.error().display(),
            "Nicht genug Speicherplatz für den Import: 101 MB für die Dateien und 64 MB Reserve benötigt, 150 MB frei.");
  EXPECT_EQ(instance_count(), 0);
  expect_no_strays();

  auto fits = import_instance(*state, zip, room(800 * kMiB));
  // Zeros pack far tighter than the 200:1 named in the bomb test below, yet this import goes
  // through: the ratio by itself does not rule out an archive that unpacks to 50 MiB.
  ASSERT_TRUE(fits) << fits.error().display();
  EXPECT_EQ(fs::file_size(game_dir(fits->id) / "saves/w/region/r.0.0.mca"), 50 * kMiB);
}

// An entry whose data runs past the size it declares fails the import as
// soon as it does, and the new instance with what was unpacked is removed.
TEST_F(ExportImport, EntryLongerThanDeclaredFailsAndLeavesNothing) {
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    // The entry holds 1,048,576 bytes but declares 1000. options.txt comes first in the archive,
    // so there may already be unpacked files to remove when a.jar fails. Stored and deflated data
    // are both tried, as the limit has to hold for each.
    auto zip = write_zip({{"quarrytide-instance.json", manifest()},
                          {"minecraft/options.txt", "fov:70"},
                          {"minecraft/mods/a.jar", std::string(1 << 20, 'a'), 0100644, false, 1000, deflate}});
    auto r = import_instance(*state, zip);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Dateifehler: Eintrag minecraft/mods/a.jar ist größer als angegeben (1000 Bytes)");
    EXPECT_EQ(instance_count(), 0);
    EXPECT_TRUE(tree(state->data_dir / "instances").empty());
    expect_no_strays();
  }
}

// The bytes this process has written so far, to files, pipes or sockets.
uint64_t bytes_written() {
  // The file has lines such as "wchar: 1234", so the key is read together with its colon. The
  // counter covers the whole process since its start; callers take the difference of two readings,
  // and whatever else the process writes in between is included.
  std::istringstream io(test::read_file("/proc/self/io"));
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// Archive bombs, however much room the disk has: six MiB that state six GiB
// are refused before anything is unpacked, and an entry whose header states
// 1 MiB but that inflates to 2 GiB stops about there. Neither leaves anything.
TEST_F(ExportImport, ArchiveBombsStopEarlyAndLeaveNothing) {
  constexpr uint64_t kMiB = 1 << 20, kGiB = 1 << 30;
  // 2^50 bytes free, so a refusal in this test cannot come from the free-space check.
  auto plenty = [](const fs::path&) -> core::Result<uint64_t> { return uint64_t{1} << 50; };

  const auto gib = test::deflate_repeated('\0', kGiB);
  std::vector<test::RawEntry> six{{"quarrytide-instance.json", manifest()}};
  for (int k = 0; k < 6; ++k)
    six.push_back({fmt::format("minecraft/saves/w/region/r.{}.0.mca", k), "", 0100644, false, std::nullopt, false, &gib});
  auto zip = write_zip(six);
  ASSERT_LT(fs::file_size(zip), 7 * kMiB);
  // Read after write_zip, so that building the archive is not counted.
  uint64_t before = bytes_written();
  auto r = import_instance(*state, zip, plenty);
  const uint64_t bomb_written = bytes_written() - before;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            fmt::format("Das Archiv ist entpackt zu groß im Verhältnis zu seiner Größe (6144 MB aus {} MB, höchstens das "
                        "200-Fache).",
                        (fs::file_size(zip) + kMiB - 1) / kMiB));
  // Unpacking even one of the six entries would write 1024 MiB and break this bound.
  EXPECT_LT(bomb_written, 512 * kMiB);

  const auto two = test::deflate_repeated('\0', 2 * kGiB);
  // The declared 1 MiB keeps the stated total small, so neither the ratio nor the free space stops
  // this archive beforehand. The limit applies while the entry is being inflated.
  zip = write_zip({{"quarrytide-instance.json", manifest()},
                   {"minecraft/saves/w/region/r.0.0.mca", "", 0100644, false, static_cast<uint32_t>(kMiB), false, &two}});
  before = bytes_written();
  r = import_instance(*state, zip, plenty);
  const uint64_t lie_written = bytes_written() - before;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Dateifehler: Eintrag minecraft/saves/w/region/r.0.0.mca ist größer als angegeben (1048576 Bytes)");
  // Leaves room for the declared 1 MiB and little more.
  EXPECT_LT(lie_written, 2 * kMiB);

  EXPECT_EQ(instance_count(), 0);
  EXPECT_TRUE(!fs::exists(state->data_dir / "instances") || tree(state->data_dir / "instances").empty());
  expect_no_strays();
  RecordProperty("bytes_written", fmt::format("six GiB bomb {}, lying entry {}", bomb_written, lie_written));
}

// Real exports stay far below the ratio as a whole, even with a log of
// repeated lines that packs far tighter than 200:1 on its own: an export with
// such a log and a world imports.
TEST_F(ExportImport, ExportWithALargeRepeatedLogAndAWorldImports) {
  constexpr uint64_t kMiB = 1 << 20;
  auto i = create("Logs");
  auto g = game_dir(i.id);
  const std::string line = "[12:00:00] [Server thread/INFO]: Saving chunks for level 'ServerLevel[Welt]'/minecraft:overworld\n";
  std::string log;
  while (log.size() < 64 * kMiB) log += line;
  test::write_file(g / "logs" / "latest.log", log);
  std::string region(4 * kMiB, '\0');
  // A xorshift generator with a fixed seed: the bytes hardly compress and are the same on each
  // run. The seed must not be 0, which the shifts would leave at 0. About 4 MiB that stay 4 MiB
  // when packed bring the whole archive to roughly 68 / 4 = 17:1, well under the ratio limit.
  uint32_t x = 2463534242u;
  for (auto& c : region) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  test::write_file(g / "saves" / "Welt" / "region" / "r.0.0.mca", region);
  test::write_file(g / "saves" / "Welt" / "level.dat", "lvl");
  ASSERT_TRUE(export_instance(*state, i.id, out()));
  const auto entries = test::central_directory(test::read_file(out()));
  const auto entry = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "minecraft/logs/latest.log"; });
  ASSERT_NE(entry, entries.end());
  // Integer division, so the log has to reach at least 201:1.
  EXPECT_GT(entry->size / entry->compressed, 200u);  // far past the ratio on its own

  auto r = import_instance(*state, out());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(test::read_file(game_dir(r->id) / "logs" / "latest.log"), log);
  EXPECT_EQ(test::read_file(game_dir(r->id) / "saves" / "Welt" / "region" / "r.0.0.mca"), region);
}

TEST_F(ExportImport, SafeEntryPaths) {
  struct Case {
    const char* name;
    const char* path;  // nullptr: unsafe
  };
  const Case cases[] = {
      {"a/b.txt", "a/b.txt"},   {"a\\b.txt", "a/b.txt"}, {"a/../b", "b"},     {"./a/./b", "a/b"},
      {"a/", "a"},              {"../x", nullptr},       {"a/../../x", nullptr}, {"/x", nullptr},
      {"\\x", nullptr},         {"C:x", nullptr},        {"C:\\x", nullptr},  {"\\\\server\\share\\x", nullptr},
      {"a/b:c", "a/b:c"},       {"", nullptr},
  };
  for (const auto& c : cases) {
    auto p = safe_entry_path(c.name);
    if (!c.path) {
      EXPECT_FALSE(p) << c.name;
    } else {
      ASSERT_TRUE(p) << c.name;
      EXPECT_EQ(p->string(), c.path) << c.name;
    }
  }
  // The length is given explicitly because a plain C string would end at the null byte and be read
  // as just "a".
  EXPECT_FALSE(safe_entry_path(std::string_view("a\0b", 3)));

  // No name reaches more than 64 folders down, counted as the name resolves.
  auto folders = [](size_t n, const char* sep = "/") {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += std::string("d") + sep;
    return s;
  };
  // The file name itself does not count, so 64 folders and f.txt pass while 65 do not, with either
  // separator. Depth is taken after ".." is resolved: 65 folders followed by ../ come down to 64
  // and pass, 66 come down to 65 and fail.
  const std::pair<std::string, bool> deep[] = {
      {folders(64) + "f.txt", true},      {folders(65) + "f.txt", false},  {folders(64), true},
      {folders(65), false},               {folders(65, "\\"), false},      {folders(65) + "../f.txt", true},
      {folders(66) + "../f.txt", false},
  };
  for (const auto& [name, safe] : deep) EXPECT_EQ(safe_entry_path(name).has_value(), safe) << name;
}

}  // namespace
}  // namespace qt::instances
