// The Modrinth pack index: the real index of a published pack, the loader
// and game version it asks for, and the walk from its files to downloads,
// rows and warnings, with the paths a hostile pack could carry.
#include <gtest/gtest.h>

#include "content/mrpack_index.hpp"
#include "support/pack_writer.hpp"
#include "support/temp_home.hpp"

namespace qt::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::string_literals;

// Sends the entry through text and the real reader, so the tests walk what a parsed index would
// hold. A failed read marks the test as failed but still returns an empty MrFile, so the caller
// can go on.
MrFile file_of(const json& j) {
  auto f = core::json::from_text<MrFile>(j.dump());
  EXPECT_TRUE(f) << j.dump();
  return f ? *f : MrFile{};
}

TEST(MrpackIndex, ReadsTheRealIndexOfAPublishedPack) {
  auto index = read_mrpack_index(test::read_file(test::fixtures_dir() / "modrinth/mrpack_modrinth.index_128mbpack.json"));
  ASSERT_TRUE(index) << index.error().display();
  // The dependencies map holds the game version and the loader side by side. Each lookup picks out
  // its own key and ignores the other.
  EXPECT_EQ(find_minecraft_dependency(index->dependencies), "1.20.2");
  EXPECT_EQ(find_pack_loader(index->dependencies), (std::pair{state::Loader::Fabric, std::string("0.14.24")}));
  ASSERT_EQ(index->files.size(), 8u);
  const auto& first = index->files[0];
  EXPECT_EQ(first.path, "mods/NoChatReports-FABRIC-1.20.2-v2.3.1.jar");
  EXPECT_EQ(first.file_size, 719016u);
  EXPECT_EQ(first.hashes.at("sha1"), "cb77c14bfc458066eda3c7962c3286e0f973725e");

  // Every file of it comes from Modrinth's CDN: each row carries its ids.
  state::Endpoints endpoints;
  // Default endpoints are enough here, as the addresses are https on the public CDN. The game
  // directory doesn't have to exist: the walk only plans the downloads and fetches nothing.
  auto walk = walk_pack_files(index->files, "/data/game", endpoints);
  ASSERT_TRUE(walk) << walk.error().display();
  EXPECT_TRUE(walk->warnings.empty());
  ASSERT_EQ(walk->jobs.size(), 8u);
  EXPECT_EQ(walk->jobs[0].path, fs::path("/data/game/mods/NoChatReports-FABRIC-1.20.2-v2.3.1.jar"));
  EXPECT_EQ(walk->jobs[0].sha1, "cb77c14bfc458066eda3c7962c3286e0f973725e");
  EXPECT_EQ(walk->jobs[0].size, 719016u);
  ASSERT_FALSE(walk->rows.empty());
  EXPECT_EQ(walk->rows[0].platform, state::Platform::Modrinth);
  EXPECT_EQ(walk->rows[0].project_id, "qQyHxfxd");
  EXPECT_EQ(walk->rows[0].version_id, "xQyq2W5g");
}

TEST(MrpackIndex, ReadingFaultsNameTheKey) {
  // A missing key is only known once the object ends, so the column is that of the closing brace,
  // the 12th character of this text.
  EXPECT_EQ(read_mrpack_index(R"({"files":[]})").error().display(), "Ungültiges JSON: missing field `name` at line 1 column 12");
  // A repeated key is an error; neither the first nor the last value silently wins.
  auto twice = read_mrpack_index(R"({"name":"a","name":"b"})");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().display().find("duplicate field `name`"), std::string::npos);
  // The name alone makes a readable index. Absent files and dependencies come back empty, and the
  // missing game version only becomes an error when require_pack_minecraft_version asks for it.
  auto bare = read_mrpack_index(R"({"name":"a"})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->files.empty());
  EXPECT_EQ(require_pack_minecraft_version(bare->dependencies).error().display(), "Das Modpack nennt keine Minecraft-Version.");
}

