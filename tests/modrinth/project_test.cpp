// Modrinth project pages against a loopback Modrinth: the recorded Fabric API
// project, the author from members or organization, gallery order, links,
// and the attacks on the request path and on the peer's addresses.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "modrinth/project.hpp"
#include "support/instances_support.hpp"
#include "support/platform_mock.hpp"

namespace qt::modrinth {
namespace {

using state::ContentType;

// A project reply shaped like Modrinth's, with the given keys replaced or added.
std::string project_reply(const nlohmann::json& extra = nlohmann::json::object()) {
  // The id differs from the slug, so the recorded paths tell which of the two a request was built
  // from.
  nlohmann::json p = {{"id", "AABBCCDD"}, {"slug", "foo"}, {"title", "Foo"}, {"description", "A foo."},
                      {"body", "# Foo"},   {"downloads", 12}, {"categories", {"utility", "library"}}};
  // Keys are replaced whole, nothing is merged inside a value, and a null in extra is stored as
  // JSON null instead of removing the key.
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p.dump();
}

class ModrinthProject : public test::PlatformStateTest {
 protected:
  // For calls that must succeed: a failure is recorded but not fatal, and the empty details
  // returned then let the test run on. Tests that expect an error call the fetch function
  // themselves.
  catalogue_model::ProjectDetails details(std::string_view id, ContentType type = ContentType::Mod) {
    auto r = fetch_modrinth_project_details(*state, id, type);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : catalogue_model::ProjectDetails{};
  }
  std::string members(std::vector<std::pair<std::string, std::string>> roles_users) {
    // Starting from an explicit array makes an empty list come out as [] and not as null. The
    // order of the pairs is kept, which matters because the first member can become the author.
    nlohmann::json a = nlohmann::json::array();
    for (auto& [role, user] : roles_users) a.push_back({{"role", role}, {"user", {{"username", user}, {"id", "x"}}}, {"team_id", "t"}});
    return a.dump();
  }
};

TEST_F(ModrinthProject, RecordedFabricApiBecomesItsPage) {
  mock.on("/modrinth/v2/project/fabric-api", test::read_file(test::fixtures_dir() / "modrinth/project_fabric-api.json"));
  // The owner stands second, so taking the first member would give player and fail the author
  // check.
  mock.on("/modrinth/v2/project/P7dR8mSH/members", members({{"Member", "player"}, {"Owner", "modmuss50"}}));
  auto d = details("fabric-api");
  EXPECT_EQ(d.id, "P7dR8mSH");
  EXPECT_EQ(d.slug, "fabric-api");
  EXPECT_EQ(d.title, "Fabric API");
  EXPECT_EQ(d.author, "modmuss50");
  EXPECT_EQ(d.icon_url, "https://cdn.modrinth.com/data/P7dR8mSH/icon.png");
  EXPECT_EQ(d.downloads, 68102105u);
  EXPECT_EQ(d.updated, "2025-08-08T13:30:53.673725Z");
  EXPECT_EQ(d.categories, std::vector<std::string>{"library"});
  EXPECT_EQ(d.url, "https://modrinth.com/mod/fabric-api");
  EXPECT_EQ(d.body_format, catalogue_model::TextFormat::Markdown);
  EXPECT_TRUE(d.body.starts_with("# Fabric API"));
  std::vector<std::string> names;
  // Name and address are joined so that one comparison covers labels, addresses and their order:
  // source, issues, wiki, Discord.
  for (auto& l : d.links) names.push_back(l.name + "=" + l.url);
  EXPECT_EQ(names, (std::vector<std::string>{"Quellcode=https://github.com/FabricMC/fabric",
                                             "Fehler melden=https://github.com/FabricMC/fabric/issues",
                                             "Wiki=https://fabricmc.net/wiki/", "Discord=https://discord.gg/v6v4pMv"}));
  // The slug asks for the project, the id from the reply for its members; no organization.
  EXPECT_EQ(mock.paths(), (std::vector<std::string>{"/modrinth/v2/project/fabric-api", "/modrinth/v2/project/P7dR8mSH/members"}));
}

TEST_F(ModrinthProject, AuthorIsTheOwnerInAnyCaseElseTheFirstMember) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> members;
    std::string author;
  };
  // The role must equal owner apart from case. A leading blank, Co-Owner and owners do not match,
  // so the third case falls back to its first member, a. With two owners the earlier one wins:
  // oWnEr gives b before Owner could give c.
  const Case cases[] = {
      {{{"Member", "a"}, {"OWNER", "b"}}, "b"},
      {{{"Maintainer", "a"}, {"Dev", "b"}}, "a"},
      {{{"Dev", "a"}, {" owner", "b"}, {"Co-Owner", "c"}, {"owners", "d"}}, "a"},
      {{{"dev", "a"}, {"oWnEr", "b"}, {"Owner", "c"}}, "b"},
  };
  for (const auto& c : cases) {
    // An organization is never asked for while members name somebody.
    mock.on("/modrinth/v2/project/foo", project_reply({{"organization", "ORG1"}}));
    // Registering a path again replaces its reply; the second case would otherwise still see the
    // first one's members and yield b.
    mock.on("/modrinth/v2/project/AABBCCDD/members", members(c.members));
    mock.on("/modrinth/v3/organization/ORG1", R"({"name":"Acme"})");
    EXPECT_EQ(details("foo").author, c.author);
  }
  for (const auto& p : mock.paths()) EXPECT_EQ(p.find("organization"), std::string::npos) << p;
}

