/*
 * Decodes recorded CurseForge replies into the record types and checks fields, defaults and fault
 * texts. The mutation tests take a recorded object, change one copy per case and send it through
 * fault_of, which turns it back into text and returns the fault or "(read)". Duplicate keys are
 * written as raw text, because a parsed JSON value cannot hold them. Together the cases fix which
 * fields are required, which may be missing and which may be null.
 */
#include <gtest/gtest.h>

#include <functional>

#include "curseforge/files.hpp"
#include "curseforge/records.hpp"
#include "support/temp_home.hpp"

namespace qt::curseforge {
namespace {

nlohmann::json fixture(const std::string& name) {
  return nlohmann::json::parse(test::read_file(test::fixtures_dir() / "curseforge" / name));
}

// Gives the decoder's message for a JSON value, or "(read)" on success, so that both outcomes can
// stand in one table column. The value is dumped first because the decoder reads text.
template <class T>
std::string fault_of(const nlohmann::json& j) {
  auto r = core::json::read_text_as<T>(j.dump());
  return r ? std::string("(read)") : r.error().msg;
}

TEST(CurseForgeMod, RealRepliesDecode) {
  // Data is the envelope around a reply. The same template holds a single mod here and a list in
  // the search below.
  auto jei = core::json::read_text_as<Data<Mod>>(test::read_file(test::fixtures_dir() / "curseforge/mod_238222_jei.json"));
  ASSERT_TRUE(jei) << jei.error().display();
  const Mod& m = jei->data;
  EXPECT_EQ(m.id, 238222u);
  EXPECT_EQ(m.name, "Just Enough Items (JEI)");
  EXPECT_EQ(m.slug, "jei");
  EXPECT_EQ(m.summary, "View Items and Recipes");
  // Download counts are floating point in the record, though this reply has a whole number.
  EXPECT_EQ(m.download_count, 364546645.0);
  EXPECT_EQ(m.class_id, 6u);
  ASSERT_TRUE(m.logo);
  EXPECT_EQ(m.logo->thumbnail_url, "https://media.forgecdn.net/avatars/thumbnails/29/69/256/256/635838945588716414.jpeg");
  ASSERT_EQ(m.authors.size(), 1u);
  EXPECT_EQ(m.authors[0].name, "mezz");
  ASSERT_EQ(m.categories.size(), 2u);
  EXPECT_EQ(m.categories[0].slug, "library-api");
  // The field is optional, so this tells a stated false from a missing value.
  EXPECT_EQ(m.categories[0].is_class, false);
  ASSERT_TRUE(m.links);
  // An empty link is kept as an empty string and not turned into a missing one.
  EXPECT_EQ(m.links->wiki_url, "");
  EXPECT_EQ(m.latest_files_indexes.size(), 85u);
  EXPECT_EQ(m.screenshots.size(), 4u);

  auto goblin = core::json::read_text_as<Data<Mod>>(test::read_file(test::fixtures_dir() / "curseforge/mod_667389_goblintraders-fabric.json"));
  ASSERT_TRUE(goblin) << goblin.error().display();
  EXPECT_EQ(goblin->data.slug, "goblintraders-fabric");
  // The search returns a list even for a single hit.
  auto search = core::json::read_text_as<Data<std::vector<Mod>>>(test::read_file(test::fixtures_dir() / "curseforge/mods_search_slug-jei.json"));
  ASSERT_TRUE(search) << search.error().display();
  ASSERT_EQ(search->data.size(), 1u);
  EXPECT_EQ(search->data[0].id, 238222u);
}

// Only id, name and slug are given with values. Null counts as missing for class, logo, links and
// date, while summary, count and lists are left out and take their empty defaults.
TEST(CurseForgeMod, MinimalModTakesTheDefaults) {
  auto m = core::json::read_text_as<Mod>(R"({"id":1,"name":"n","slug":"s","classId":null,"logo":null,"links":null,"dateModified":null})");
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->summary, "");
  EXPECT_EQ(m->download_count, 0.0);
  EXPECT_FALSE(m->logo || m->links || m->class_id || m->date_modified);
  EXPECT_TRUE(m->authors.empty() && m->categories.empty() && m->screenshots.empty() && m->latest_files_indexes.empty());
  // The count may be written as an integer or with a decimal point, and both must give the same
  // number.
  auto a = core::json::read_text_as<Mod>(R"({"id":1,"name":"n","slug":"s","downloadCount":1234567})");
  auto b = core::json::read_text_as<Mod>(R"({"id":1,"name":"n","slug":"s","downloadCount":1234567.0})");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->download_count, b->download_count);
}

