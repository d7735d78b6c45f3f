// Instance records, folders and the edit commands' rules, in process.
#include <gtest/gtest.h>

#include <stdexcept>

#include "install/pipeline.hpp"
#include "instances/busy.hpp"
#include "instances/edit.hpp"
#include "instances/events.hpp"
#include "instances/install.hpp"
#include "instances/records.hpp"
#include "launch/launch.hpp"
#include "state/content_store.hpp"
#include "support/install_support.hpp"
#include "support/instances_support.hpp"

namespace qt::instances {
namespace {

using test::tree;

// Follows an instance from creation through listing, updating and duplicating to deletion, and
// checks the busy map that keeps two pieces of work off the same instance. The commands run in
// process; the tests then compare the returned value, the database rows and the folders on disk,
// which have to agree. accept_work enters an id in the map and hands out a WorkMark; the mark or
// end_work takes the id out again, and the edit commands refuse an id that is in it. The event
// payloads at the end need no instance.
class Records : public test::InstanceStateTest {
 protected:
  state::Instance create(const std::string& name, state::Loader loader = state::Loader::Vanilla,
                         std::optional<std::string> loader_version = std::nullopt) {
    auto r = create_new_instance(*state, NewInstance{name, "1.21.1", loader, loader_version});
    // A fatal ASSERT returns without a value and cannot be used in a function that has one, so a
    // failure is reported with its error text here.
    EXPECT_TRUE(r) << r.error().display();
    return *r;
  }
  state::InstanceSettings settings_of(const state::Instance& i) { return i.to_settings(); }
  // Enters the id directly, without a WorkMark, so nothing takes it out by itself. The lock ends
  // with this helper, before the command under test needs the map.
  void mark_busy(const std::string& id) {
    auto busy = state->busy.lock();
    busy_map_insert(*busy, id, std::make_shared<runtime::StopSignal>());
  }
};

TEST_F(Records, NewInstanceHasDefaultsFoldersAndAllKeys) {
  auto i = create("  Welt  ");
  EXPECT_EQ(i.id.size(), 32u);
  EXPECT_EQ(i.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The id is written without dashes, so the version digit follows the first groups of 8 and 4
  // digits, at index 12.
  EXPECT_EQ(i.id[12], '4');  // version 4
  EXPECT_EQ(i.name, "Welt");
  auto j = i.serialize();
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // Comparing vectors fixes the order of the keys as well, and a key without a value must still be
  // there, as null.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "mcVersion", "loader", "loaderVersion", "versionId", "javaPath",
                                            "memoryMinMb", "memoryMaxMb", "jvmArgs", "width", "height", "createdAt",
                                            "lastPlayedAt", "playTimeSecs", "gameDir", "iconUrl"}));
  for (const char* k : {"loaderVersion", "versionId", "javaPath", "width", "height", "lastPlayedAt", "iconUrl"})
    EXPECT_TRUE(j[k].is_null()) << k;
  EXPECT_EQ(j["memoryMinMb"], 512);
  EXPECT_EQ(j["memoryMaxMb"], 4096);
  EXPECT_EQ(j["jvmArgs"], "");
  EXPECT_EQ(j["playTimeSecs"], 0);
  EXPECT_EQ(j["gameDir"], game_dir(i.id).string());
  // The whole tree is compared, so an additional file or folder in a new instance fails the test
  // too.
  EXPECT_EQ(tree(instance_dir(state->data_dir, i.id)),
            (std::set<std::string>{"launcher-logs/", "minecraft/", "minecraft/config/", "minecraft/mods/",
                                   "minecraft/resourcepacks/", "minecraft/saves/", "minecraft/shaderpacks/"}));
}

