#include <gtest/gtest.h>

#include <fmt/format.h>
#include <malloc.h>

#include <functional>

#include "modrinth/versions.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_home.hpp"

namespace qt::modrinth {
namespace {

std::string fixture(const std::string& name) { return test::read_file(test::fixtures_dir() / "modrinth" / name); }

catalogue_model::ContentVersion mapped(const std::string& json) {
  auto v = core::json::read_text_as<Version>(json);
  EXPECT_TRUE(v) << json << ": " << (v ? "" : v.error().display());
  return v ? version_from_modrinth_version(std::move(*v)) : catalogue_model::ContentVersion{};
}

const std::string kHead = R"("id":"v1","project_id":"p1","name":"N","version_number":"1.0","version_type":"beta","date_published":"2024-01-01T00:00:00Z")";

TEST(ModrinthVersion, RealRepliesDecodeAndMap) {
  auto list = core::json::read_text_as<std::vector<Version>>(fixture("project_entityculling_versions_loader-forge.json"));
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 1u);
  auto v = version_from_modrinth_version(std::move(list->front()));
  EXPECT_EQ(core::json::dump(v.serialize()),
            R"({"platform":"modrinth","id":"knltv3Vh","projectId":"NNAgCjsB","name":"1.6.3-1.12.2 - Forge","versionNumber":"1.6.3-1.12.2",)"
            R"("versionType":"release","date":"2024-03-09T20:04:35.562295Z","downloads":293074,"gameVersions":["1.12.2"],)"
            R"("loaders":["forge"],"changelog":"Initial backport to 1.12.2.","changelogFormat":"markdown",)"
            R"("file":{"url":"https://cdn.modrinth.com/data/NNAgCjsB/versions/knltv3Vh/entityculling-1.12.2-1.6.3.jar",)"
            R"("fileName":"entityculling-1.12.2-1.6.3.jar","size":41478,"sha1":"fb22f03b297ca7b1bb7c6d5948e46c12e0a24446",)"
            R"("sha256":null,"externalUrl":null},)"
            R"("dependencies":[{"projectId":"G1ckZuWK","versionId":null,"name":null,"kind":"required"}]})");
  auto doom = core::json::read_text_as<std::vector<Version>>(fixture("project_nucledoom_versions.json"));
  ASSERT_TRUE(doom) << doom.error().display();
  ASSERT_FALSE(doom->empty());
  EXPECT_EQ(doom->front().id, "kaPx3ZLL");
}

// A version list beyond the size the largest projects answer (10,000
// versions, each naming 150 game versions: about 33 MB of the densest real
// shape) reads whole, and its parsed form stays inside what one document may
// take.
TEST(ModrinthVersion, AVersionListOfRealSizeReads) {
  auto record = nlohmann::json::parse(fixture("project_nucledoom_versions.json"))[0];
  auto manifest = nlohmann::json::parse(test::read_file(test::fixtures_dir() / "mojang/version_manifest_v2.trimmed.json"));
  std::vector<std::string> game_versions;
  for (const auto& v : manifest["versions"]) game_versions.push_back(v["id"]);
  ASSERT_FALSE(game_versions.empty());
  std::string text = "[";
  for (int i = 0; i < 10'000; ++i) {
    record["id"] = fmt::format("v{:07}", i);
    record["game_versions"] = nlohmann::json::array();
    for (size_t k = 0; k < 150; ++k) record["game_versions"].push_back(game_versions[(i + k) % game_versions.size()]);
    if (i) text += ',';
    text += record.dump();
  }
  text += ']';
  ASSERT_GT(text.size(), size_t{25} << 20);

  // Heap in use, small blocks and mapped ones alike.
  auto in_use = [] {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const size_t before = in_use();
  auto tree = core::json::parse(text);
  ASSERT_TRUE(tree) << tree.error().display();
  const size_t tree_bytes = in_use() - before;
  if (test::kMemoryMeasurable) {
    EXPECT_LT(tree_bytes, size_t{128} << 20);
  }
  ::testing::Test::RecordProperty("text_bytes", std::to_string(text.size()));
  ::testing::Test::RecordProperty("tree_bytes", std::to_string(tree_bytes));
  tree = core::json::Node();

  auto list = core::json::read_text_as<std::vector<Version>>(text);
  ASSERT_TRUE(list) << list.error().display();
  ASSERT_EQ(list->size(), 10'000u);
  EXPECT_EQ(list->back().id, "v0009999");
  EXPECT_EQ(list->back().game_versions.size(), 150u);
}

TEST(ModrinthVersion, InstallFileIsFirstPrimaryElseFirst) {
  auto file = [](const char* name, const char* primary) {
    return std::string(R"({"hashes":{},"url":"https://cdn/)") + name + R"(","filename":")" + name + "\"" + primary + "}";
  };
  struct Case {
    std::string files;
    std::optional<std::string> want;
  } cases[] = {
      {"[" + file("A", R"(,"primary":false)") + "," + file("B", R"(,"primary":true)") + "," + file("C", R"(,"primary":true)") + "]", "B"},
      {"[" + file("A", R"(,"primary":false)") + "," + file("B", R"(,"primary":false)") + "]", "A"},
      {"[" + file("A", "") + "," + file("B", "") + "]", "A"},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = mapped("{" + kHead + R"(,"files":)" + c.files + "}");
    EXPECT_EQ(v.file ? std::optional(v.file->file_name) : std::nullopt, c.want) << c.files;
  }
  auto none = mapped("{" + kHead + "}");
  EXPECT_FALSE(none.file);
  EXPECT_EQ(none.version_type, "beta");
  EXPECT_EQ(none.name, "N");
}

TEST(ModrinthVersion, Sha1OnlyUnderItsLowerCaseKey) {
  auto v = mapped("{" + kHead + R"(,"files":[{"hashes":{"sha512":"aa","SHA1":"bb"},"url":"u","filename":"f","size":9}]})");
  ASSERT_TRUE(v.file);
  EXPECT_FALSE(v.file->sha1);
  EXPECT_FALSE(v.file->sha256);
  EXPECT_FALSE(v.file->external_url);
  EXPECT_EQ(v.file->size, 9u);
  v = mapped("{" + kHead + R"(,"files":[{"hashes":{"sha1":"cc"},"url":"u","filename":"f"}]})");
  EXPECT_EQ(v.file->sha1, "cc");
  EXPECT_EQ(v.file->size, 0u);
}

TEST(ModrinthVersion, DependencyKindsAndChangelogs) {
  struct Case {
    std::string type;
    catalogue_model::DependencyKind kind;
  } cases[] = {{"required", catalogue_model::DependencyKind::Required},   {"incompatible", catalogue_model::DependencyKind::Incompatible},
               {"embedded", catalogue_model::DependencyKind::Embedded},   {"optional", catalogue_model::DependencyKind::Optional},
               {"", catalogue_model::DependencyKind::Optional},           {"Required", catalogue_model::DependencyKind::Optional},
               {"recommended", catalogue_model::DependencyKind::Optional}};
  for (const auto& c : cases) {
    auto v = mapped("{" + kHead + R"(,"dependencies":[{"project_id":"x","dependency_type":")" + c.type + R"("}]})");
    ASSERT_EQ(v.dependencies.size(), 1u);
    EXPECT_EQ(v.dependencies[0].kind, c.kind) << c.type;
    EXPECT_EQ(v.dependencies[0].project_id, "x");
    EXPECT_FALSE(v.dependencies[0].version_id);
  }
  auto nulls = mapped("{" + kHead + R"(,"changelog":null,"dependencies":[{"version_id":null,"project_id":null,"dependency_type":"required"}]})");
  EXPECT_FALSE(nulls.changelog);
  EXPECT_EQ(nulls.changelog_format, catalogue_model::TextFormat::Markdown);
  EXPECT_FALSE(nulls.dependencies[0].project_id || nulls.dependencies[0].version_id);
}

TEST(ModrinthVersion, MutationsOfTheRealReplyFailWithTheirTexts) {
  const nlohmann::json real = nlohmann::json::parse(fixture("project_entityculling_versions_loader-forge.json"))[0];
  using Edit = std::function<void(nlohmann::json&)>;
  struct Case {
    const char* what;
    Edit edit;
    std::string fault;  // "(read)" when it still reads
  } cases[] = {
      {"no id, no project_id", [](auto& j) { j.erase("project_id"); j.erase("id"); }, "missing field `id`"},
      {"no date_published", [](auto& j) { j.erase("date_published"); }, "missing field `date_published`"},
      {"file without hashes", [](auto& j) { j["files"][0].erase("hashes"); }, "missing field `hashes`"},
      {"hashes empty", [](auto& j) { j["files"][0]["hashes"] = nlohmann::json::object(); }, "(read)"},
      {"hash value a number", [](auto& j) { j["files"][0]["hashes"]["sha1"] = 5; }, "expected a string"},
      {"dependency without type", [](auto& j) { j["dependencies"][0].erase("dependency_type"); }, "missing field `dependency_type`"},
      {"downloads absent", [](auto& j) { j.erase("downloads"); }, "(read)"},
      {"downloads negative", [](auto& j) { j["downloads"] = -1; }, "expected u64"},
      {"downloads fraction", [](auto& j) { j["downloads"] = 1.5; }, "expected u64"},
      {"game_versions null", [](auto& j) { j["game_versions"] = nullptr; }, "invalid type: null, expected a sequence"},
      {"game_versions absent", [](auto& j) { j.erase("game_versions"); }, "(read)"},
      {"primary null", [](auto& j) { j["files"][0]["primary"] = nullptr; }, "expected a boolean"},
      {"name null", [](auto& j) { j["name"] = nullptr; }, "invalid type: null, expected a string"},
      {"version_type any text", [](auto& j) { j["version_type"] = "nightly"; }, "(read)"},
  };
  for (const auto& c : cases) {
    nlohmann::json j = real;
    c.edit(j);
    auto r = core::json::read_text_as<Version>(j.dump());
    const std::string got = r ? "(read)" : r.error().msg;
    EXPECT_NE(got.find(c.fault), std::string::npos) << c.what << ": " << got;
  }
  auto dup = core::json::read_text_as<Version>("{" + kHead + R"(,"id":"again"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().msg, "duplicate field `id`");
  // One bad element fails the whole list.
  auto list = core::json::read_text_as<std::vector<Version>>("[{" + kHead + "},{\"id\":\"x\"}]");
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().msg.find("missing field `project_id`"), std::string::npos);
}

}  // namespace
}  // namespace qt::modrinth
