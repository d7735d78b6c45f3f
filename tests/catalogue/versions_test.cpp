// Version lists and single versions of Modrinth, CurseForge and Hangar
// against one loopback stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "catalogue/platform_stand_in.hpp"
#include "catalogue/versions.hpp"

namespace qt::catalogue {
namespace {

using state::ContentType;
using state::Loader;
using state::Platform;

std::string fixture(const std::string& name) { return test::read_file(test::fixtures_dir() / name); }

// Keeps a game version that is absent apart from one that is an empty string. The tests pass both,
// since both have to mean no version filter.
catalogue_model::VersionFilter filter(std::optional<std::string> gv, std::optional<Loader> loader) { return catalogue_model::VersionFilter{std::move(gv), loader}; }

// Reduces a list to its ids in their order, so that one comparison checks selection and sorting
// together.
std::vector<std::string> ids(const std::vector<catalogue_model::ContentVersion>& versions) {
  std::vector<std::string> out;
  for (const auto& v : versions) out.push_back(v.id);
  return out;
}

// The encoded form of the JSON array ["quilt","fabric"], as Modrinth expects lists in its query.
constexpr const char* kLoadersQuiltFabric = "loaders=%5B%22quilt%22%2C%22fabric%22%5D";

// ---- Modrinth ---------------------------------------------------------------

TEST(ModrinthVersionList, QueryByProjectTypeAndFilter) {
  test::PlatformStandIn world;
  // The answer is registered for the path alone and is given whatever the query is. A wrong query
  // thus shows in the recorded request and not as a failed call.
  world.on("/mr/project/P/version", "[]");
  // For mods, Quilt also asks for Fabric files, and NeoForge also asks for Forge ones, but only
  // together with 1.20.1: without a version the row expects neoforge alone. Modpacks name just
  // their own loader. Data packs ask for "datapack" whatever loader is set, and shaders, resource
  // packs and plugins send no loader. Vanilla gives an empty loader list for mods and no loader
  // parameter for modpacks.
  struct Case {
    ContentType type;
    catalogue_model::VersionFilter f;
    std::string query;
  } cases[] = {
      {ContentType::Mod, filter("1.20.1", Loader::Quilt), std::string(kLoadersQuiltFabric) + "&game_versions=%5B%221.20.1%22%5D"},
      {ContentType::Mod, filter(std::nullopt, Loader::Vanilla), "loaders=%5B%5D"},
      {ContentType::Mod, filter("1.20.1", Loader::NeoForge), "loaders=%5B%22neoforge%22%2C%22forge%22%5D&game_versions=%5B%221.20.1%22%5D"},
      {ContentType::Mod, filter("", Loader::NeoForge), "loaders=%5B%22neoforge%22%5D"},
      {ContentType::Mod, filter("1.20.1", std::nullopt), "game_versions=%5B%221.20.1%22%5D"},
      {ContentType::Modpack, filter("1.20.1", Loader::NeoForge), "loaders=%5B%22neoforge%22%5D&game_versions=%5B%221.20.1%22%5D"},
      {ContentType::Modpack, filter(std::nullopt, Loader::Vanilla), ""},
      {ContentType::DataPack, filter(std::nullopt, Loader::Fabric), "loaders=%5B%22datapack%22%5D"},
      {ContentType::DataPack, filter(std::nullopt, std::nullopt), "loaders=%5B%22datapack%22%5D"},
      {ContentType::Shader, filter("", Loader::Fabric), ""},
      {ContentType::ResourcePack, filter("1.8 \"x\"", Loader::Forge), "game_versions=%5B%221.8+%5C%22x%5C%22%22%5D"},
      {ContentType::Plugin, filter(std::nullopt, Loader::Forge), ""},
  };
  for (const auto& c : cases) {
    // Every row reads the first recorded request, so those of the row before have to go.
    world.forget_requests();
    auto r = list_project_versions(*world.state, Platform::Modrinth, "P", c.type, c.f);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_TRUE(r->empty());
    // Checked with ASSERT because the next line reads element 0, which does not exist when nothing
    // was sent.
    ASSERT_EQ(world.requests().size(), 1u);
    EXPECT_EQ(world.requests()[0], "/mr/project/P/version" + (c.query.empty() ? "" : "?" + c.query)) << c.query;
  }
}

// Modrinth's replies are passed on in the order received, unlike CurseForge's, which are sorted by
// date.
TEST(ModrinthVersionList, RealRepliesKeepTheirOrder) {
  test::PlatformStandIn world;
  world.on("/mr/project/NNAgCjsB/version", fixture("modrinth/project_entityculling_versions_loader-forge.json"));
  world.on("/mr/project/nucledoom/version", fixture("modrinth/project_nucledoom_versions.json"));
  auto culling = list_project_versions(*world.state, Platform::Modrinth, "NNAgCjsB", ContentType::Mod, filter(std::nullopt, Loader::Forge));
  ASSERT_TRUE(culling) << culling.error().display();
  ASSERT_EQ(culling->size(), 1u);
  EXPECT_EQ(culling->front().id, "knltv3Vh");
  EXPECT_EQ(culling->front().loaders, std::vector<std::string>{"forge"});
  EXPECT_EQ(world.requests().back(), "/mr/project/NNAgCjsB/version?loaders=%5B%22forge%22%5D");

  // The project is named by its slug here and by its id above. Both go into the same place of the
  // path.
  auto doom = list_project_versions(*world.state, Platform::Modrinth, "nucledoom", ContentType::DataPack, {});
  ASSERT_TRUE(doom) << doom.error().display();
  // The expected ids are taken from the stored reply itself, so the test holds for however many
  // versions it contains.
  auto raw = nlohmann::json::parse(fixture("modrinth/project_nucledoom_versions.json"));
  ASSERT_EQ(doom->size(), raw.size());
  // Comparing position by position catches a changed order, which comparing the sizes alone would
  // miss.
  for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ((*doom)[i].id, raw[i]["id"]) << i;
}

// Ids from the page stay one path segment: nothing they hold reaches
// another resource or adds a query.
TEST(ModrinthVersionList, ProjectIdIsOneEncodedSegment) {
  test::PlatformStandIn world;
  // Any path is answered with success. An id that broke out of its segment would therefore not
  // fail the call, and the recorded path is what gives it away.
  world.route([](const httplib::Request&) { return test::StandInReply{200, "[]"}; });
  // A slash, question mark or hash inside the id is encoded and so loses its meaning in the
  // address. A space becomes %20 here, while the query rows above write it as a plus. Three dots
  // are an ordinary name and pass unchanged.
  struct Case {
    std::string id, path;
  } cases[] = {
      {"../search?query=x#frag", "/mr/project/..%2Fsearch%3Fquery%3Dx%23frag/version"},
      {"a/b", "/mr/project/a%2Fb/version"},
      {"fabric api", "/mr/project/fabric%20api/version"},
      {"...", "/mr/project/.../version"},
  };
  for (const auto& c : cases) {
    world.forget_requests();
    ASSERT_TRUE(list_project_versions(*world.state, Platform::Modrinth, c.id, ContentType::Shader, {}));
    ASSERT_EQ(world.requests().size(), 1u);
    EXPECT_EQ(world.requests()[0], c.path);
  }
  world.forget_requests();
  // Encoding cannot help these three: an empty id leaves an empty segment, and dots stay as they
  // are and would be resolved as path steps. They are turned away with the text of a 404, so
  // callers need no extra case.
  for (std::string id : {"", ".", ".."}) {
    auto r = list_project_versions(*world.state, Platform::Modrinth, id, ContentType::Shader, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Modrinth-Versionen nicht gefunden.");
  }
  EXPECT_TRUE(world.requests().empty());
}

TEST(VersionList, StatusesGiveTheLabelledTexts) {
  test::PlatformStandIn world;
  // A CurseForge list first asks for the project. Without this answer its row would fail on the
  // project and never reach the 403 of the files.
  world.on("/cf/mods/238222", fixture("curseforge/mod_238222_jei.json"));
  // The status selects the kind of error, and the label of the request goes into the text: 404
  // gives NotFound, 403 gives Config, since the key is the likely cause, and the other two give
  // Download. The two Hangar rows share a path, and the second answer replaces the first.
  struct Case {
    Platform platform;
    std::string id, path;
    int status;
    core::ErrorKind kind;
    std::string text;
  } cases[] = {
      {Platform::Modrinth, "P", "/mr/project/P/version", 404, core::ErrorKind::NotFound, "Modrinth-Versionen nicht gefunden."},
      {Platform::CurseForge, "238222", "/cf/mods/238222/files", 403, core::ErrorKind::Config,
       "CurseForge-Dateien: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?"},
      {Platform::Hangar, "Slug", "/hg/projects/Slug/versions", 500, core::ErrorKind::Download,
       "Download fehlgeschlagen: Hangar-Versionen: HTTP 500"},
      {Platform::Hangar, "Slug", "/hg/projects/Slug/versions", 429, core::ErrorKind::Download,
       "Download fehlgeschlagen: Hangar-Versionen: zu viele Anfragen – bitte kurz warten und erneut versuchen."},
  };
  for (const auto& c : cases) {
    world.on(c.path, "{}", c.status);
    auto r = list_project_versions(*world.state, c.platform, c.id, ContentType::Mod, {});
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().display(), c.text);
  }
  // A body that is no list of versions is a network error, not a JSON one.
  world.on("/mr/project/P/version", R"([{"id":"x"}])");
  auto r = list_project_versions(*world.state, Platform::Modrinth, "P", ContentType::Mod, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
  EXPECT_NE(r.error().display().find("missing field `"), std::string::npos) << r.error().display();
}

// ---- CurseForge -------------------------------------------------------------

// Serves the JEI project and one page of files for every files request.
struct CurseForgeFiles : test::PlatformStandIn {
  // The reply ignores index and pageSize. That is enough for lists of fewer than 50 files, because
  // a short page ends the reading.
  explicit CurseForgeFiles(const nlohmann::json& files) {
    on("/cf/mods/238222", fixture("curseforge/mod_238222_jei.json"));
    on("/cf/mods/238222/files", test::cf_files_reply(files));
  }
};

// File 2 has no loader tag, file 6 has two loaders and no game version, and file 5 has the extra
// tag "Client". By date the order is 5, 2, then 3, 4 and 6 with equal dates, then 1, so every
// expected list below is a selection from 5, 2, 3, 4, 6, 1.
const nlohmann::json kMixedFiles = nlohmann::json::array({
    test::cf_file(1, "2024-03-01T00:00:00Z", {"1.20.1", "NeoForge"}),
    test::cf_file(2, "2024-05-01T00:00:00Z", {"1.20.1"}),
    test::cf_file(3, "2024-04-01T00:00:00Z", {"1.20.1", "Fabric"}),
    test::cf_file(4, "2024-04-01T00:00:00Z", {"1.20.1", "Quilt"}),
    test::cf_file(5, "2024-06-01T00:00:00Z", {"1.20.1", "Forge", "Client"}),
    test::cf_file(6, "2024-04-01T00:00:00Z", {"Fabric", "Forge"}),
});

TEST(CurseForgeVersionList, QueryAndLoaderFilterByProjectType) {
  CurseForgeFiles world(kMixedFiles);
  // A single accepted loader is sent as modLoaderType. Where two are accepted, as for Quilt mods
  // or NeoForge on 1.20.1, the parameter is left out and the tags are filtered after the reply.
  // Files without a loader tag pass every loader, which is why 2 is in each list.
  struct Case {
    ContentType type;
    catalogue_model::VersionFilter f;
    std::string query;
    std::vector<std::string> ids;  // newest first, equal dates in reply order
  } cases[] = {
      {ContentType::Mod, filter("1.20.1", Loader::Fabric), "pageSize=50&index=0&gameVersion=1.20.1&modLoaderType=4", {"2", "3", "6"}},
      {ContentType::Mod, filter(std::nullopt, Loader::Quilt), "pageSize=50&index=0", {"2", "3", "4", "6"}},
      {ContentType::Mod, filter("1.20.1", Loader::NeoForge), "pageSize=50&index=0&gameVersion=1.20.1", {"5", "2", "6", "1"}},
      {ContentType::Mod, filter("1.20.2", Loader::NeoForge), "pageSize=50&index=0&gameVersion=1.20.2&modLoaderType=6", {"2", "1"}},
      {ContentType::Mod, filter("", Loader::Forge), "pageSize=50&index=0&modLoaderType=1", {"5", "2", "6"}},
      {ContentType::Mod, filter(std::nullopt, Loader::Vanilla), "pageSize=50&index=0", {"2"}},
      {ContentType::Modpack, filter(std::nullopt, Loader::Quilt), "pageSize=50&index=0&modLoaderType=5", {"2", "4"}},
      {ContentType::Modpack, filter(std::nullopt, Loader::Vanilla), "pageSize=50&index=0", {"5", "2", "3", "4", "6", "1"}},
      {ContentType::ResourcePack, filter("1.20.1", Loader::Fabric), "pageSize=50&index=0&gameVersion=1.20.1",
       {"5", "2", "3", "4", "6", "1"}},
  };
  for (const auto& c : cases) {
    world.forget_requests();
    auto r = list_project_versions(*world.state, Platform::CurseForge, "238222", c.type, c.f);
    ASSERT_TRUE(r) << r.error().display();
    // The row for 1.20.2 still expects files tagged 1.20.1: the game version is left to the
    // server, and the server here does not filter. For a Vanilla mod just the untagged file 2
    // remains, while modpacks with Vanilla and resource packs keep all six.
    EXPECT_EQ(ids(*r), c.ids) << c.query;
    auto seen = world.requests();
    ASSERT_FALSE(seen.empty());
    // The last request is read because the first row also asks for the project, whose answer is
    // cached for the rows after it. A fixed position would not fit both.
    EXPECT_EQ(seen.back(), "/cf/mods/238222/files?" + c.query);
  }
}

// The project summary comes before the files and is kept, while the file list is asked for anew
// each time.
TEST(CurseForgeVersionList, SummaryFirstThenCachedAndKeyOnEveryRequest) {
  CurseForgeFiles world(nlohmann::json::array({test::cf_file(9, "2024-01-01T00:00:00Z", {"1.20.1"})}));
  // The plus sign and the leading zero are dropped when the id is read as a number. The second
  // call with "238222" therefore finds the same cached summary, and the versions carry the plain
  // form.
  auto first = list_project_versions(*world.state, Platform::CurseForge, "+0238222", ContentType::Mod, {});
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().project_id, "238222");
  ASSERT_TRUE(list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, {}));
  EXPECT_EQ(world.requests(), (std::vector<std::string>{"/cf/mods/238222", "/cf/mods/238222/files?pageSize=50&index=0",
                                                        "/cf/mods/238222/files?pageSize=50&index=0"}));
  // The key is needed on the project request as well as on the file requests.
  for (const auto& k : world.keys()) EXPECT_EQ(k, test::kStandInKey);
}

// A file without an address cannot be downloaded directly, so it gets a link for the browser
// instead, made from the project's page and the file id. This is one use of the summary that is
// fetched first.
TEST(CurseForgeVersionList, FilesWithoutAddressPointToTheProjectPage) {
  auto file = test::cf_file(4434385, "2023-03-12T20:32:39.963Z", {"1.18.2", "Forge"});
  // The field is removed altogether, which must be read as no address and not as a broken file.
  file.erase("downloadUrl");
  CurseForgeFiles world(nlohmann::json::array({file}));
  auto r = list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, {});
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 1u);
  ASSERT_TRUE(r->front().file);
  EXPECT_FALSE(r->front().file->url);
  EXPECT_EQ(r->front().file->external_url, "https://www.curseforge.com/minecraft/mc-mods/jei/download/4434385");
}