TEST_F(Records, NamesAreTrimmedAndCutByCharacters) {
  std::string seventy = "ä" + std::string(69, 'x');
  // The limit is 64 characters, not bytes: "ä" takes two bytes, so "ä" and 63 times "x" make 65
  // bytes. A cut by bytes would lose one more "x".
  EXPECT_EQ(create(seventy).name, "ä" + std::string(63, 'x'));
  // Trimming also takes Unicode spaces, here the ideographic and the no-break space, not just
  // ASCII ones.
  EXPECT_EQ(create("\u3000\tname\u00A0").name, "name");
  for (const char* blank : {"", "   ", "\u2003\n"}) {
    auto r = create_new_instance(*state, NewInstance{blank, "1.21.1", state::Loader::Vanilla, std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Die Instanz braucht einen Namen.");
  }
  // Only the two valid names made a row; the refused ones left nothing in the table.
  EXPECT_EQ(scalar("SELECT count(*) FROM instances"), 2);
}

TEST_F(Records, LoaderVersionRule) {
  for (auto loader : {state::Loader::Fabric, state::Loader::Quilt, state::Loader::Forge, state::Loader::NeoForge}) {
    auto r = create_new_instance(*state, NewInstance{"x", "1.21.1", loader, std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Bitte wähle eine Loader-Version.");
  }
  // An empty string counts as a given version; only a missing one is refused.
  EXPECT_EQ(create("x", state::Loader::Fabric, "").loader_version, "");
  // Vanilla needs no loader version, but one that is given is stored and not dropped.
  EXPECT_EQ(create("x", state::Loader::Vanilla, "0.16.0").loader_version, "0.16.0");
  EXPECT_EQ(scalar("SELECT count(*) FROM instances"), 2);
}

TEST_F(Records, ListOrderAndFailingRow) {
  EXPECT_TRUE(instances_list(*state)->empty());
  sql("INSERT INTO instances (id, name, mc_version, loader, created_at, last_played_at) VALUES "
      "('a','played an hour ago','1','vanilla', 100, 9000),"
      "('b','created this morning','1','Fabric', 5000, NULL),"
      "('c','played yesterday','1','vanilla', 50, 1000)");
  auto list = instances_list(*state);
  ASSERT_TRUE(list);
  std::vector<std::string> ids;
  for (auto& i : *list) ids.push_back(i.id);
  // The newest activity comes first, which is the last play or, if never played, the creation:
  // 9000, 5000, 1000. By creation alone "b" would lead, with 5000 against 100 and 50.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  // The stored "Fabric" with a capital is not recognised and reads as Vanilla, without failing the
  // row.
  EXPECT_EQ((*list)[1].loader, state::Loader::Vanilla);
  // A negative width cannot be read into a record, and a single such row fails the whole list
  // instead of being left out.
  sql("UPDATE instances SET width = -1 WHERE id = 'c'");
  auto bad = instances_list(*state);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), core::ErrorKind::Db);
  EXPECT_TRUE(bad.error().display().starts_with("Datenbankfehler: "));
}

TEST_F(Records, UpdateRules) {
  auto i = create("Alt", state::Loader::Fabric, "0.16.0");
  // Gives the instance an installed version, so that the updates below can show when it is kept
  // and when it is forgotten.
  ASSERT_TRUE(state::set_instance_version_id(*state, i.id, "fabric-loader-0.16.0-1.21.1"));
  auto s = settings_of(i);

  s.memory_min_mb = 4096;
  s.memory_max_mb = 2048;
  auto refused = instances_update(*state, i.id, s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Minimaler RAM darf nicht größer als maximaler RAM sein.");

  // Name and memory only: the installed version stays.
  s.memory_min_mb = s.memory_max_mb = 2048;
  s.name = "  Neu  ";
  // A path of blanks only is stored as none. Any other path is kept exactly as given, with its
  // leading space, as the next update shows.
  s.java_path = "   ";
  auto u = instances_update(*state, i.id, s);
  ASSERT_TRUE(u) << u.error().display();
  EXPECT_EQ(u->name, "Neu");
  EXPECT_EQ(u->memory_min_mb, 2048u);
  EXPECT_EQ(u->version_id, "fabric-loader-0.16.0-1.21.1");
  EXPECT_FALSE(u->java_path);

  s.java_path = " /opt/java/bin/java";
  EXPECT_EQ(instances_update(*state, i.id, s)->java_path, " /opt/java/bin/java");

  // A changed game (also from a value to none) forgets the installed version.
  for (int change = 0; change < 3; ++change) {
    // The round before cleared the version, so it is set again; otherwise the later rounds would
    // prove nothing.
    ASSERT_TRUE(state::set_instance_version_id(*state, i.id, "v"));
    auto c = s;
    if (change == 0) c.mc_version = "1.21.2";
    if (change == 1) c.loader = state::Loader::Quilt;
    if (change == 2) c.loader_version.reset();
    auto r = instances_update(*state, i.id, c);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->version_id) << change;
    // Carrying the change over makes each round differ from the stored record in one field only:
    // first the game version, then the loader, then the loader version going from 0.16.0 to none.
    s = c;
  }

  s.name = " ";
  EXPECT_EQ(instances_update(*state, i.id, s).error().display(), "Die Instanz braucht einen Namen.");
  // The settings still hold the blank name, so this also fixes the order of the checks: a missing
  // instance is reported before a bad name.
  EXPECT_EQ(instances_update(*state, "nope", s).error().display(), "Instanz nicht gefunden.");
}

TEST_F(Records, DuplicateCopiesFilesRowsIconAndVersion) {
  auto src = create(std::string(60, 'n'));
  // Sets values that the copy must take over (icon and installed version) beside ones it must not
  // (last play, play time and pack platform).
  sql("UPDATE instances SET icon_url = 'https://icon', version_id = '1.21.1', last_played_at = 5, "
      "play_time_secs = 77, pack_platform = 'modrinth' WHERE id = '" + src.id + "'");
  test::write_file(game_dir(src.id) / "mods" / "a.jar", "jar");
  test::write_file(game_dir(src.id) / "saves" / "w" / "level.dat", "lvl");
  test::write_file(launcher_logs_dir(state->data_dir, src.id) / "1.log", "log");
  ASSERT_TRUE(state::upsert_instance_content(*state, src.id, state::InstalledContent{"mods/a.jar", state::ContentType::Mod, state::Platform::Modrinth,
                                                                       "P", "V", "A", "1.0", std::nullopt}));
  auto copy = instances_duplicate(*state, src.id);
  ASSERT_TRUE(copy) << copy.error().display();
  EXPECT_NE(copy->id, src.id);
  // The suffix falls under the same limit of 64 characters: 60 of the name leave room for four of
  // " (Kopie)".
  EXPECT_EQ(copy->name, std::string(60, 'n') + " (Ko");
  EXPECT_EQ(copy->icon_url, "https://icon");
  EXPECT_EQ(copy->version_id, "1.21.1");
  EXPECT_FALSE(copy->last_played_at);
  EXPECT_EQ(copy->play_time_secs, 0);
  EXPECT_EQ(tree(game_dir(copy->id)), tree(game_dir(src.id)));
  EXPECT_EQ(test::read_file(game_dir(copy->id) / "saves" / "w" / "level.dat"), "lvl");
  // The logs tell of the runs of the source, so 1.log must not appear in the copy.
  EXPECT_TRUE(tree(launcher_logs_dir(state->data_dir, copy->id)).empty());
  auto rows = state::list_instance_content(*state, copy->id);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at("mods/a.jar").project_id, "P");
  EXPECT_EQ(scalar("SELECT count(*) FROM instances WHERE id = '" + copy->id + "' AND pack_platform IS NULL"), 1);
  EXPECT_EQ(create("Plain").to_settings().name, "Plain");
}

TEST_F(Records, DuplicateWithMissingGameFolderKeepsTheNewInstance) {
  auto src = create("Quelle");
  std::filesystem::remove_all(game_dir(src.id));
  auto r = instances_duplicate(*state, src.id);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("Dateifehler: "));
  // There is no folder to copy from, so the call fails, yet the new row is in the table
  // afterwards. A caller that gets this error must expect the list to have grown.
  EXPECT_EQ(scalar("SELECT count(*) FROM instances WHERE name = 'Quelle (Kopie)'"), 1);
}

