// The game's server list: our NBT reader and writer, the address key, and the
// featured servers added once, read back with a parser written for this test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <variant>

#include "launch/nbt.hpp"
#include "launch/servers.hpp"
#include "launch/nbt_check.hpp"
#include "support/temp_home.hpp"

namespace qt::launch {
namespace {

using namespace test::nbt_check;

const std::filesystem::path kFixture = test::fixtures_dir() / "nbt/servers.dat";
const std::vector<state::FeaturedServer> kFeatured{{"Quarry Hub", "play.quarry.example"}};

// A fresh game folder for one test. The paths are built from the members above them, so the order
// of declaration matters. The list and the record do not exist at first; seed puts the fixture in
// place.
struct Game {
  test::TempHome home;
  std::filesystem::path dir = home.root() / "minecraft";
  std::filesystem::path dat = dir / "servers.dat";
  std::filesystem::path record = dir / ".quarrytide/featured-servers.json";
  Game() { std::filesystem::create_directories(dir); }
  void seed() { std::filesystem::copy_file(kFixture, dat); }
  core::Status add(const std::vector<state::FeaturedServer>& list = kFeatured) { return launch::add_featured_servers(dir, list); }
};

// Comparing whole bytes shows that reading loses nothing, neither the order of entries nor fields
// that the launcher has no use for.
TEST(NbtFormat, RealFileRoundTripsByteForByte) {
  auto bytes = test::read_file(kFixture);
  auto root = nbt::read(bytes);
  ASSERT_TRUE(root) << root.error();
  auto& top = std::get<nbt::Compound>(root->value.value);
  auto* servers = top.find("servers");
  ASSERT_TRUE(servers);
  auto& list = std::get<nbt::List>(servers->value);
  ASSERT_EQ(list.items.size(), 1u);
  auto& entry = std::get<nbt::Compound>(list.items[0].value);
  EXPECT_EQ(std::get<nbt::String>(entry.find("ip")->value).to_utf8(), "sv1.ensemplix.ru:25565");
  EXPECT_EQ(std::get<int8_t>(entry.find("hideAddress")->value), 1);
  EXPECT_EQ(nbt::write(*root), bytes);
}

TEST(NbtFormat, EveryTagTypeAndModifiedUtf8SurviveAWriteAndRead) {
  nbt::Compound c;
  c.set("b", nbt::Tag{int8_t{-3}});
  c.set("s", nbt::Tag{int16_t{-300}});
  c.set("i", nbt::Tag{int32_t{-70000}});
  c.set("l", nbt::Tag{int64_t{-5000000000}});
  c.set("f", nbt::Tag{nbt::FloatBits{0x7FC00001}});  // a NaN payload stays as it was
  c.set("d", nbt::Tag{nbt::DoubleBits{0x400921FB54442D18}});
  c.set("ba", nbt::Tag{std::vector<int8_t>{1, -1}});
  c.set("ia", nbt::Tag{std::vector<int32_t>{1, -1}});
  c.set("la", nbt::Tag{std::vector<int64_t>{1, -1}});
  c.set("empty", nbt::Tag{nbt::List{}});
  // The length is given because a plain C string would end at the first NUL. It counts the 26
  // bytes written here and the literal's own closing NUL, so the text holds two NULs.
  c.set("text", nbt::Tag{nbt::String::from_utf8(std::string("nul:\0 emoji:\xF0\x9F\x98\x80 umlaut:\xC3\xBC", 27))});
  nbt::Root root{{}, nbt::Tag{c}};
  auto bytes = nbt::write(root);
  ASSERT_TRUE(bytes);
  // Java's form: NUL as C0 80, the emoji as two three-byte surrogates.
  EXPECT_NE(bytes->find("\xC0\x80"), std::string::npos);
  // U+1F600 is the surrogate pair D83D DE00, and each half is encoded by itself: ED A0 BD and ED
  // B8 80.
  EXPECT_NE(bytes->find("\xED\xA0\xBD\xED\xB8\x80"), std::string::npos);
  auto back = nbt::read(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->value, root.value);
  EXPECT_EQ(std::get<nbt::String>(std::get<nbt::Compound>(back->value.value).find("text")->value).to_utf8(),
            std::string("nul:\0 emoji:\xF0\x9F\x98\x80 umlaut:\xC3\xBC", 27));
}

TEST(NbtFormat, TextThatIsNoUtf8BecomesReplacementCharacters) {
  // Each stray byte becomes one U+FFFD, in its three-byte form; nothing else changes.
  EXPECT_EQ(nbt::String::from_utf8("a\xFF" "b\x80").mutf8, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(nbt::String::from_utf8("\xFF").to_utf8(), "\xEF\xBF\xBD");
}

// Damage must come back as an error with a text, not as a crash or a huge allocation based on a
// claimed length. The nested lists are well formed apart from their depth, so their refusal shows
// that nesting is limited.
TEST(NbtFormat, DamagedInputIsRefusedWithADescription) {
  auto good = test::read_file(kFixture);
  std::string deep;
  // Each round adds a list header: item type 9, which is a list again, and a four-byte count of 1.
  for (int i = 0; i < 600; ++i) deep += std::string("\x09\x00\x00\x00\x01", 5);  // lists of one list ...
  deep += std::string("\x00\x00\x00\x00\x00", 5);                                  // ... down to an empty one
  const std::string cases[] = {
      "", "\x0d", "\x00", good.substr(0, good.size() - 1), good.substr(0, 20),
      std::string("\x0a\x00\x00\x09\x00\x01x\x01\x7f\xff\xff\xff", 12),  // list claiming 2^31 items
      std::string("\x0a\x00\x00\x09\x00\x01x\x01\xff\xff\xff\xff", 12),  // negative length
      std::string("\x0a\x00\x00\x0e\x00\x01x", 7),                        // unknown tag in a compound
      std::string("\x09\x00\x00", 3) + deep,
  };
  for (const auto& c : cases) {
    auto r = nbt::read(c);
    ASSERT_FALSE(r) << testing::PrintToString(c);
    EXPECT_FALSE(r.error().empty());
  }
  // A list whose items differ cannot be written.
  nbt::List mixed{nbt::TagType::Int, {nbt::Tag{int32_t{1}}, nbt::Tag{int8_t{1}}}};
  // NBT stores the item type once for the whole list. Here it says Int, so a reader would take
  // four bytes where the second item has one.
  EXPECT_FALSE(nbt::write(nbt::Root{{}, nbt::Tag{mixed}}));
}

// Outer white space goes first, including the wide U+3000, then the default port, even when
// repeated. "host :25565" keeps its inner blank because nothing is trimmed after the port is cut.
// Only ASCII letters are lowered, so the capital umlaut stays. Any other port remains part of the
// key.
TEST(ServerAddress, Key) {
  struct Case {
    const char* in;
    const char* key;
  } cases[] = {
      {"  Play.Example.ORG:25565 ", "play.example.org"}, {"play.example.org", "play.example.org"},
      {"host:25566", "host:25566"},                       {"host:25565:25565", "host"},
      {"host :25565", "host "},                           {"\xC3\x84rger.DE", "\xC3\x84rger.de"},
      {":25565", ""},                                     {"", ""},
      {"\xE3\x80\x80 \t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(launch::normalize_server_address(c.in), c.key) << c.in;

  std::vector<state::FeaturedServer> featured{{"A", "a.example"}, {"B", "b.example:25570"}};
  EXPECT_EQ(launch::featured_not_recorded(featured, {}).size(), 2u);
  // Recorded addresses are normalized before the comparison too, so other spelling, blanks or the
  // default port still match.
  auto left = launch::featured_not_recorded(featured, {" A.EXAMPLE:25565"});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "B");
  EXPECT_TRUE(launch::featured_not_recorded(featured, {"b.example:25570", "a.example"}).empty());
}

// The featured server goes on top and the player's entry stays behind it with its extra field.
// From then on the record decides, not the list, so a server that the player removed does not come
// back.
TEST(FeaturedServers, FirstStartOnTheRealListKeepsThePlayersEntries) {
  Game g;
  g.seed();
  ASSERT_TRUE(g.add());
  // Kept in a variable because servers_of returns a reference into it.
  auto root = parse_file(g.dat);
  const auto& servers = servers_of(root);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(text_of(servers[0], "name"), "Quarry Hub");
  EXPECT_EQ(text_of(servers[0], "ip"), "play.quarry.example");
  const auto& added = std::get<Obj>(servers[0].v);
  // The new entry has exactly three fields: name, ip and hidden, the last a byte tag with value 0.
  EXPECT_EQ(added.size(), 3u);
  EXPECT_EQ(added.at("hidden").type, 1);
  EXPECT_EQ(std::get<int64_t>(added.at("hidden").v), 0);
  EXPECT_EQ(text_of(servers[1], "ip"), "sv1.ensemplix.ru:25565");
  EXPECT_EQ(text_of(servers[1], "name"), "Ensemplix Sandbox");
  EXPECT_EQ(std::get<int64_t>(std::get<Obj>(servers[1].v).at("hideAddress").v), 1);
  EXPECT_EQ(test::read_file(g.record), R"(["play.quarry.example"])");
  // No temporary file is left beside it.
  for (const auto& e : std::filesystem::directory_iterator(g.dir))
    EXPECT_FALSE(e.path().filename().string().starts_with("servers.dat.tmp")) << e.path();

  // Second start: the record says it was offered; neither file is written again.
  struct stat before {}, after {};
  ::stat(g.dat.c_str(), &before);
  auto bytes = test::read_file(g.dat);
  std::filesystem::remove(g.dat);  // the player deleted the list meanwhile
  ASSERT_TRUE(g.add());
  // With everything recorded there is nothing to add, so the deleted list is not created again.
  EXPECT_FALSE(std::filesystem::exists(g.dat));
  // Puts the list back. This changes its time, so the file is examined afresh before the next
  // call.
  test::write_file(g.dat, bytes);
  ::stat(g.dat.c_str(), &before);
  ASSERT_TRUE(g.add());
  ::stat(g.dat.c_str(), &after);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  // The nanoseconds matter, as a rewrite within the same second would leave the seconds equal.
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(servers_of(parse_file(g.dat)).size(), 2u);
}

// All three spellings have the key play.quarry.example. With the record unreadable, the list
// itself has to reveal that the server is there.
TEST(FeaturedServers, ServerAlreadyListedIsRecordedNotAddedAgain) {
  for (const char* listed : {"PLAY.quarry.example", "play.quarry.example:25565", "  play.quarry.example "}) {
    Game g;
    std::vector<state::FeaturedServer> mine{{"My name", listed}};
    ASSERT_TRUE(g.add(mine));
    test::write_file(g.record, "not json");  // the record was lost
    ASSERT_TRUE(g.add());
    auto servers = servers_of(parse_file(g.dat));
    ASSERT_EQ(servers.size(), 1u) << listed;
    EXPECT_EQ(text_of(servers[0], "name"), "My name");
    // The broken record is replaced by a valid one, holding the key and not the spelling in the
    // list.
    EXPECT_EQ(test::read_file(g.record), R"(["play.quarry.example"])");
  }
  // Another port is another server.
  Game g;
  ASSERT_TRUE(g.add({{"Other", "play.quarry.example:25566"}}));
  // Without the record the server counts as not yet offered, so the list alone decides whether it
  // is added.
  std::filesystem::remove(g.record);
  ASSERT_TRUE(g.add());
  EXPECT_EQ(servers_of(parse_file(g.dat)).size(), 2u);
}

TEST(FeaturedServers, SeveralServersKeepTheirOrderOnTop) {
  Game g;
  g.seed();
  std::vector<state::FeaturedServer> two{{"One", "one.example"}, {"Two", "two.example"}};
  ASSERT_TRUE(g.add(two));
  // The list is copied here, since the parsed tree is gone once the statement ends. The new
  // servers stand above the old entry in the order given, not reversed by adding them to the top
  // one by one.
  auto servers = servers_of(parse_file(g.dat));
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(text_of(servers[0], "ip"), "one.example");
  EXPECT_EQ(text_of(servers[1], "ip"), "two.example");
  EXPECT_EQ(text_of(servers[2], "ip"), "sv1.ensemplix.ru:25565");
  auto record = nlohmann::json::parse(test::read_file(g.record));
  EXPECT_EQ(record.size(), 2u);
}

TEST(FeaturedServers, OddFilesAndRootShapes) {
  {  // 0 bytes: as if missing
    Game g;
    test::write_file(g.dat, "");
    ASSERT_TRUE(g.add());
    EXPECT_EQ(servers_of(parse_file(g.dat)).size(), 1u);
  }
  {  // no "servers" key, and a compound where the list belongs
    // In both shapes a new list takes the place of "servers", and the unrelated key next to it
    // must survive.
    for (bool as_compound : {false, true}) {
      Game g;
      nbt::Compound top;
      top.set("other", nbt::Tag{int32_t{5}});
      if (as_compound) top.set("servers", nbt::Tag{nbt::Compound{}});
      test::write_file(g.dat, *nbt::write(nbt::Root{{}, nbt::Tag{top}}));
      ASSERT_TRUE(g.add());
      auto root = parse_file(g.dat);
      EXPECT_EQ(std::get<int64_t>(root.at("other").v), 5);
      EXPECT_EQ(servers_of(root).size(), 1u);
    }
  }
  {  // the record tolerates white space, nothing else
    Game g;
    std::filesystem::create_directories(g.record.parent_path());
    test::write_file(g.record, " [ \"play.quarry.example\" ]\n");
    EXPECT_EQ(launch::read_featured_record(g.dir), std::vector<std::string>{"play.quarry.example"});
    ASSERT_TRUE(g.add());
    // The record already names the server, so no list is written, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(g.dat));
    test::write_file(g.record, "[\"play.quarry.example\"] x");
    EXPECT_TRUE(launch::read_featured_record(g.dir).empty());
    test::write_file(g.record, "[\"a\", 1]");
    // One entry that is not a string voids the whole record; "a" is not kept.
    EXPECT_TRUE(launch::read_featured_record(g.dir).empty());
  }
}

// A list that cannot be understood may still hold the player's servers, so it is reported and
// never overwritten. The cases are gzip data, a root that is a string instead of a compound, an
// unknown tag, a file cut off after 40 bytes, and a lone compound tag.
TEST(FeaturedServers, DamagedListsAreLeftAlone) {
  struct Case {
    std::string bytes;
    const char* text_start;
  } cases[] = {
      {std::string("\x1f\x8b\x08\x00\x00", 5), "servers.dat ist beschädigt: "},
      {std::string("\x08\x00\x00\x00\x01x", 6), "servers.dat ist beschädigt: "},
      {std::string("\x0f\x00", 2), "servers.dat ist beschädigt: "},
      {test::read_file(kFixture).substr(0, 40), "servers.dat ist beschädigt: "},
      {"\x0a", "servers.dat ist beschädigt: "},
  };
  for (const auto& c : cases) {
    Game g;
    test::write_file(g.dat, c.bytes);
    auto r = g.add();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Launch);
    EXPECT_TRUE(r.error().display().starts_with(c.text_start)) << r.error().display();
    EXPECT_EQ(test::read_file(g.dat), c.bytes);
    // Without a record the server is still offered once the list can be read again.
    EXPECT_FALSE(std::filesystem::exists(g.record));
  }
  // A list of strings under "servers" cannot take a server entry: refused by the writer, file unchanged.
  Game g;
  nbt::Compound top;
  // This file is valid NBT and reads without error; the failure arises when a compound is put
  // among strings. It must therefore be noticed before the old file is replaced.
  top.set("servers", nbt::Tag{nbt::List{nbt::TagType::String, {nbt::Tag{nbt::String::from_utf8("x")}}}});
  auto bytes = *nbt::write(nbt::Root{{}, nbt::Tag{top}});
  test::write_file(g.dat, bytes);
  auto r = g.add();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("servers.dat ist beschädigt: "));
  EXPECT_EQ(test::read_file(g.dat), bytes);
  // An unreadable file is not replaced by a fresh list.
  Game u;
  // A directory under the file's name exists but cannot be read as a file, which gives an Io error
  // instead of the Launch error for damaged content.
  std::filesystem::create_directories(u.dat);
  auto e = u.add();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind(), core::ErrorKind::Io);
}

TEST(FeaturedServers, TheDefaultBuildHasNone) {
  // The build setting is empty unless whoever builds sets a server.
  if (!state::featured_servers().empty()) GTEST_SKIP() << "this build has a featured server";
  Game g;
  g.seed();
  // Called without a list, so the build's own is used. With none set, neither the list nor the
  // record is touched.
  ASSERT_TRUE(launch::add_featured_servers(g.dir));
  EXPECT_EQ(test::read_file(g.dat), test::read_file(kFixture));
  EXPECT_FALSE(std::filesystem::exists(g.record));
}

}  // namespace
}  // namespace qt::launch