TEST_F(ModrinthProject, WithoutMembersTheOrganizationNamesTheAuthor) {
  struct Case {
    std::string what;
    int members_status;
    std::string members_body;
    bool has_org;
    int org_status;
    std::string author;
    size_t requests;
  };
  // Three requests are project, members and organization; two mean that the project named no
  // organization to ask for. A members reply that fails, cannot be decoded or holds an entry
  // without user counts as no members. When the organization fails as well, the author is empty
  // but the call still succeeds.
  const Case cases[] = {
      {"members 404", 404, "", true, 200, "Acme", 3},
      {"members undecodable", 200, "[{", true, 200, "Acme", 3},
      {"member without user", 200, R"([{"role":"Owner"}])", true, 200, "Acme", 3},
      {"members 500", 500, "", true, 200, "Acme", 3},
      {"no members, no organization", 200, "[]", false, 200, "", 2},
      {"organization fails", 200, "[]", true, 500, "", 3},
      {"organization 404", 404, "", true, 404, "", 3},
  };
  for (const auto& c : cases) {
    // A mock per case starts with an empty record, so the request count belongs to this case
    // alone.
    test::PlatformMock m;
    point_at(m);
    m.on("/modrinth/v2/project/foo", c.has_org ? project_reply({{"organization", "ORG1"}}) : project_reply());
    m.on("/modrinth/v2/project/AABBCCDD/members", c.members_body, c.members_status);
    m.on("/modrinth/v3/organization/ORG1", R"({"name":"Acme"})", c.org_status);
    auto r = fetch_modrinth_project_details(*state, "foo", ContentType::Mod);
    ASSERT_TRUE(r) << c.what << ": " << r.error().display();
    EXPECT_EQ(r->author, c.author) << c.what;
    EXPECT_EQ(m.seen().size(), c.requests) << c.what;
  }
}

TEST_F(ModrinthProject, FieldsOfTheRecord) {
  // Gallery entries are sorted by ordering, a missing one counting as 0, and equal values keep the
  // order of the reply: 5, -1, 5 and none become m (-1), zero (0), x (5), y (5).
  mock.on("/modrinth/v2/project/foo",
          project_reply({{"gallery",
                          {{{"url", "https://img/x"}, {"title", "x"}, {"ordering", 5}},
                           {{"url", "https://img/m"}, {"title", nullptr}, {"ordering", -1}},
                           {{"url", "https://img/y"}, {"title", "y"}, {"ordering", 5}},
                           {{"url", "https://img/zero"}}}},
                         {"issues_url", ""},
                         {"wiki_url", nullptr},
                         {"source_url", "https://src"},
                         {"discord_url", " "},
                         {"icon_url", ""}}));
  mock.on("/modrinth/v2/project/AABBCCDD/members", "[]");
  // The reply carries no project type; the one passed in decides both the page address,
  // /datapack/foo, and the type in the record.
  auto d = details("foo", ContentType::DataPack);
  std::vector<std::string> gallery;
  for (auto& g : d.gallery) gallery.push_back(g.url + "|" + g.title.value_or("<none>"));
  EXPECT_EQ(gallery, (std::vector<std::string>{"https://img/m|<none>", "https://img/zero|<none>", "https://img/x|x", "https://img/y|y"}));
  ASSERT_EQ(d.links.size(), 1u);  // a blank-only Discord address is no web address
  EXPECT_EQ(d.links[0].name, "Quellcode");
  EXPECT_EQ(d.icon_url, std::nullopt);
  EXPECT_EQ(d.updated, std::nullopt);
  EXPECT_EQ(d.author, "");
  EXPECT_EQ(d.url, "https://modrinth.com/datapack/foo");
  EXPECT_EQ(d.project_type, ContentType::DataPack);
  EXPECT_EQ(d.description, "A foo.");
}