// Missing and null are different things: a summary may be absent, as the test above shows, but a
// null summary is a fault. Class IDs must be whole numbers from 0 to 4294967295, so 2^32 is one
// too many.
TEST(CurseForgeMod, MutationsOfTheRealReplyFailWithTheirTexts) {
  const nlohmann::json real = fixture("mod_238222_jei.json")["data"];
  using Edit = std::function<void(nlohmann::json&)>;
  struct Case {
    const char* what;
    Edit edit;
    std::string fault;  // "(read)" when it still reads; else a piece of the fault
  } cases[] = {
      {"no id", [](auto& j) { j.erase("id"); }, "missing field `id`"},
      {"no name, no slug", [](auto& j) { j.erase("slug"); j.erase("name"); }, "missing field `name`"},
      {"id as text", [](auto& j) { j["id"] = "238222"; }, "invalid type: string \"238222\", expected u64"},
      {"negative id", [](auto& j) { j["id"] = -1; }, "invalid value: integer `-1`, expected u64"},
      {"summary null", [](auto& j) { j["summary"] = nullptr; }, "invalid type: null, expected a string"},
      {"authors null", [](auto& j) { j["authors"] = nullptr; }, "invalid type: null, expected a sequence"},
      {"downloadCount null", [](auto& j) { j["downloadCount"] = nullptr; }, "invalid type: null, expected f64"},
      {"downloadCount text", [](auto& j) { j["downloadCount"] = "5"; }, "expected f64"},
      {"logo empty", [](auto& j) { j["logo"] = nlohmann::json::object(); }, "missing field `thumbnailUrl`"},
      {"classId -1", [](auto& j) { j["classId"] = -1; }, "expected u32"},
      {"classId 2^32", [](auto& j) { j["classId"] = 4294967296ull; }, "expected u32"},
      {"classId 6.5", [](auto& j) { j["classId"] = 6.5; }, "expected u32"},
      {"category without slug", [](auto& j) { j["categories"][0].erase("slug"); j["categories"][0]["isClass"] = nullptr; }, "(read)"},
      {"category without name", [](auto& j) { j["categories"][1].erase("name"); }, "missing field `name`"},
      {"file index without gameVersion and fileId",
       [](auto& j) { j["latestFilesIndexes"][3].erase("fileId"); j["latestFilesIndexes"][3].erase("gameVersion"); },
       "missing field `gameVersion`"},
      {"file index modLoader null", [](auto& j) { j["latestFilesIndexes"][0]["modLoader"] = nullptr; }, "(read)"},
      {"screenshot without url", [](auto& j) { j["screenshots"][0].erase("url"); }, "missing field `url`"},
      {"unknown keys of any kind", [](auto& j) { j["x"] = {{"deep", {1, 2, nullptr}}}; j["authors"][0]["y"] = nullptr; }, "(read)"},
  };
  for (const auto& c : cases) {
    // Work on a copy, so that one edit does not carry over into the next case.
    nlohmann::json j = real;
    c.edit(j);
    // A part of the message is enough. For cases that must still read, the part is "(read)"
    // itself.
    EXPECT_NE(fault_of<Mod>(j).find(c.fault), std::string::npos) << c.what << ": " << fault_of<Mod>(j);
  }
  // Parsing this through nlohmann::json first would drop one of the two names, so the text goes to
  // the decoder directly.
  auto dup = core::json::read_text_as<Mod>(R"({"id":1,"name":"a","slug":"s","name":"b"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().msg, "duplicate field `name`");
  // The misspelt key is skipped as unknown, and the fault is then the missing data field.
  auto no_data = core::json::read_text_as<Data<Mod>>(R"({"pagination":{},"dat":{"id":1,"name":"a","slug":"s"}})");
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error().msg, "missing field `data`");
}