TEST_F(Records, DeleteRemovesFolderRowsAndContent) {
  auto i = create("Weg");
  ASSERT_TRUE(state::upsert_instance_content(*state, i.id, state::InstalledContent{"mods/a.jar"}));
  ASSERT_TRUE(delete_instance(*state, i.id));
  EXPECT_FALSE(std::filesystem::exists(instance_dir(state->data_dir, i.id)));
  EXPECT_EQ(scalar("SELECT count(*) FROM instances"), 0);
  // The content rows go with the instance; no second call is needed for them.
  EXPECT_EQ(scalar("SELECT count(*) FROM instance_content"), 0);

  // No instance, a folder already gone, ids that are no plain folder names.
  EXPECT_TRUE(delete_instance(*state, "0123456789abcdef0123456789abcdef"));
  auto j = create("Ohne Ordner");
  std::filesystem::remove_all(instance_dir(state->data_dir, j.id));
  EXPECT_TRUE(delete_instance(*state, j.id));
  EXPECT_EQ(scalar("SELECT count(*) FROM instances"), 0);
  auto keep = state->data_dir / "keep";
  test::write_file(keep / "file", "x");
  // Deleting such an id reports success but must touch nothing. Taken as paths below the instances
  // folder, ".." would be the whole data folder, "." and the empty id all instances, and "../keep"
  // the folder made above.
  for (const char* id : {"..", ".", "", "../keep", "a/b", "c:d", "a\\b"}) EXPECT_TRUE(delete_instance(*state, id)) << id;
  EXPECT_TRUE(std::filesystem::exists(keep / "file"));
  EXPECT_TRUE(std::filesystem::exists(state->data_dir / "instances"));
}