TEST(MrpackIndex, LoaderByKeyOrder) {
  using D = std::map<std::string, std::string>;
  // The map sorts "forge" before "neoforge", yet NeoForge is the result. The choice follows a
  // fixed order of preference and not the order of the map, so taking the first loader found while
  // iterating would break this.
  EXPECT_EQ(find_pack_loader(D{{"minecraft", "1.20.1"}, {"forge", "47.2.0"}, {"neoforge", "47.1.99"}}),
            (std::pair{state::Loader::NeoForge, std::string("47.1.99")}));
  EXPECT_EQ(find_pack_loader(D{{"forge", "47.2.0"}}), (std::pair{state::Loader::Forge, std::string("47.2.0")}));
  EXPECT_EQ(find_pack_loader(D{{"quilt-loader", "0.26.0"}}), (std::pair{state::Loader::Quilt, std::string("0.26.0")}));
  // The game version is no loader: a pack with only "minecraft" gives no loader, and that is not
  // an error.
  EXPECT_EQ(find_pack_loader(D{{"minecraft", "1.20.1"}}), std::nullopt);
}

TEST(MrpackIndex, PackPathsAreRefusedUnlessPlainAndRelative) {
  // The s suffix matters for the entry with the NUL: as a plain literal it would end at "mods/x",
  // a valid path, and test nothing. A colon is refused anywhere, not just after a drive letter,
  // and "mods/.." is refused although it would stay inside the game directory.
  const std::vector<std::string> invalid = {"../x.jar", "/x.jar", "C:/x.jar", "./mods/x.jar", "mods/../../x.jar",
                                            "../../.bashrc", "..\\..\\x", "\\x.jar", "mods/x\0y.jar"s, "mods/a:b",
                                            "", "mods/..", "c:x.jar"};
  for (const auto& p : invalid) EXPECT_FALSE(pack_path_parts(p)) << p;
  // A "." segment is dropped in the middle of a path, while the leading "./" in the list above is
  // refused. Doubled slashes vanish and backslashes separate, so callers get clean segments to
  // join.
  EXPECT_EQ(pack_path_parts("mods/./x.jar"), (std::vector<std::string>{"mods", "x.jar"}));
  EXPECT_EQ(pack_path_parts("mods//x.jar"), (std::vector<std::string>{"mods", "x.jar"}));
  EXPECT_EQ(pack_path_parts("mods\\sub\\x.jar"), (std::vector<std::string>{"mods", "sub", "x.jar"}));
}

TEST(MrpackIndex, CdnAddressesCarryTheIds) {
  const std::string cdn = "https://cdn.modrinth.com";
  EXPECT_EQ(parse_modrinth_cdn_url("https://cdn.modrinth.com/data/abcd1234/versions/wxyz5678/example.jar", cdn),
            (std::pair{std::string("abcd1234"), std::string("wxyz5678")}));
  // The two ids are enough. An address that ends after the version id still gives the pair,
  // without a file name behind it.
  EXPECT_EQ(parse_modrinth_cdn_url("https://cdn.modrinth.com/data/abcd1234/versions/wxyz5678", cdn),
            (std::pair{std::string("abcd1234"), std::string("wxyz5678")}));
  // Each of these breaks one part of the form: "files" in place of "versions", another host, http
  // for https, a host that merely begins with the CDN's name, and no version at all. The fourth
  // would pass a bare prefix comparison that doesn't ask for a slash after the host.
  for (const auto* other : {"https://cdn.modrinth.com/data/abcd1234/files/example.jar", "https://example.com/data/a/versions/b/x.jar",
                            "http://cdn.modrinth.com/data/a/versions/b/x.jar", "https://cdn.modrinth.com.evil.net/data/a/versions/b/x",
                            "https://cdn.modrinth.com/data/abcd1234"})
    EXPECT_EQ(parse_modrinth_cdn_url(other, cdn), std::nullopt) << other;
}

TEST(MrpackIndex, DownloadsOnlyOverHttpsOrFromALoopbackEndpoint) {
  state::Endpoints endpoints;
  // A loopback endpoint allows plain http for its own scheme, host and port. The path plays no
  // part: /files is accepted although the endpoint itself points to /modrinth.
  endpoints.modrinth = "http://127.0.0.1:4567/modrinth";
  EXPECT_TRUE(is_allowed_pack_url("https://example.com/x.jar", endpoints));
  EXPECT_TRUE(is_allowed_pack_url("http://127.0.0.1:4567/files/x.jar", endpoints));
  for (const auto* refused : {"http://example.com/x.jar", "http://127.0.0.1:9999/x.jar", "HTTPS://example.com/x.jar",
                              "file:///etc/passwd", "ftp://example.com/x.jar", "http://localhost:4567/x.jar"})
    EXPECT_FALSE(is_allowed_pack_url(refused, endpoints)) << refused;
}