TEST(CurseForgeFile, RealFileDecodes) {
  auto f = core::json::read_text_as<Data<File>>(test::read_file(test::fixtures_dir() / "curseforge/mod_238222_file_4434385.json"));
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(f->data.id, 4434385u);
  EXPECT_EQ(f->data.mod_id, 238222u);
  // The release type is kept as the plain number from the reply.
  EXPECT_EQ(f->data.release_type, 2);
  EXPECT_EQ(f->data.file_length, 1085200u);
  EXPECT_EQ(f->data.game_versions, (std::vector<std::string>{"1.18.2", "Forge"}));
  // The size is asserted before the first hash is read.
  ASSERT_EQ(f->data.hashes.size(), 2u);
  EXPECT_EQ(f->data.hashes[0].algo, 1);
  EXPECT_EQ(f->data.download_count, 4426.0);
  // An empty list is a valid reply, not an error.
  auto list = core::json::read_text_as<Data<std::vector<File>>>(R"({"data":[]})");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->data.empty());
}

// With two required fields gone the fault names one. Dumping sorts the keys, and fileDate sorts
// before id, yet id is reported, so the choice does not follow the alphabet. The release type must
// fit 8 bits: 255 reads, 256 fails.
TEST(CurseForgeFile, MutationsOfTheRealFileFailWithTheirTexts) {
  const nlohmann::json real = fixture("mod_238222_file_4434385.json")["data"];
  using Edit = std::function<void(nlohmann::json&)>;
  struct Case {
    const char* what;
    Edit edit;
    std::string fault;
  } cases[] = {
      {"no id, no fileDate", [](auto& j) { j.erase("fileDate"); j.erase("id"); }, "missing field `id`"},
      {"no fileDate", [](auto& j) { j.erase("fileDate"); }, "missing field `fileDate`"},
      {"id as text", [](auto& j) { j["id"] = "4434385"; }, "expected u64"},
      {"releaseType 255", [](auto& j) { j["releaseType"] = 255; }, "(read)"},
      {"releaseType 256", [](auto& j) { j["releaseType"] = 256; }, "invalid value: integer `256`, expected u8"},
      {"releaseType -1", [](auto& j) { j["releaseType"] = -1; }, "expected u8"},
      {"downloadUrl null", [](auto& j) { j["downloadUrl"] = nullptr; }, "(read)"},
      {"downloadCount 12.5", [](auto& j) { j["downloadCount"] = 12.5; }, "(read)"},
      {"downloadCount text", [](auto& j) { j["downloadCount"] = "12"; }, "expected f64"},
      {"gameVersions null", [](auto& j) { j["gameVersions"] = nullptr; }, "expected a sequence"},
      {"hash without algo", [](auto& j) { j["hashes"][1].erase("algo"); }, "missing field `algo`"},
      {"dependency without relationType", [](auto& j) { j["dependencies"] = nlohmann::json::parse(R"([{"modId":5}])"); }, "missing field `relationType`"},
      {"optional keys gone",
       [](auto& j) {
         // All six keys go at once and the file still reads, so none of them is required.
         for (auto k : {"fileLength", "gameVersions", "dependencies", "downloadCount", "hashes", "downloadUrl"}) j.erase(k);
       },
       "(read)"},
  };
  for (const auto& c : cases) {
    nlohmann::json j = real;
    c.edit(j);
    EXPECT_NE(fault_of<File>(j).find(c.fault), std::string::npos) << c.what << ": " << fault_of<File>(j);
  }
  // The repeated key stands at the end, after all required fields, and is still refused.
  auto dup = core::json::read_text_as<File>(
      R"({"id":1,"modId":2,"displayName":"a","fileName":"f","releaseType":1,"fileDate":"d","displayName":"b"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().msg, "duplicate field `displayName`");
  // One bad file fails the whole list.
  auto list = core::json::read_text_as<std::vector<File>>(
      R"([{"id":1,"modId":2,"displayName":"a","fileName":"f","releaseType":1,"fileDate":"d"},{"id":1}])");
  ASSERT_FALSE(list);
  // The second entry has only its id, so modId is the first field found missing.
  EXPECT_NE(list.error().msg.find("missing field `modId`"), std::string::npos);
}

}  // namespace
}  // namespace qt::curseforge