TEST_F(ModrinthProject, OnlyTheProjectRequestFailsTheCall) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // HTTP errors are given with their whole text, undecodable replies only with its beginning. The
  // last case repeats the key id: a plain nlohmann parse would keep the later value, so refusing
  // it takes a check of its own.
  const Case cases[] = {
      {404, "", "Modrinth-Projekt nicht gefunden."},
      {403, "", "Modrinth-Projekt: Zugriff verweigert (HTTP 403). Ist der API-Key gültig?"},
      {429, "", "Download fehlgeschlagen: Modrinth-Projekt: zu viele Anfragen – bitte kurz warten und erneut versuchen."},
      {500, "", "Download fehlgeschlagen: Modrinth-Projekt: HTTP 500"},
      {200, R"({"id":"A","slug":"foo"})", "Netzwerkfehler: "},
      {200, R"({"id":"A","slug":"foo","title":"T","body":null})", "Netzwerkfehler: "},
      {200, R"({"id":"A","slug":"foo","title":"T","downloads":-1})", "Netzwerkfehler: "},
      {200, R"({"id":"A","slug":"foo","title":"T","gallery":[{"title":"no url"}]})", "Netzwerkfehler: "},
      {200, R"({"id":"A","id":"B","slug":"foo","title":"T"})", "Netzwerkfehler: "},
  };
  for (const auto& c : cases) {
    test::PlatformMock m;
    point_at(m);
    m.on("/modrinth/v2/project/foo", c.body, c.status);
    auto r = fetch_modrinth_project_details(*state, "foo", ContentType::Mod);
    ASSERT_FALSE(r) << c.body;
    EXPECT_TRUE(r.error().display().starts_with(c.text)) << r.error().display();
    EXPECT_EQ(m.seen().size(), 1u) << "no members request after a failed project request";
  }
}

TEST_F(ModrinthProject, AnIdIsOnePathSegment) {
  // The mock matches paths after decoding, so they are registered in plain form, while the target
  // it records is still encoded as sent. The id in the reply needs the same care as the caller's,
  // as the members path is built from it.
  mock.on("/modrinth/v2/project/../x?y#z", project_reply({{"id", "a/b?c"}}));
  mock.on("/modrinth/v2/project/a/b?c/members", "[]");
  auto d = details("../x?y#z");
  EXPECT_EQ(d.title, "Foo");
  auto seen = mock.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/modrinth/v2/project/..%2Fx%3Fy%23z");
  EXPECT_EQ(seen[1].target, "/modrinth/v2/project/a%2Fb%3Fc/members");
  // Percent-encoding cannot help with these: an empty id leaves no segment, and dots are not
  // encoded, so . and .. would be resolved as path steps. They get the text of a 404 without a
  // request.
  for (const std::string id : {"", ".", ".."}) {
    auto r = fetch_modrinth_project_details(*state, id, ContentType::Mod);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Modrinth-Projekt nicht gefunden.");
  }
  EXPECT_EQ(mock.seen().size(), 2u) << "ids that cannot be one segment send nothing";
}

TEST_F(ModrinthProject, AnOrganizationIdIsOnePathSegment) {
  // Unencoded, the two .. steps would turn the address into /modrinth/v2/project/evil, another
  // endpoint than the one meant.
  mock.on("/modrinth/v2/project/foo", project_reply({{"organization", "../../v2/project/evil"}}));
  mock.on("/modrinth/v2/project/AABBCCDD/members", "[]");
  mock.on("/modrinth/v3/organization/../../v2/project/evil", R"({"name":"Acme"})");
  EXPECT_EQ(details("foo").author, "Acme");
  EXPECT_EQ(mock.seen().back().target, "/modrinth/v3/organization/..%2F..%2Fv2%2Fproject%2Fevil");
}

TEST_F(ModrinthProject, PeerAddressesPassOnlyWhenHttpOrHttps) {
  mock.on("/modrinth/v2/project/foo", project_reply({{"icon_url", "javascript:alert(1)"},
                                            {"source_url", "file:///etc/passwd"},
                                            {"issues_url", "HTTPS://issues.example"},
                                            {"wiki_url", "data:text/html,<script>x</script>"},
                                            {"discord_url", "http://discord.example"},
                                            {"gallery",
                                             {{{"url", "vbscript:x"}, {"ordering", 0}},
                                              {{"url", "https://img/ok"}, {"ordering", 1}},
                                              {{"url", "//img/relative"}, {"ordering", 2}}}}}));
  mock.on("/modrinth/v2/project/AABBCCDD/members", "[]");
  auto d = details("foo");
  EXPECT_EQ(d.icon_url, std::nullopt);
  std::vector<std::string> links;
  for (auto& l : d.links) links.push_back(l.name);
  EXPECT_EQ(links, (std::vector<std::string>{"Fehler melden", "Discord"}));
  ASSERT_EQ(d.gallery.size(), 1u);
  EXPECT_EQ(d.gallery[0].url, "https://img/ok");
}

}  // namespace
}  // namespace qt::modrinth
