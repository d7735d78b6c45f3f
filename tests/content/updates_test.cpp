// Installed files identified on Modrinth and checked for newer files.
#include "content/updates.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "content/update_stand_in.hpp"
#include "core/error.hpp"
#include "core/hash.hpp"
#include "instances/records.hpp"
#include "state/content_store.hpp"
#include "state/instance_row.hpp"
#include "support/install_support.hpp"
#include "support/temp_home.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using state::ContentType;
using state::Loader;
using state::Platform;

TEST(UpdateInfoRecord, WritesEightKeysInOrderAndReadsThemBack) {
  UpdateInfo u{"mods/a.jar.disabled", "A", state::Platform::CurseForge, "238222", state::ContentType::ResourcePack,
               std::nullopt, "4434385", "a-2.jar"};
  const auto text = core::json::dump(u.serialize());
  EXPECT_EQ(text,
            R"({"path":"mods/a.jar.disabled","title":"A","platform":"curseforge","projectId":"238222",)"
            R"("projectType":"resourcepack","currentVersion":null,"newVersionId":"4434385","newVersionName":"a-2.jar"})");
  // Runs once with no current version and once with "1.0", since null and text take different ways
  // through the reader.
  for (auto current : {std::optional<std::string>{}, std::optional<std::string>{"1.0"}}) {
    u.current_version = current;
    auto back = read_update_info(nlohmann::json::parse(core::json::dump(u.serialize())));
    ASSERT_TRUE(back) << back.error().display();
    // Comparing the dumped texts covers all eight keys and their order in one go.
    EXPECT_EQ(core::json::dump(back->serialize()), core::json::dump(u.serialize()));
  }
}

TEST(UpdateInfoRecord, MissingOrWrongKeysFailWithTheReadersText) {
  auto j = nlohmann::json::parse(core::json::dump(
      UpdateInfo{"p", "t", state::Platform::Modrinth, "id", state::ContentType::Mod, "1", "v", "n"}.serialize()));
  j.erase("newVersionId");
  auto r = read_update_info(j);
  ASSERT_FALSE(r);
  EXPECT_EQ(core::error_into_string(std::move(r).error()), "Ungültiges JSON: missing field `newVersionId`");

  // The erased key is put back first, so that the platform is the only thing left to fail.
  j["newVersionId"] = "v";
  j["platform"] = "github";
  r = read_update_info(j);
  ASSERT_FALSE(r);
  EXPECT_NE(core::error_into_string(std::move(r).error()).find("unknown variant `github`"), std::string::npos);
}

// ---- the run over an instance ------------------------------------------------

// A real Modrinth version record with the given ids and file hash.
json mr_version(const std::string& id, const std::string& project, const std::string& number, const std::string& sha1) {
  // Parsed on the first call and kept; each call changes a copy, so the ids set for one record do
  // not leak into the next.
  static const json real = json::parse(test::read_file(test::fixtures_dir() / "modrinth/project_nucledoom_versions.json"))[0];
  json v = real;
  v["id"] = id;
  v["project_id"] = project;
  v["version_number"] = number;
  // This is the hash of the file the version offers. A test gives it the installed file's own hash
  // to say "same file", or any other text to say "new file".
  v["files"][0]["hashes"]["sha1"] = sha1;
  return v;
}

// One line of a mod's latest files. Without a loader the key is left out of the record altogether,
// and an empty file name is filled in by cf_mod.
struct Index {
  uint64_t file_id;
  std::optional<uint32_t> loader;
  std::string game_version = "1.20.1";
  std::string filename = "";
};

// A real CurseForge mod record with the given id and latest files.
json cf_mod(uint64_t id, const std::vector<Index>& indexes) {
  static const json real = json::parse(test::read_file(test::fixtures_dir() / "curseforge/mod_238222_jei.json"))["data"];
  json m = real;
  m["id"] = id;
  // Drops the files of the real record, so that the indexes given by the test are the only
  // candidates.
  m["latestFilesIndexes"] = json::array();
  for (const auto& i : indexes) {
    // A file id of 9 without a name becomes "file-9.jar", which lets a test tell from the name
    // which file was chosen.
    json j{{"gameVersion", i.game_version}, {"fileId", i.file_id},
           {"filename", i.filename.empty() ? "file-" + std::to_string(i.file_id) + ".jar" : i.filename}, {"releaseType", 1}};
    if (i.loader) j["modLoader"] = *i.loader;
    m["latestFilesIndexes"].push_back(j);
  }
  return m;
}