// Addresses are taken as packs write them: normalised once where the index
// is read, so the loopback check and the download see the encoded form.
TEST(MrpackIndex, DownloadAddressesAreNormalisedWhereRead) {
  state::Endpoints endpoints;
  endpoints.modrinth = "http://127.0.0.1:4567/modrinth";
  test::MrpackSpec spec;
  // The first address has raw spaces and brackets, the second is already encoded. Together they
  // check that encoding is added where it is missing and not applied twice.
  spec.files = json::array({test::mrpack_file("mods/a b.jar", "a",
                                              {"http://127.0.0.1:4567/files/a b [1].jar",
                                               "https://cdn.modrinth.com/data/P1/versions/V1/a%20b.jar"})});
  auto index = read_mrpack_index(test::mrpack_index_json(spec));
  ASSERT_TRUE(index) << index.error().display();
  // A space becomes %20, "[" becomes %5B and "]" becomes %5D. The %20 of the second address stays
  // as it is and does not turn into %2520.
  EXPECT_EQ(index->files[0].downloads, (std::vector<std::string>{"http://127.0.0.1:4567/files/a%20b%20%5B1%5D.jar",
                                                                 "https://cdn.modrinth.com/data/P1/versions/V1/a%20b.jar"}));
  auto walk = walk_pack_files(index->files, "/data/game", endpoints);
  ASSERT_TRUE(walk) << walk.error().display();
  EXPECT_TRUE(walk->warnings.empty());
  ASSERT_EQ(walk->jobs.size(), 1u);
  // Both addresses are allowed, so the first one in the pack's order is taken.
  EXPECT_EQ(walk->jobs[0].url, "http://127.0.0.1:4567/files/a%20b%20%5B1%5D.jar");
}

TEST(MrpackIndex, WalkWarnsSkipsAndPlacesFiles) {
  state::Endpoints endpoints;
  const fs::path game = "/data/game";
  auto plain = [](const std::string& path, std::vector<std::string> downloads) {
    return test::mrpack_file(path, "bytes of " + path, std::move(downloads));
  };
  // A file the client doesn't support is left out without a warning, since nothing is wrong with
  // it. It appears in neither the jobs nor the warnings below.
  json server_only = plain("mods/server.jar", {"https://example.com/s.jar"});
  server_only["env"] = {{"client", "unsupported"}, {"server", "required"}};
  // An env of null counts like an absent one, so this file is downloaded.
  json null_env = plain("mods/nullenv.jar", {"https://example.com/n.jar"});
  null_env["env"] = nullptr;
  // Without a sha1 the file is skipped with a warning, even though its address is fine.
  json no_sha1 = plain("mods/nosha.jar", {"https://example.com/x.jar"});
  no_sha1["hashes"].erase("sha1");
  std::vector<MrFile> files = {
      file_of(server_only),
      file_of(plain("mods/insecure.jar", {"http://example.com/i.jar"})),
      file_of(plain("mods/second.jar", {"http://example.com/a.jar", "https://example.com/b.jar"})),
      file_of(no_sha1),
      file_of(null_env),
      file_of(plain("config/options.txt", {"https://example.com/o.txt"})),
      file_of(plain("Mods/x.jar", {"https://example.com/x.jar"})),
      file_of(plain("shaderpacks\\sub\\s.zip", {"https://example.com/s.zip"})),
      file_of(plain("resourcepacks/r.zip", {"https://cdn.modrinth.com/data/P1/versions/V1/r.zip"})),
  };
  auto walk = walk_pack_files(files, game, endpoints);
  ASSERT_TRUE(walk) << walk.error().display();
  EXPECT_EQ(walk->warnings, (std::vector<std::string>{"mods/insecure.jar: keine sichere Download-Adresse.",
                                                     "mods/nosha.jar: keine Prüfsumme, übersprungen."}));
  std::vector<std::string> urls;
  for (const auto& j : walk->jobs) urls.push_back(j.url);
  // Nine files give six jobs, in the order of the index: one is server-only and two are warned
  // about. For mods/second.jar the http address is passed over and the https one behind it used,
  // without a warning.
  EXPECT_EQ(urls, (std::vector<std::string>{"https://example.com/b.jar", "https://example.com/n.jar", "https://example.com/o.txt",
                                            "https://example.com/x.jar", "https://example.com/s.zip",
                                            "https://cdn.modrinth.com/data/P1/versions/V1/r.zip"}));
  // The backslashes of the index have become folders, so the target is the same on every platform.
  EXPECT_EQ(walk->jobs[4].path, game / "shaderpacks/sub/s.zip");
  std::vector<std::pair<std::string, state::ContentType>> rows;
  for (const auto& r : walk->rows) rows.emplace_back(r.path, r.project_type);
  // Only files in a known content folder get a row. config/options.txt and Mods/x.jar are
  // downloaded but not recorded, the latter because the folder name is compared with its case.
  // Rows therefore don't line up with jobs by index.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, state::ContentType>>{
                      {"mods/second.jar", state::ContentType::Mod},
                      {"mods/nullenv.jar", state::ContentType::Mod},
                      {"shaderpacks/sub/s.zip", state::ContentType::Shader},
                      {"resourcepacks/r.zip", state::ContentType::ResourcePack}}));
  // A file from another host still gets a row, but one without a platform; only a CDN address
  // supplies the ids, as the resource pack's row shows.
  EXPECT_EQ(walk->rows[0].platform, std::nullopt);
  EXPECT_EQ(walk->rows[3].project_id, "P1");
}

