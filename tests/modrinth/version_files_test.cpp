// Modrinth's lookups by file hash: the bodies as sent, the replies mapped to
// versions, and the reply check's texts under each lookup's own label.
#include "modrinth/version_files.hpp"

#include <gtest/gtest.h>

#include "content/update_stand_in.hpp"
#include "support/temp_home.hpp"

namespace qt::modrinth {
namespace {

using nlohmann::json;

// The test using this relies on at least two versions in the recording and on a sha1 for the first
// file of the first one; operator[] on a const json does not check for a missing key.
json real_versions() { return json::parse(test::read_file(test::fixtures_dir() / "modrinth/project_nucledoom_versions.json")); }

TEST(ModrinthVersionFiles, SendsSortedBodiesAndMapsTheReply) {
  test::UpdateStandIn host;
  const auto versions = real_versions();
  const std::string sha = versions[0]["files"][0]["hashes"]["sha1"];
  // The reply is an object keyed by hash, which the braces with one key and value pair build. The
  // result is looked up by that same key.
  host.on("/mr/version_files", 200, json{{sha, versions[0]}}.dump());
  host.on("/mr/version_files/update", 200, json{{"aaaa", versions[1]}}.dump());

  // sha is passed twice and ffff has no key in the reply: the result holds one entry, while the
  // request body checked below repeats all three hashes as given.
  auto found = fetch_modrinth_versions_by_hash(*host.state, {sha, "ffff", sha});
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(found->size(), 1u);  // a hash without a key is not identified
  const auto& v = found->at(sha);
  EXPECT_EQ(v.platform, state::Platform::Modrinth);
  EXPECT_EQ(v.id, "kaPx3ZLL");
  EXPECT_EQ(v.project_id, "GpxZbmCB");
  EXPECT_EQ(v.version_number, "1.1.0");
  ASSERT_TRUE(v.file && v.file->sha1);
  EXPECT_EQ(*v.file->sha1, sha);

  // The four calls differ in their filters: nullopt leaves the key out of the body, while an empty
  // list is sent as an empty loaders array.
  ASSERT_TRUE(fetch_modrinth_updates_by_hash(*host.state, {"aaaa"}, std::vector<std::string>{"quilt", "fabric"},
                                             std::vector<std::string>{"1.21.4"}));
  ASSERT_TRUE(fetch_modrinth_updates_by_hash(*host.state, {"aaaa"}, std::nullopt, std::vector<std::string>{"1.21.4"}));
  ASSERT_TRUE(fetch_modrinth_updates_by_hash(*host.state, {"aaaa", "bbbb"}, std::nullopt, std::nullopt));
  ASSERT_TRUE(fetch_modrinth_updates_by_hash(*host.state, {"aaaa"}, std::vector<std::string>{}, std::vector<std::string>{"1.21.4"}));

  const auto seen = host.seen();
  ASSERT_EQ(seen.size(), 5u);
  for (const auto& r : seen) EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(seen[0].path, "/mr/version_files");
  // Bodies are compared as text. The keys are in alphabetical order but the lists keep the
  // caller's order, so quilt stays ahead of fabric.
  EXPECT_EQ(seen[0].body, R"({"algorithm":"sha1","hashes":[")" + sha + R"(","ffff",")" + sha + R"("]})");
  EXPECT_EQ(seen[1].path, "/mr/version_files/update");
  EXPECT_EQ(seen[1].body, R"({"algorithm":"sha1","game_versions":["1.21.4"],"hashes":["aaaa"],"loaders":["quilt","fabric"]})");
  EXPECT_EQ(seen[2].body, R"({"algorithm":"sha1","game_versions":["1.21.4"],"hashes":["aaaa"]})");
  EXPECT_EQ(seen[3].body, R"({"algorithm":"sha1","hashes":["aaaa","bbbb"]})");
  EXPECT_EQ(seen[4].body, R"({"algorithm":"sha1","game_versions":["1.21.4"],"hashes":["aaaa"],"loaders":[]})");
}

TEST(ModrinthVersionFiles, FailuresCarryEachLookupsLabel) {
  test::UpdateStandIn host;
  struct Case {
    int status;
    std::string body;
    std::string identify;
    std::string update;
  } cases[] = {
      {500, "", "Download fehlgeschlagen: Modrinth-Dateierkennung: HTTP 500",
       "Download fehlgeschlagen: Modrinth-Updateprüfung: HTTP 500"},
      {404, "", "Modrinth-Dateierkennung nicht gefunden.", "Modrinth-Updateprüfung nicht gefunden."},
      {200, R"({"abc":{"id":"x"}})", "Netzwerkfehler: Modrinth-Dateierkennung: Antwort nicht lesbar: missing field `project_id`",
       "Netzwerkfehler: Modrinth-Updateprüfung: Antwort nicht lesbar: missing field `project_id`"},
      {200, "[]", "Netzwerkfehler: Modrinth-Dateierkennung: Antwort nicht lesbar: invalid type: sequence, expected a map",
       "Netzwerkfehler: Modrinth-Updateprüfung: Antwort nicht lesbar: invalid type: sequence, expected a map"},
  };
  // Both lookups get the same reply in each round, so the two texts differ just in the label.
  for (const auto& c : cases) {
    host.on("/mr/version_files", c.status, c.body);
    host.on("/mr/version_files/update", c.status, c.body);
    auto a = fetch_modrinth_versions_by_hash(*host.state, {"abc"});
    ASSERT_FALSE(a);
    // Only as much of the text as the expectation is long is compared, which leaves further detail
    // after it open. Moving the result hands its error over to error_into_string, so a must not be
    // used afterwards.
    EXPECT_EQ(core::error_into_string(std::move(a).error()).substr(0, c.identify.size()), c.identify);
    auto b = fetch_modrinth_updates_by_hash(*host.state, {"abc"}, std::nullopt, std::nullopt);
    ASSERT_FALSE(b);
    EXPECT_EQ(core::error_into_string(std::move(b).error()).substr(0, c.update.size()), c.update);
  }
}

}  // namespace
}  // namespace qt::modrinth