TEST(CurseForgeVersionList, IdsAreDecimalNumbersOrRefusedUnsent) {
  CurseForgeFiles world(nlohmann::json::array());
  // A leading plus is accepted, but a minus, a space or any other character is not. The long
  // number is 2^64, one more than an unsigned 64-bit value can hold. The other rows would change
  // the path or the query if they were pasted in unread.
  for (std::string bad : {"abc", "", "-1", " 1", "18446744073709551616", "1/../2", "1?x=2", "%31"}) {
    auto r = list_project_versions(*world.state, Platform::CurseForge, bad, ContentType::Mod, {});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), core::ErrorKind::NotFound);
    // The text repeats the id exactly as it was passed, with its leading space or as an empty end.
    EXPECT_EQ(r.error().display(), "Ungültige CurseForge-ID: " + bad);
  }
  // The ids are checked before the project summary is asked for, so even that request is missing.
  EXPECT_TRUE(world.requests().empty());
}

TEST(CurseForgeVersionList, FailuresBeforeTheFileList) {
  {
    test::PlatformStandIn world;  // the project does not exist
    auto r = list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "CurseForge-Projekt nicht gefunden.");
    // The reading stops at the project: the file list is not asked for after its 404.
    EXPECT_EQ(world.requests(), std::vector<std::string>{"/cf/mods/238222"});
  }
  {
    CurseForgeFiles world(nlohmann::json::array());
    // The key is checked ahead of the summary request too, which is why the list of requests is
    // empty in this block although both answers are registered.
    world.state->config.curseforge_api_key.reset();
    auto r = list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Config);
    EXPECT_EQ(r.error().display().rfind("Kein CurseForge-API-Key konfiguriert.", 0), 0u);
    EXPECT_TRUE(world.requests().empty());
  }
}