TEST_F(Records, BusyInstanceIsRefusedAndLeftAlone) {
  auto i = create("Läuft");
  auto s = settings_of(i);
  s.name = "anders";
  mark_busy(i.id);
  const std::string busy = "Die Instanz läuft gerade oder wird installiert.";
  EXPECT_EQ(delete_instance(*state, i.id).error().display(), busy);
  EXPECT_EQ(instances_update(*state, i.id, s).error().display(), busy);
  EXPECT_EQ(instances_duplicate(*state, i.id).error().display(), busy);
  EXPECT_EQ(ensure_not_busy(*state, i.id).error().kind(), core::ErrorKind::Launch);
  EXPECT_TRUE(std::filesystem::exists(game_dir(i.id)));
  EXPECT_EQ(scalar("SELECT count(*) FROM instances"), 1);
  // The refused update carried another name, so the old one shows that nothing was written before
  // the check.
  EXPECT_EQ(state::load_instance(*state, i.id)->name, "Läuft");
  EXPECT_TRUE(ensure_not_busy(*state, "other"));
  EXPECT_EQ(busy_instance_ids(*state), std::vector<std::string>{i.id});
}

TEST_F(Records, DeleteHoldsTheBusyMarkWhileItRemoves) {
  auto i = create("Gleich weg");
  runtime::NullEventSink events;
  runtime::TaskPool pool;
  runtime::AppHandle app{*state, events, pool};
  std::optional<core::Status> launched, installed, deleted_twice;
  std::vector<std::string> busy_meanwhile;
  // The moment between the check and the removal, made to happen: a launch,
  // an installation and a second delete arrive while the first one deletes.
  ASSERT_TRUE(delete_instance(*state, i.id, [&] {
    launched = launch::instance_launch(app, i.id, std::nullopt);
    auto r = instance_install(events, *state, i.id);
    // An installation returns a value where the other two return a plain status, so only its
    // success or error is kept.
    installed = r ? core::Status{} : core::Status(core::fail(r.error()));
    deleted_twice = delete_instance(*state, i.id);
    // The callback only stores what it sees. The checks come after the deletion, and the filled
    // optionals also prove that the callback ran.
    busy_meanwhile = busy_instance_ids(*state);
  }));
  ASSERT_TRUE(launched && installed && deleted_twice);
  // Each command words its own refusal, so a launch answers differently from the installation and
  // the second delete.
  EXPECT_EQ(launched->error().display(), "Die Instanz läuft bereits.");
  EXPECT_EQ(installed->error().display(), "Die Instanz läuft gerade oder wird installiert.");
  EXPECT_EQ(deleted_twice->error().display(), "Die Instanz läuft gerade oder wird installiert.");
  EXPECT_EQ(busy_meanwhile, std::vector<std::string>{i.id});
  // Nothing came back, and the mark went with the instance.
  EXPECT_FALSE(std::filesystem::exists(instance_dir(state->data_dir, i.id)));
  EXPECT_EQ(scalar("SELECT count(*) FROM instances"), 0);
  EXPECT_TRUE(busy_instance_ids(*state).empty());
  EXPECT_TRUE(ensure_not_busy(*state, i.id));
}

TEST_F(Records, BusyMapAcceptKillAndEnd) {
  EXPECT_TRUE(ensure_not_busy(*state, "anything"));
  EXPECT_TRUE(busy_instance_ids(*state).empty());
  EXPECT_EQ(instance_kill(*state, "x").error().display(), "Die Instanz läuft nicht.");
  auto signal = accept_work(*state, "x", "Die Instanz läuft bereits.");
  ASSERT_TRUE(signal);
  auto again = accept_work(*state, "x", "Die Instanz läuft bereits.");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "Die Instanz läuft bereits.");
  EXPECT_TRUE(instance_kill(*state, "x"));
  // A kill fires the signal but leaves the id in the map, so killing twice is no error. Only the
  // end of the work makes the instance free again.
  EXPECT_TRUE(instance_kill(*state, "x"));
  EXPECT_TRUE(signal->signal()->fired());
  end_work(*state, "x");
  EXPECT_TRUE(busy_instance_ids(*state).empty());
  {
    // The map functions take the locked map itself, so the lock is held over the whole block and
    // given back before anything else needs it.
    auto busy = state->busy.lock();
    auto first = std::make_shared<runtime::StopSignal>();
    EXPECT_EQ(busy_map_insert(*busy, "y", first), nullptr);
    // Inserting returns the entry that was there before: null for a free id, the first signal for
    // a taken one. Removing likewise returns the entry, and null once it is gone.
    EXPECT_EQ(busy_map_insert(*busy, "y", std::make_shared<runtime::StopSignal>()), first);
    EXPECT_NE(busy_map_remove(*busy, "y"), nullptr);
    EXPECT_EQ(busy_map_remove(*busy, "y"), nullptr);
  }
  EXPECT_EQ(world_required_error().display(), "Bitte wähle eine Welt für das Datapack.");
}