// Answers a hash lookup from a map of hash -> version record.
test::UpdateStandIn::Handler by_hash(std::map<std::string, json> versions) {
  // The handler owns the map, because it is called long after by_hash has returned.
  return [versions = std::move(versions)](const test::HostRequest& r) {
    json out = json::object();
    const json body = json::parse(r.body);
    // Hashes that are not in the map are left out of the answer, not returned as null; that is how
    // a test says "unknown file".
    for (const auto& h : body["hashes"])
      if (auto it = versions.find(h.get<std::string>()); it != versions.end()) out[it->first] = it->second;
    return test::HostReply{200, out.dump()};
  };
}

std::string sha(const std::string& bytes) { return core::sha1_hex(bytes); }

class UpdateCheck : public ::testing::Test {
 protected:
  // Sets id and game, which the other helpers use, so a second call moves all of them on to the
  // new instance. The earlier instance stays in the store.
  void make_instance(Loader loader, const std::string& mc) {
    state::InstanceSettings s;
    s.name = "Welt";
    s.mc_version = mc;
    s.loader = loader;
    auto inst = instances::create_instance(*host.state, s);
    ASSERT_TRUE(inst) << inst.error().display();
    id = inst->id;
    game = state::instance_game_dir(host.state->data_dir, id);
  }
  // Every test starts with this instance; one that needs another loader or game version calls
  // make_instance again.
  void SetUp() override { make_instance(Loader::Fabric, "1.21.4"); }

  void put(const std::string& rel, const std::string& bytes) { test::write_file(game / rel, bytes); }
  // Writes the record directly, without an install and without checking that the file exists. The
  // path is the one without ".disabled", as the run itself records it.
  void row(const std::string& path, Platform platform, const std::string& project, std::optional<std::string> version,
           std::optional<std::string> version_name = std::nullopt, std::optional<std::string> title = std::nullopt,
           ContentType type = ContentType::Mod) {
    state::InstalledContent c;
    c.path = path;
    c.project_type = type;
    c.platform = platform;
    c.project_id = project;
    c.version_id = std::move(version);
    c.version_name = std::move(version_name);
    c.title = std::move(title);
    ASSERT_TRUE(state::upsert_instance_content(*host.state, id, c));
  }
  // Falls back to an empty map after a failure, so that the caller's own checks can still run.
  state::ContentMap rows() {
    auto r = state::list_instance_content(*host.state, id);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : state::ContentMap{};
  }
  core::Result<std::vector<UpdateInfo>> run() { return identify_and_check_updates(*host.state, id); }
  // Turns success and failure alike into one string, so a test can compare the exact JSON or the
  // exact message. The ordered array keeps the keys in the order in which they were written.
  std::string run_text() {
    auto r = run();
    if (!r) return "error: " + core::error_into_string(std::move(r).error());
    auto arr = core::json::ordered::array();
    for (const auto& u : *r) arr.push_back(u.serialize());
    return core::json::dump(arr);
  }
  // Collects the parsed bodies in order of arrival. It compares the path without the query, and
  // every request to that path must carry JSON.
  std::vector<json> bodies(const std::string& path) {
    std::vector<json> out;
    for (const auto& r : host.seen())
      if (r.path == path) out.push_back(json::parse(r.body));
    return out;
  }

  test::UpdateStandIn host;
  std::string id;
  fs::path game;
};

TEST_F(UpdateCheck, NothingToHashSendsNothing) {
  // Folder packs take no part, even with a CurseForge row.
  put("resourcepacks/Faithful/pack.mcmeta", "{}");
  put("shaderpacks/Lights/shaders/a.fsh", "x");
  row("resourcepacks/Faithful", Platform::CurseForge, "238222", "1", "1", "Faithful", ContentType::ResourcePack);
  host.on("/cf/mods", 200, json{{"data", json::array({cf_mod(238222, {{99, std::nullopt}})})}}.dump());
  EXPECT_EQ(run_text(), "[]");
  // The empty list alone could also come from unanswered requests; this shows that without a hash
  // not even the identification is sent.
  EXPECT_TRUE(host.seen().empty());
}