// The key goes to the CurseForge host only: a redirect elsewhere ends the
// request before the other host is asked, and no error text holds the key.
TEST(CurseForgeVersionList, KeyNeverFollowsARedirectElsewhere) {
  test::MockServer elsewhere;
  // The handler runs on the server's own thread while the test reads the counter, hence the
  // atomic.
  std::atomic<int> hits{0};
  // The other host would answer with a readable file list. If the redirect were followed, the call
  // would succeed, and the test would notice.
  elsewhere.http().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(test::cf_files_reply(kMixedFiles), "application/json");
  });
  elsewhere.start();
  test::PlatformStandIn world;
  world.on("/cf/mods/238222", fixture("curseforge/mod_238222_jei.json"));
  world.route([&](const httplib::Request& req) -> std::optional<test::StandInReply> {
    // The prefix covers the file list and the single file alike, since both calls below ask under
    // it. For any other path the empty value hands the request on to the registered answers, so
    // the project itself is still found.
    if (req.path.rfind("/cf/mods/238222/files", 0) != 0) return std::nullopt;
    return test::StandInReply{302, "", elsewhere.base() + "/stolen"};
  });
  auto list = list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, {});
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind(), core::ErrorKind::Http);
  EXPECT_EQ(list.error().display().find(test::kStandInKey), std::string::npos);
  // A single file is fetched by another function than the list and needs its own check that the
  // redirect ends there.
  auto one = fetch_project_version(*world.state, Platform::CurseForge, "238222", "5");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().kind(), core::ErrorKind::Http);
  EXPECT_EQ(one.error().display().find(test::kStandInKey), std::string::npos);
  // Looking at the errors alone would not be enough: a request could have reached the other host
  // and failed afterwards.
  EXPECT_EQ(hits.load(), 0);
}