// "fileSize" absent or 0 says nothing about the file: its download gets no
// stated size (and with it the cap for unknown sizes), never a limit of 0.
// Any other figure stays the file's stated size, an absurd one included,
// which the download then refuses for want of space.
TEST(MrpackIndex, AFileSizeOfZeroIsUnknown) {
  state::Endpoints endpoints;
  // An empty file_size means the key is left out, which is different from a key holding 0.
  // job_size is what the download should be told.
  struct Case {
    const char* name;
    std::optional<json> file_size;
    std::optional<uint64_t> job_size;
  } cases[] = {{"absent", std::nullopt, std::nullopt},
               {"zero", json(0), std::nullopt},
               {"one", json(1), 1},
               {"absurd", json(1'000'000'000'000'000), 1'000'000'000'000'000}};
  for (const auto& c : cases) {
    json file = test::mrpack_file(std::string("mods/") + c.name + ".jar", c.name, {"https://example.com/x.jar"});
    // The key is erased first, so the "absent" case really has none and the others carry only
    // their own figure.
    file.erase("fileSize");
    if (c.file_size) file["fileSize"] = *c.file_size;
    auto walk = walk_pack_files({file_of(file)}, "/data/game", endpoints);
    ASSERT_TRUE(walk) << walk.error().display();
    ASSERT_EQ(walk->jobs.size(), 1u) << c.name;
    EXPECT_EQ(walk->jobs[0].size, c.job_size) << c.name;
  }
}

TEST(MrpackIndex, HostilePathsEndTheWalkAlsoThroughALink) {
  test::TempHome home;
  const fs::path game = home.root() / "game";
  const fs::path outside = home.root() / "outside";
  fs::create_directories(game);
  fs::create_directories(outside);
  state::Endpoints endpoints;
  // A bad path ends the whole walk, unlike a missing checksum or an insecure address, which costs
  // only that one file. The error quotes the path as the pack wrote it, backslashes included. No
  // mods folder exists yet, so these are refused for their text alone.
  for (const std::string path : {"../evil.jar", "../../.bashrc", "..\\..\\x", "/etc/x", "C:\\x.jar", "mods/../../x.jar"}) {
    auto walk = walk_pack_files({file_of(test::mrpack_file(path, "x", {"https://example.com/x"}))}, game, endpoints);
    ASSERT_FALSE(walk) << path;
    EXPECT_EQ(walk.error().display(), "Ungültiger Pfad: " + path);
  }
  // A folder of the game directory that is a link elsewhere is never written through.
  fs::create_directory_symlink(outside, game / "mods");
  // As text, mods/x.jar is a valid path and passes elsewhere in these tests. Here it is refused
  // because mods leads to outside, so the walk has to look at the real folders below the game
  // directory and not only at the segments.
  auto walk = walk_pack_files({file_of(test::mrpack_file("mods/x.jar", "x", {"https://example.com/x"}))}, game, endpoints);
  ASSERT_FALSE(walk);
  EXPECT_EQ(walk.error().display(), "Ungültiger Pfad: mods/x.jar");
}

}  // namespace
}  // namespace qt::content