TEST_F(UpdateCheck, IdentifiesUnrecordedFilesAndChecksEveryType) {
  put("mods/a.jar", "alpha");
  // Same bytes as a.jar, hence the same hash: one answer from Modrinth has to serve two files.
  put("mods/twin.jar", "alpha");
  put("mods/b.jar.disabled", "beta");
  put("mods/c.jar", "gamma");
  put("resourcepacks/r.zip", "rp");
  put("shaderpacks/s.zip", "sh");
  put("saves/W/level.dat", "l");
  put("saves/W/datapacks/d.zip", "dp");
  row("mods/c.jar", Platform::Modrinth, "PC", "VC", "3.0", "Gamma");
  row("resourcepacks/r.zip", Platform::Modrinth, "PR", "VR", "r1", "Res", ContentType::ResourcePack);
  row("shaderpacks/s.zip", Platform::Modrinth, "PS", "VS", std::nullopt, "Shade", ContentType::Shader);
  row("saves/W/datapacks/d.zip", Platform::Modrinth, "PD", "VD", "d1", "Data", ContentType::DataPack);

  // Knows just the two files without a row. The other hashes are sent as well but stay unanswered.
  host.on("/mr/version_files", by_hash({{sha("alpha"), mr_version("VA", "PA", "1.0", sha("alpha"))},
                                        {sha("beta"), mr_version("VB", "PB", "0.9", sha("beta"))}}));
  // PB is missing on purpose, so b.jar is identified without a title and the result falls back to
  // its file name.
  host.on("/mr/projects", 200,
          R"([{"id":"PA","slug":"pa","title":"Projekt A","icon_url":"https://cdn.example/a.png","project_type":"mod"}])");
  host.on("/mr/version_files/update", [](const test::HostRequest& r) {
    const json body = json::parse(r.body);
    std::map<std::string, json> newest;
    // Tells the four requests apart by the shape of their body. Loaders are looked at first
    // because the request for mods also carries game versions, which alone would look like that
    // for resource packs.
    if (body.contains("loaders") && body["loaders"] == json::array({"fabric"})) {
      newest[sha("alpha")] = mr_version("VA2", "PA", "1.1", sha("alpha"));  // same file: no update
      newest[sha("beta")] = mr_version("VB2", "PB", "1.0", "b2");
      newest[sha("gamma")] = mr_version("VC", "PC", "3.0", "g2");  // the recorded version: no update
    } else if (body.contains("loaders")) {
      newest[sha("dp")] = mr_version("VD2", "PD", "d2", "d2");
    } else if (body.contains("game_versions")) {
      newest[sha("rp")] = mr_version("VR2", "PR", "r2", "r2");
    } else {
      newest[sha("sh")] = mr_version("VS2", "PS", "s2", "s2");
    }
    return by_hash(newest)(r);
  });

  // a.jar, its twin and c.jar are missing, as their newest version is what they already have. For
  // b.jar the path keeps ".disabled", since that is the file on disk, while the title is taken
  // from the name without it.
  EXPECT_EQ(run_text(),
            R"([{"path":"mods/b.jar.disabled","title":"b.jar","platform":"modrinth","projectId":"PB","projectType":"mod",)"
            R"("currentVersion":"0.9","newVersionId":"VB2","newVersionName":"1.0"},)"
            R"({"path":"resourcepacks/r.zip","title":"Res","platform":"modrinth","projectId":"PR","projectType":"resourcepack",)"
            R"("currentVersion":"r1","newVersionId":"VR2","newVersionName":"r2"},)"
            R"({"path":"shaderpacks/s.zip","title":"Shade","platform":"modrinth","projectId":"PS","projectType":"shader",)"
            R"("currentVersion":null,"newVersionId":"VS2","newVersionName":"s2"},)"
            R"({"path":"saves/W/datapacks/d.zip","title":"Data","platform":"modrinth","projectId":"PD","projectType":"datapack",)"
            R"("currentVersion":"d1","newVersionId":"VD2","newVersionName":"d2"}])");

  // One identification with every hash (the twin's too), one batched project
  // lookup, then one update request per type in a fixed order.
  EXPECT_EQ(host.paths(), (std::vector<std::string>{"/mr/version_files", "/mr/projects", "/mr/version_files/update",
                                                    "/mr/version_files/update", "/mr/version_files/update",
                                                    "/mr/version_files/update"}));
  auto identify = bodies("/mr/version_files");
  ASSERT_EQ(identify.size(), 1u);
  auto sent = identify[0]["hashes"].get<std::vector<std::string>>();
  // Both sides are sorted because the order in which the files are hashed is not part of the
  // check; duplicates must survive, so a set would not do.
  std::sort(sent.begin(), sent.end());
  std::vector<std::string> all{sha("alpha"), sha("alpha"), sha("beta"), sha("gamma"), sha("rp"), sha("sh"), sha("dp")};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(sent, all);
  // Decoded, the query is ids=["PA","PB"]: each project is asked for once, although two files
  // belong to PA.
  EXPECT_EQ(host.seen()[1].target, "/mr/projects?ids=%5B%22PA%22%2C%22PB%22%5D");
  auto updates = bodies("/mr/version_files/update");
  EXPECT_EQ(updates[0]["loaders"], json::array({"fabric"}));
  EXPECT_EQ(updates[0]["game_versions"], json::array({"1.21.4"}));
  EXPECT_EQ(updates[0]["hashes"].size(), 4u);  // a, twin, b and c
  // Resource packs are filtered by game version, shaders by nothing at all, and data packs by game
  // version with the fixed loader "datapack", whatever loader the instance has.
  EXPECT_EQ(updates[1], (json{{"algorithm", "sha1"}, {"game_versions", {"1.21.4"}}, {"hashes", {sha("rp")}}}));
  EXPECT_EQ(updates[2], (json{{"algorithm", "sha1"}, {"hashes", {sha("sh")}}}));
  EXPECT_EQ(updates[3], (json{{"algorithm", "sha1"}, {"game_versions", {"1.21.4"}}, {"hashes", {sha("dp")}}, {"loaders", {"datapack"}}}));

  // Identified files are recorded under their base paths; identical files alike.
  auto r = rows();
  // The four rows from the start plus a.jar, its twin and b.jar.
  EXPECT_EQ(r.size(), 7u);
  ASSERT_TRUE(r.count("mods/b.jar") && r.count("mods/a.jar") && r.count("mods/twin.jar"));
  EXPECT_FALSE(r.count("mods/b.jar.disabled"));
  for (const char* p : {"mods/a.jar", "mods/twin.jar"}) {
    const auto& a = r.at(p);
    EXPECT_EQ(a.platform, Platform::Modrinth);
    EXPECT_EQ(a.project_id, "PA");
    EXPECT_EQ(a.version_id, "VA");
    EXPECT_EQ(a.version_name, "1.0");
    EXPECT_EQ(a.title, "Projekt A");
    EXPECT_EQ(a.icon_url, "https://cdn.example/a.png");
  }
  EXPECT_EQ(r.at("mods/b.jar").title, std::nullopt);  // the lookup did not return PB
  EXPECT_EQ(r.at("mods/b.jar").icon_url, std::nullopt);
  EXPECT_EQ(r.at("mods/b.jar").version_id, "VB");

  // A second run finds everything recorded: still one identification, no lookup.
  host.forget();
  ASSERT_TRUE(run());
  const auto again = host.paths();
  EXPECT_EQ(again.front(), "/mr/version_files");
  // There is nothing new to name, so the project lookup is left out.
  EXPECT_EQ(std::count(again.begin(), again.end(), "/mr/projects"), 0);
}

TEST_F(UpdateCheck, EveryFileRecordedStillIdentifiesAndWritesNothing) {
  put("mods/a.jar", "alpha");
  put("mods/h.jar", "hangar");
  row("mods/a.jar", Platform::Modrinth, "PA", "VA", "1.0", "A");
  row("mods/h.jar", Platform::Hangar, "Some-Plugin", "1.0", "1.0", "H");
  const auto before = rows();
  // Modrinth claims both files under other projects. The existing rows must win, even the Hangar
  // one, whose file Modrinth knows as well.
  host.on("/mr/version_files", by_hash({{sha("alpha"), mr_version("OTHER", "PX", "9", sha("alpha"))},
                                        {sha("hangar"), mr_version("VH", "PH", "2", sha("hangar"))}}));
  // Offers an update for the Hangar file, which would show up in the result if its hash were asked
  // for.
  host.on("/mr/version_files/update", by_hash({{sha("hangar"), mr_version("VH2", "PH", "3", "x")}}));
  EXPECT_EQ(run_text(), "[]");  // Hangar entries are never checked or listed
  auto identify = bodies("/mr/version_files");
  ASSERT_EQ(identify.size(), 1u);
  EXPECT_EQ(identify[0]["hashes"].size(), 2u);
  auto after = rows();
  ASSERT_EQ(after.size(), 2u);
  for (const auto& [path, r] : before) {
    EXPECT_EQ(after.at(path).platform, r.platform) << path;
    EXPECT_EQ(after.at(path).project_id, r.project_id) << path;
    EXPECT_EQ(after.at(path).version_id, r.version_id) << path;
  }
  // Just the Modrinth file is asked about, although both hashes went into the identification.
  EXPECT_EQ(bodies("/mr/version_files/update")[0]["hashes"], json::array({sha("alpha")}));
}

TEST_F(UpdateCheck, FailedIdentificationIsLoggedAndTheCheckGoesOn) {
  // Set up before the run, so that the warning written during it is captured.
  test::LogCapture log(host.home.root());
  put("mods/known.jar", "known");
  put("mods/new.jar", "new");
  row("mods/known.jar", Platform::Modrinth, "PK", "VK", "1", "Known");
  host.on("/mr/version_files", 500, "");
  host.on("/mr/version_files/update", by_hash({{sha("known"), mr_version("VK2", "PK", "2", "k2")}}));
  auto r = run();
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].new_version_id, "VK2");
  // new.jar stays without a row, so a later run can still identify it.
  EXPECT_EQ(rows().size(), 1u);
  const auto sent = host.paths();
  // With no identified file there is no project to look up.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "/mr/projects"), 0);
  EXPECT_EQ(log.lines_with({"WARN", "Modrinth", "HTTP 500"}).size(), 1u) << log.text();
}