// Files of mod 238222 numbered 1..total, newest first; `matching` ids carry
// the Fabric tag, all others only Forge. Pages are cut by pageSize/index.
struct PagedCurseForge : test::PlatformStandIn {
  // The tag is the only difference between the files. A filter for Fabric or Quilt thus selects
  // exactly the ids passed in, and the test decides on which page they lie.
  PagedCurseForge(uint64_t total, std::vector<uint64_t> matching) {
    on("/cf/mods/238222", fixture("curseforge/mod_238222_jei.json"));
    route([total, matching](const httplib::Request& req) -> std::optional<test::StandInReply> {
      if (req.path != "/cf/mods/238222/files") return std::nullopt;
      // stoull throws when the parameter is missing, so each request for files has to carry both
      // index and pageSize.
      const uint64_t index = std::stoull(req.get_param_value("index"));
      const uint64_t size = std::stoull(req.get_param_value("pageSize"));
      auto files = nlohmann::json::array();
      // Ids start at 1 while the index starts at 0. With 70 files, index 50 and size 50, the page
      // holds 51 to 70, and an index at or past the total gives an empty page.
      for (uint64_t id = index + 1; id <= std::min(total, index + size); ++id) {
        bool fabric = std::find(matching.begin(), matching.end(), id) != matching.end();
        // All dates are equal, so sorting by date leaves the files in the order of their ids.
        files.push_back(test::cf_file(id, "2024-01-01T00:00:00Z", {"1.20.1", fabric ? "Fabric" : "Forge"}));
      }
      return test::StandInReply{200, test::cf_files_reply(files)};
    });
  }
  // Lists the start positions asked for, in order. The project request has no index and is
  // skipped, which leaves the pages alone to compare.
  std::vector<std::string> indexes() {
    std::vector<std::string> out;
    static const std::regex index_re("index=(\\d+)");
    for (const auto& t : requests()) {
      std::smatch m;
      if (std::regex_search(t, m, index_re)) out.push_back(m[1]);
    }
    return out;
  }
};