TEST_F(Records, WorkMarkEndsItsOwnWorkOnce) {
  using Ids = std::vector<std::string>;
  {
    auto mark = accept_work(*state, "a", "busy");
    ASSERT_TRUE(mark);
    // Both marks die at the end of the block, but only the one moved to still owns the work. The
    // id must stay busy after the move and be free after the block.
    WorkMark moved = std::move(*mark);
    EXPECT_EQ(busy_instance_ids(*state), Ids{"a"});
  }
  EXPECT_TRUE(busy_instance_ids(*state).empty());

  // Ended by hand and accepted again meanwhile: the old mark leaves the new work alone.
  auto old = accept_work(*state, "b", "busy");
  ASSERT_TRUE(old);
  end_work(*state, "b");
  auto newer = accept_work(*state, "b", "busy");
  ASSERT_TRUE(newer);
  // The mark has to compare its own entry with the one in the map. Going by the id alone, it would
  // remove the newer work, and "b" would look idle while that still runs.
  old->end();
  EXPECT_EQ(busy_instance_ids(*state), Ids{"b"});
  EXPECT_TRUE(instance_kill(*state, "b"));
  EXPECT_TRUE(newer->signal()->fired());
  newer->end();
  // A second end finds nothing of its own left and does nothing, so ending by hand and the
  // destructor can follow each other.
  newer->end();
  EXPECT_TRUE(busy_instance_ids(*state).empty());

  // Released: the work stays, with its signal, until whoever took it ends it.
  std::shared_ptr<runtime::StopSignal> handed;
  {
    auto mark = accept_work(*state, "c", "busy");
    ASSERT_TRUE(mark);
    // After the release the mark no longer owns the work, so its destructor at the end of the
    // block leaves "c" busy. Whoever holds the signal then has to call end_work.
    handed = mark->release();
    EXPECT_EQ(mark->signal(), nullptr);
  }
  EXPECT_EQ(busy_instance_ids(*state), Ids{"c"});
  EXPECT_TRUE(instance_kill(*state, "c"));
  EXPECT_TRUE(handed->fired());
  end_work(*state, "c");
  EXPECT_TRUE(busy_instance_ids(*state).empty());
}

TEST_F(Records, InstallThatThrowsHalfwayLeavesTheInstanceIdle) {
  auto i = create("Wirft");
  runtime::NullEventSink events;
  bool marked_meanwhile = false;
  auto throwing = [&](runtime::EventSink&, state::AppState&, const state::Instance&) -> core::Result<std::string> {
    // ensure_not_busy fails for a marked instance, so true here means that the mark was set before
    // the installer ran.
    marked_meanwhile = !ensure_not_busy(*state, i.id);
    throw std::runtime_error("mitten in der Installation");
  };
  // The exception goes on to the caller, and the mark must still be gone afterwards, or the
  // instance would stay refused.
  EXPECT_THROW((void)instance_install(events, *state, i.id, throwing), std::runtime_error);
  EXPECT_TRUE(marked_meanwhile);
  EXPECT_TRUE(busy_instance_ids(*state).empty());
  // A second installation is the practical proof: with a mark left over it would be refused as
  // busy.
  EXPECT_TRUE(instance_install(events, *state, i.id, [](auto&, auto&, const state::Instance&) -> core::Result<std::string> {
    return std::string("1.21.1");
  }));
}

TEST(InstanceEvents, Payloads) {
  test::RecordingSink sink;
  emit_game_state(sink, "abc", "stopped");
  // An exit code of -1 is a real value and is written as such; only a missing one becomes null.
  emit_game_state(sink, "abc", "stopped", -1, "Fehler \"x\"");
  emit_instances_changed(&sink);
  // Without a sink the call does nothing, so four calls give three events.
  emit_instances_changed(nullptr);
  auto ev = sink.events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].first, "game-state");
  EXPECT_EQ(core::json::dump(ev[0].second), R"({"instanceId":"abc","state":"stopped","exitCode":null,"error":null})");
  EXPECT_EQ(core::json::dump(ev[1].second), R"({"instanceId":"abc","state":"stopped","exitCode":-1,"error":"Fehler \"x\""})");
  EXPECT_EQ(ev[2].first, "instances-changed");
  EXPECT_TRUE(ev[2].second.is_null());
}

}  // namespace
}  // namespace qt::instances