TEST_F(UpdateCheck, AFailingUpdateRequestFailsTheWholeRun) {
  put("mods/m.jar", "mod");
  put("shaderpacks/s.zip", "shader");
  row("mods/m.jar", Platform::Modrinth, "PM", "VM", "1", "M");
  row("shaderpacks/s.zip", Platform::Modrinth, "PS", "VS", "1", "S", ContentType::Shader);
  host.on("/mr/version_files", 200, "{}");
  host.on("/mr/version_files/update", [](const test::HostRequest& r) {
    // Of the two requests in this run only the one for shaders comes without game versions, so the
    // mod check succeeds and the shader check fails.
    if (!json::parse(r.body).contains("game_versions")) return test::HostReply{500, ""};
    return by_hash({{sha("mod"), mr_version("VM2", "PM", "2", "m2")}})(r);
  });
  // The update already found for the mod is not returned either: the caller gets the whole list or
  // an error.
  EXPECT_EQ(run_text(), "error: Download fehlgeschlagen: Modrinth-Updateprüfung: HTTP 500");
}

TEST_F(UpdateCheck, UnknownInstanceEndsTheRunBeforeAnyRequest) {
  auto missing = identify_and_check_updates(*host.state, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(core::error_into_string(std::move(missing).error()), "Instanz nicht gefunden.");
  EXPECT_TRUE(host.seen().empty());
}

TEST_F(UpdateCheck, CurseForgeCandidatesFollowGameVersionLoaderAndRecordedFile) {
  // In most cases the highest fitting file id wins. In the first, 30 is highest but carries a
  // loader that does not fit Quilt; of 8, 9 and 7 that leaves 9. For vanilla, 11 beats the
  // untagged 3, because its loader number 7 has no name. Where two entries share id 9, the later
  // one gives the file name.
  struct Case {
    const char* name;
    Loader loader;
    ContentType type;
    std::vector<Index> indexes;
    // An update needs an id above the recorded one: 4 is none against "4" or "+5", which is read
    // as 5. A missing id and one such as "abc" behave like 0, so a best file of 1 is an update and
    // a best file of 0 is not.
    std::optional<std::string> version_id;
    std::optional<std::string> expected;  // new file name, none for no update
  } cases[] = {
      {"quilt takes fabric, quilt and untagged, not forge", Loader::Quilt, ContentType::Mod,
       {{30, 1u}, {8, 4u}, {9, 5u}, {7, std::nullopt}}, "1", "file-9.jar"},
      {"quilt leaves neoforge", Loader::Quilt, ContentType::Mod, {{12, 6u}, {5, std::nullopt}}, std::nullopt, "file-5.jar"},
      {"vanilla takes only untagged or unnamed", Loader::Vanilla, ContentType::Mod,
       {{10, 4u}, {3, std::nullopt}, {11, 7u}, {12, 1u}, {13, 5u}, {14, 6u}}, std::nullopt, "file-11.jar"},
      {"vanilla with tagged files only", Loader::Vanilla, ContentType::Mod, {{10, 4u}, {12, 1u}}, std::nullopt,
       std::nullopt},
      {"resource pack by game version alone", Loader::Fabric, ContentType::ResourcePack,
       {{20, 1u}, {15, 4u}, {40, std::nullopt, "1.20"}}, "2", "file-20.jar"},
      {"other game versions never count", Loader::Fabric, ContentType::Mod, {{30, 4u, "1.20"}, {4, 4u}}, std::nullopt,
       "file-4.jar"},
      {"recorded file equal to the best", Loader::Fabric, ContentType::Mod, {{4, 4u}}, "4", std::nullopt},
      {"recorded file above the best", Loader::Fabric, ContentType::Mod, {{4, 4u}}, "+5", std::nullopt},
      {"recorded file not a number", Loader::Fabric, ContentType::Mod, {{1, 4u}}, "abc", "file-1.jar"},
      {"no recorded file and best 0", Loader::Fabric, ContentType::Mod, {{0, 4u}}, std::nullopt, std::nullopt},
      {"equal ids: the later wins", Loader::Fabric, ContentType::Mod,
       {{9, 4u, "1.20.1", "first.jar"}, {9, std::nullopt, "1.20.1", "second.jar"}}, "3", "second.jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case an instance of its own, so the row and file of the case before are not part
    // of the run.
    make_instance(c.loader, "1.20.1");
    const std::string path = c.type == ContentType::Mod ? "mods/cf.jar" : "resourcepacks/cf.zip";
    put(path, std::string("cf-") + c.name);
    // The sign and the leading zero are there to be read as a number: both the request and the
    // result must show 238222.
    row(path, Platform::CurseForge, "+0238222", c.version_id, "alt", std::nullopt, c.type);
    host.on("/mr/version_files", 200, "{}");
    host.on("/cf/mods", 200, json{{"data", json::array({cf_mod(238222, c.indexes)})}}.dump());
    // Clears the requests of the earlier cases, as the last one seen is examined below.
    host.forget();
    auto r = run();
    ASSERT_TRUE(r) << r.error().display();
    if (!c.expected) {
      EXPECT_TRUE(r->empty());
    } else {
      ASSERT_EQ(r->size(), 1u);
      const auto& u = (*r)[0];
      EXPECT_EQ(u.new_version_name, *c.expected);
      EXPECT_EQ(u.path, path);
      EXPECT_EQ(u.title, path.substr(path.rfind('/') + 1));  // no title recorded: the file name
      EXPECT_EQ(u.platform, Platform::CurseForge);
      EXPECT_EQ(u.project_id, "238222");
      EXPECT_EQ(u.project_type, c.type);
      EXPECT_EQ(u.current_version, "alt");
    }
    const auto seen = host.seen();
    // Checked for the cases without an update too, which shows that the mod was asked about and
    // not just skipped.
    ASSERT_EQ(seen.back().path, "/cf/mods");
    // The raw text shows that the id is sent as a number, not as a string.
    EXPECT_EQ(seen.back().body, R"({"modIds":[238222]})");
    EXPECT_EQ(seen.back().api_key, test::kUpdateKey);
  }
}

TEST_F(UpdateCheck, CurseForgeEntriesWithoutANumberOrAModAreSkipped) {
  make_instance(Loader::Fabric, "1.20.1");
  put("mods/a.jar", "a");
  put("mods/b.jar", "b");
  put("mods/c.jar", "c");
  // "-5" is negative and 18446744073709551616 is 2^64, one more than an unsigned 64-bit number can
  // hold. Both entries are dropped without an error, leaving 777 to be asked for.
  row("mods/a.jar", Platform::CurseForge, "-5", std::nullopt);
  row("mods/b.jar", Platform::CurseForge, "18446744073709551616", std::nullopt);
  row("mods/c.jar", Platform::CurseForge, "777", std::nullopt);
  host.on("/mr/version_files", 200, "{}");
  // The platform does not return mod 777, which gives no update and no error.
  host.on("/cf/mods", 200, R"({"data":[]})");
  EXPECT_EQ(run_text(), "[]");
  EXPECT_EQ(host.seen().back().body, R"({"modIds":[777]})");

  // Setting a path again replaces its handler. A refused request, unlike an unknown mod, ends the
  // run with an error.
  host.on("/cf/mods", 403, "");
  EXPECT_EQ(run_text(), "error: CurseForge-Projekte: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?");
}

TEST_F(UpdateCheck, WithoutAKeyCurseForgeIsLeftOutWithAWarning) {
  test::LogCapture log(host.home.root());
  put("mods/cf.jar", "cf");
  row("mods/cf.jar", Platform::CurseForge, "238222", "1");
  host.on("/mr/version_files", 200, "{}");
  // File 99 fits the game version and is above the recorded 1, so the empty result below can only
  // be due to the missing key.
  host.on("/cf/mods", 200, json{{"data", json::array({cf_mod(238222, {{99, std::nullopt, "1.21.4"}})})}}.dump());
  host.state->config.curseforge_api_key.reset();
  EXPECT_EQ(run_text(), "[]");
  // The reply is not merely ignored: without a key the request is not sent.
  EXPECT_EQ(host.paths(), std::vector<std::string>{"/mr/version_files"});
  EXPECT_EQ(log.lines_with({"WARN", "CurseForge"}).size(), 1u) << log.text();

  // With the key the same entry is reported, and the key shows in no log line.
  host.state->config.curseforge_api_key = test::kUpdateKey;
  auto r = run();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 1u);
  EXPECT_EQ(log.text().find(test::kUpdateKey), std::string::npos);
}

TEST(ContentHashing, OnlyReadableRegularFilesHaveAHash) {
  test::TempHome home;
  const auto dir = home.root() / "h";
  test::write_file(dir / "file.jar", "payload");
  // Five mebibytes and three bytes, so a reader working in blocks has to handle a short last one.
  std::string big(5 * 1024 * 1024 + 3, 'z');
  test::write_file(dir / "big.jar", big);
  fs::create_directories(dir / "folder.jar");
  // A named pipe has a jar's name but is no regular file, so going by the name would not be
  // enough.
  ASSERT_EQ(::mkfifo((dir / "fifo.jar").c_str(), 0600), 0);
  // The link is followed: it points to a regular file and gets the hash of its target.
  fs::create_symlink(dir / "file.jar", dir / "link.jar");
  auto out = hash_content_files_task(
      {dir / "file.jar", dir / "missing.jar", dir / "folder.jar", dir / "fifo.jar", dir / "link.jar", dir / "big.jar"});
  // One result per path, in the order given; a file that cannot be hashed keeps its place with an
  // empty value, so callers can match results to paths by index.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], core::sha1_hex("payload"));
  EXPECT_EQ(out[1], std::nullopt);
  EXPECT_EQ(out[2], std::nullopt);
  EXPECT_EQ(out[3], std::nullopt);  // never opened: it would wait for a writer
  EXPECT_EQ(out[4], core::sha1_hex("payload"));
  EXPECT_EQ(out[5], core::sha1_hex(big));
}

}  // namespace
}  // namespace qt::content