// A picker stays empty only when no matching file exists in the pages read:
// the first page alone may hold none of them.
TEST(CurseForgeVersionList, ReadsFurtherPagesUntilTheFilterMatches) {
  const auto mod = filter(std::nullopt, Loader::Quilt);  // quilt + fabric: no server-side loader filter
  {
    // Files 120 and 130 both lie on the third page, 101 to 150. The reading ends there, although
    // 300 files would fill six pages.
    PagedCurseForge world(300, {120, 130});
    auto r = list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, mod);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(ids(*r), (std::vector<std::string>{"120", "130"}));
    EXPECT_EQ(world.indexes(), (std::vector<std::string>{"0", "50", "100"}));
  }
  {
    // The limit keeps a filter that nothing matches from reading a large project to its end: 10
    // pages of 50 files, the last one from index 450.
    PagedCurseForge world(2000, {});  // nothing matches: ten pages at most
    auto r = list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, mod);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(world.indexes(), (std::vector<std::string>{"0", "50", "100", "150", "200", "250", "300", "350", "400", "450"}));
  }
  {
    // The second page has 20 files where 50 were asked for. That alone marks the end, and no third
    // request is made to find an empty page.
    PagedCurseForge world(70, {});  // a short page is the last one
    ASSERT_TRUE(list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, mod));
    EXPECT_EQ(world.indexes(), (std::vector<std::string>{"0", "50"}));
  }
  {
    PagedCurseForge world(500, {3});  // a match on the first page: one request, as without filter
    auto r = list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, mod);
    ASSERT_TRUE(r);
    EXPECT_EQ(ids(*r), std::vector<std::string>{"3"});
    EXPECT_EQ(world.indexes(), std::vector<std::string>{"0"});
    world.forget_requests();
    // Without a filter every file counts as a match, so the first page is the whole answer even
    // though 500 files exist.
    r = list_project_versions(*world.state, Platform::CurseForge, "238222", ContentType::Mod, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 50u);
    EXPECT_EQ(world.indexes(), std::vector<std::string>{"0"});
  }
}

// The field data must be there exactly once and hold a list of complete files. The pagination
// beside it may have any content, and an empty list is a valid answer of 0 files.
TEST(CurseForgeFilesRequest, ReadsTheDataListOnly) {
  test::PlatformStandIn world;
  // The request is built once and sent for every body, as the address stays the same and only the
  // answer behind it changes.
  const auto req = net::Request::get(world.base() + "/cf/files");
  struct Case {
    std::string body;
    std::optional<size_t> count;  // none: unreadable
  } cases[] = {
      {test::cf_files_reply(kMixedFiles), 6},
      {R"({"data":[],"pagination":{"index":0}})", 0},
      {R"({"pagination":{}})", std::nullopt},
      {R"({"data":[],"data":[]})", std::nullopt},
      {R"({"data":null})", std::nullopt},
      {R"({"data":[{"id":1}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    world.on("/cf/files", c.body);
    auto r = send_curseforge_files_request(*world.state->http, req, "CurseForge-Dateien");
    // Turns the result into an optional count, so that readable and unreadable bodies go through
    // one comparison.
    EXPECT_EQ(r ? std::optional(r->size()) : std::nullopt, c.count) << c.body;
    // An unreadable body counts as a network error, the same kind that a broken Modrinth list
    // gives.
    if (!r) {
      EXPECT_EQ(r.error().kind(), core::ErrorKind::Http) << c.body;
    }
  }
  world.on("/cf/files", "{}", 404);
  // The label passed in is what the error text starts with. Callers choose it to tell their
  // requests apart.
  auto missing = send_curseforge_files_request(*world.state->http, req, "CurseForge-Dateien");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "CurseForge-Dateien nicht gefunden.");
}

// ---- Hangar -----------------------------------------------------------------

// `total` versions named v1..vN; `matching` ones list 1.20.1, the others 1.19.4.
struct PagedHangar : test::PlatformStandIn {
  // The game version is the sole difference between the versions, so `matching` decides on which
  // page a search by version finds something.
  PagedHangar(uint64_t total, std::vector<uint64_t> matching) {
    route([total, matching](const httplib::Request& req) -> std::optional<test::StandInReply> {
      if (req.path != "/hg/projects/MyPlugin/versions") return std::nullopt;
      const uint64_t offset = std::stoull(req.get_param_value("offset"));
      const uint64_t limit = std::stoull(req.get_param_value("limit"));
      auto versions = nlohmann::json::array();
      // Version numbers start at 1 and offsets at 0: with 60 versions, offset 50 and limit 25, the
      // page holds v51 to v60.
      for (uint64_t n = offset + 1; n <= std::min(total, offset + limit); ++n) {
        bool match = std::find(matching.begin(), matching.end(), n) != matching.end();
        versions.push_back(test::hangar_version("v" + std::to_string(n), {match ? "1.20.1" : "1.19.4"}));
      }
      // Each page repeats the total, which is how the reader knows when it has seen everything.
      return test::StandInReply{200, test::hangar_page(total, versions)};
    });
  }
};

TEST(HangarVersionList, ExactGameVersionAcrossPages) {
  {
    // v3 is on the first page, so the reading ends there, and v30 and v31 are missing from the
    // result although they match. The type Mod and the loader Fabric change nothing, and the
    // versions are listed for "paper".
    PagedHangar world(60, {3, 30, 31});
    auto r = list_project_versions(*world.state, Platform::Hangar, "MyPlugin", ContentType::Mod, filter("1.20.1", Loader::Fabric));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(ids(*r), std::vector<std::string>{"v3"});
    EXPECT_EQ(r->front().project_id, "MyPlugin");
    EXPECT_EQ(r->front().loaders, std::vector<std::string>{"paper"});
    EXPECT_EQ(world.requests(), std::vector<std::string>{"/hg/projects/MyPlugin/versions?limit=25&offset=0"});
  }
  {
    // The first page, v1 to v25, has no match, so the next one is read from offset 25 and yields
    // both.
    PagedHangar world(60, {30, 31});
    auto r = list_project_versions(*world.state, Platform::Hangar, "MyPlugin", ContentType::Plugin, filter("1.20.1", std::nullopt));
    ASSERT_TRUE(r);
    EXPECT_EQ(ids(*r), (std::vector<std::string>{"v30", "v31"}));
    EXPECT_EQ(world.requests().size(), 2u);
    EXPECT_EQ(world.requests().back(), "/hg/projects/MyPlugin/versions?limit=25&offset=25");
  }
  {
    PagedHangar world(60, {});  // the count ends the reading: three pages
    auto r = list_project_versions(*world.state, Platform::Hangar, "MyPlugin", ContentType::Plugin, filter("1.20", std::nullopt));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(world.requests().size(), 3u);
  }
  {
    PagedHangar world(100000, {});  // ten pages at most
    ASSERT_TRUE(list_project_versions(*world.state, Platform::Hangar, "MyPlugin", ContentType::Plugin, filter("1.20.1", std::nullopt)));
    // The limit of ten pages applies here as for CurseForge, with 25 versions each, so the last
    // offset is 225.
    EXPECT_EQ(world.requests().size(), 10u);
    EXPECT_EQ(world.requests().back(), "/hg/projects/MyPlugin/versions?limit=25&offset=225");
  }
  {
    PagedHangar world(60, {});  // without a game version the first page is the list
    auto r = list_project_versions(*world.state, Platform::Hangar, "MyPlugin", ContentType::Plugin, filter("", Loader::Forge));
    ASSERT_TRUE(r);
    // Neither the empty version nor the loader counts as a filter, so all 25 versions of the page
    // are returned, whatever game version they list.
    EXPECT_EQ(r->size(), 25u);
    EXPECT_EQ(r->front().id, "v1");
    EXPECT_EQ(world.requests().size(), 1u);
  }
}

TEST(HangarVersionList, SlugIsOneEncodedSegment) {
  test::PlatformStandIn world;
  // An empty page with a count of 0 is a valid end, so each accepted slug causes exactly one
  // request.
  world.route([](const httplib::Request&) { return test::StandInReply{200, test::hangar_page(0, nlohmann::json::array())}; });
  ASSERT_TRUE(list_project_versions(*world.state, Platform::Hangar, "../../users?q=1", ContentType::Plugin, {}));
  // The dots remain, but the encoded slashes keep them inside one segment, so the request stays
  // below the projects path.
  EXPECT_EQ(world.requests(), std::vector<std::string>{"/hg/projects/..%2F..%2Fusers%3Fq%3D1/versions?limit=25&offset=0"});
  auto r = list_project_versions(*world.state, Platform::Hangar, "..", ContentType::Plugin, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Hangar-Versionen nicht gefunden.");
  // Still the one request from before: the slug ".." was refused without sending anything.
  EXPECT_EQ(world.requests().size(), 1u);
}

// ---- single versions --------------------------------------------------------

TEST(ProjectVersion, ModrinthIgnoresTheProjectId) {
  test::PlatformStandIn world;
  // The single version is taken from the stored list, whose elements have the same form as a reply
  // for one version.
  auto one = nlohmann::json::parse(fixture("modrinth/project_entityculling_versions_loader-forge.json"))[0];
  // A version without a changelog field must still be readable and then has no changelog, as the
  // loop checks.
  one.erase("changelog");
  world.on("/mr/version/knltv3Vh", one.dump());
  // Modrinth's version ids need no project. Whatever is passed, even a path, stays out of the
  // request, and project_id is filled from the reply.
  for (std::string project : {"", "wrong", "../x"}) {
    auto v = fetch_project_version(*world.state, Platform::Modrinth, project, "knltv3Vh");
    ASSERT_TRUE(v) << v.error().display();
    EXPECT_EQ(v->project_id, "NNAgCjsB");
    EXPECT_FALSE(v->changelog);
  }
  // Three equal requests also show that single versions are not kept in a cache.
  EXPECT_EQ(world.requests(), std::vector<std::string>(3, "/mr/version/knltv3Vh"));
  // The version id is encoded as one segment like a project id. The path is unknown to the server,
  // so the result is its ordinary 404.
  auto odd = fetch_project_version(*world.state, Platform::Modrinth, "", "a/../b?c");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().display(), "Modrinth-Version nicht gefunden.");
  EXPECT_EQ(world.requests().back(), "/mr/version/a%2F..%2Fb%3Fc");
  world.forget_requests();
  // An empty version id would ask for the bare version path, so it is refused beforehand with that
  // same text.
  auto empty = fetch_project_version(*world.state, Platform::Modrinth, "x", "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "Modrinth-Version nicht gefunden.");
  EXPECT_TRUE(world.requests().empty());
}

TEST(ProjectVersion, CurseForgeRealFileWithCachedSummary) {
  test::PlatformStandIn world;
  world.on("/cf/mods/238222", fixture("curseforge/mod_238222_jei.json"));
  world.on("/cf/mods/238222/files/4434385", fixture("curseforge/mod_238222_file_4434385.json"));
  // Project 42 and file 7 reuse the stored bodies. They are there for the paths requested, not for
  // their content.
  world.on("/cf/mods/42", fixture("curseforge/mod_238222_jei.json"));
  world.on("/cf/mods/42/files/7", fixture("curseforge/mod_238222_file_4434385.json"));
  auto v = fetch_project_version(*world.state, Platform::CurseForge, "238222", "4434385");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(v->id, "4434385");
  EXPECT_EQ(v->version_type, "beta");
  // CurseForge mixes loaders and game versions in one list of tags. Here they come apart, with the
  // loader in lower case.
  EXPECT_EQ(v->loaders, std::vector<std::string>{"forge"});
  EXPECT_EQ(v->game_versions, std::vector<std::string>{"1.18.2"});
  // The file reply carries no changelog. The field stays empty, but the format is already set for
  // the text that content_changelog fetches separately.
  EXPECT_FALSE(v->changelog);
  EXPECT_EQ(v->changelog_format, catalogue_model::TextFormat::Html);
  ASSERT_TRUE(v->file);
  EXPECT_EQ(v->file->sha1, "8e5f67196cb3f51d878442a70039030998e514c5");
  // The second call asks for the file again and takes the summary from the cache, so the list
  // below has one more file request and no further project request.
  ASSERT_TRUE(fetch_project_version(*world.state, Platform::CurseForge, "238222", "4434385"));
  // Another project needs a summary of its own. The id "+042" is sent as 42, just as in the
  // version lists.
  ASSERT_TRUE(fetch_project_version(*world.state, Platform::CurseForge, "+042", "7"));
  EXPECT_EQ(world.requests(), (std::vector<std::string>{"/cf/mods/238222", "/cf/mods/238222/files/4434385",
                                                        "/cf/mods/238222/files/4434385", "/cf/mods/42", "/cf/mods/42/files/7"}));
  for (const auto& k : world.keys()) EXPECT_EQ(k, test::kStandInKey);
}

// Both ids are read before anything is sent, the project's first. In the row "-1" with "x" both
// are bad, and the error names "-1".
TEST(ProjectVersion, CurseForgeRefusalsBeforeTheFile) {
  test::PlatformStandIn world;
  struct Case {
    std::string project, version, named;
  } cases[] = {{" 1", "7", " 1"}, {"-1", "x", "-1"}, {"1a", "7", "1a"}, {"42", "7/../8", "7/../8"}, {"42", "", ""}};
  for (const auto& c : cases) {
    auto r = fetch_project_version(*world.state, Platform::CurseForge, c.project, c.version);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Ungültige CurseForge-ID: " + c.named);
  }
  EXPECT_TRUE(world.requests().empty());
  // Both ids are valid now, but the project is unknown. Its 404 ends the call, and file 7 is not
  // asked for.
  auto gone = fetch_project_version(*world.state, Platform::CurseForge, "42", "7");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "CurseForge-Projekt nicht gefunden.");
  EXPECT_EQ(world.requests(), std::vector<std::string>{"/cf/mods/42"});
}

TEST(ProjectVersion, HangarKeepsTheSlugAsPassed) {
  test::PlatformStandIn world;
  // The answer is registered under the decoded path with a plain space, while the recorded request
  // below shows the encoded form that was sent.
  world.on("/hg/projects/MyPlugin/versions/1.0 beta", test::hangar_version("1.0 beta", {"1.20.1"}).dump());
  auto v = fetch_project_version(*world.state, Platform::Hangar, "MyPlugin", "1.0 beta");
  ASSERT_TRUE(v) << v.error().display();
  // The slug comes from the argument, so it stays as the caller wrote it.
  EXPECT_EQ(v->project_id, "MyPlugin");
  EXPECT_EQ(v->id, "1.0 beta");
  EXPECT_FALSE(v->changelog);
  EXPECT_EQ(world.requests(), std::vector<std::string>{"/hg/projects/MyPlugin/versions/1.0%20beta"});
  // 401 is treated like 403, with the same hint about the key. The label is in the singular here,
  // "Hangar-Version", unlike the lists, so the text tells which kind of request failed.
  struct Case {
    int status;
    std::string text;
  } cases[] = {{401, "Hangar-Version: Zugriff verweigert (HTTP 401). Ist der API-Key gültig?"},
               {403, "Hangar-Version: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?"},
               {404, "Hangar-Version nicht gefunden."},
               {500, "Download fehlgeschlagen: Hangar-Version: HTTP 500"}};
  for (const auto& c : cases) {
    world.on("/hg/projects/MyPlugin/versions/1.0 beta", "{}", c.status);
    auto r = fetch_project_version(*world.state, Platform::Hangar, "MyPlugin", "1.0 beta");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.text);
  }
  world.forget_requests();
  // An empty name or a dot name is refused in either position, slug or version, because each fills
  // one segment of the path.
  for (const auto& [slug, name] : std::vector<std::pair<std::string, std::string>>{{"", "1"}, {"MyPlugin", ".."}, {".", "1"}}) {
    auto r = fetch_project_version(*world.state, Platform::Hangar, slug, name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Hangar-Version nicht gefunden.");
  }
  // All three were turned away before sending, although their text reads like the server's 404.
  EXPECT_TRUE(world.requests().empty());
}

}  // namespace
}  // namespace qt::catalogue
