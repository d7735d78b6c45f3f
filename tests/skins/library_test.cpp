// The skin library: the image checks, de-duplication by content, names,
// models, ordering, and the commands by name.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base64.hpp"
#include "core/hash.hpp"
#include "skins/library.hpp"
#include "state/skin_store.hpp"
#include "support/install_support.hpp"
#include "support/png_writer.hpp"
#include "support/skins_world.hpp"

namespace qt::skins {
namespace {

namespace fs = std::filesystem;

// Fixture whose tests work against a real data directory and database under a temporary home.
// GoogleTest builds a new object for each test, so rows and images from one test can't reach the
// next. Member order matters: the state is made from home, and the runner from the state, so they
// must be declared in this order.
class SkinLibrary : public ::testing::Test {
 protected:
  test::TempHome home;
  std::unique_ptr<state::AppState> state = test::make_state(home);
  test::CommandRunner run{*state};

  fs::path write_png(const std::string& name, const std::string& bytes) {
    // Source files go into "in", apart from the "skins" folder of the data directory, so they
    // don't add to image_count().
    fs::path p = home.root() / "in" / name;
    test::write_file(p, bytes);
    return p;
  }
  // Gives -1 when the query fails, so a broken read can't pass for an empty table in a comparison
  // with a real count.
  int64_t row_count() {
    auto db = state->db.lock();
    auto rows = state::list_skin_rows(*db);
    return rows ? static_cast<int64_t>(rows->size()) : -1;
  }
  // Counts the stored image files, not the rows. Tests compare both numbers to see that a refused
  // or repeated import leaves neither a stray file nor a stray row.
  size_t image_count() {
    size_t n = 0;
    // The folder may not exist before the first import, and directory_iterator throws on a missing
    // path; such a library counts as zero images.
    if (fs::exists(state->data_dir / "skins"))
      for ([[maybe_unused]] auto& e : fs::directory_iterator(state->data_dir / "skins")) ++n;
    return n;
  }
  // Writes both times straight into the row, since an import stamps the current time and a test of
  // the ordering needs fixed values. A nullopt for used means never used. The ASSERT macros leave
  // this helper, not the calling test.
  void set_times(const std::string& id, int64_t created, std::optional<int64_t> used) {
    auto db = state->db.lock();
    auto st = db->prepare("UPDATE skins SET created_at = ?1, last_used_at = ?2 WHERE id = ?3");
    ASSERT_TRUE(st);
    st->bind(1, created).bind(2, used).bind(3, id);
    ASSERT_TRUE(st->run());
  }
};

TEST_F(SkinLibrary, ImageChecksByHeadAndSize) {
  const std::string too_big_msg = "Die Skin-Datei ist zu groß.";
  const std::string not_png = "Das ist keine PNG-Datei.";
  // The PNG signature takes 8 bytes, the chunk length and type 4 each, width and height 4 each: 24
  // bytes up to the end of the height. At 23 bytes the last byte of the height is gone, so the
  // size can't be read.
  std::string short_with_signature = test::skin_png(64, 64).substr(0, 23);
  std::string no_ihdr = test::skin_png(64, 64);
  // Offset 12 follows the 8 signature bytes and the 4 length bytes, so this changes the type of
  // the first chunk and leaves the signature and the dimensions as they were.
  no_ihdr.replace(12, 4, "IHDX");
  // The cases also fix the order of the checks. Two million bytes of 'j' are over the limit but
  // answer "not a PNG", so the head is looked at first. A 32×32 image of 1048577 bytes answers
  // "too big", so the byte limit comes before the dimensions. The limit itself, 1048576 bytes, is
  // still accepted.
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // empty: accepted
  } cases[] = {
      {"64x64", test::skin_png(64, 64), ""},
      {"64x32", test::skin_png(64, 32), ""},
      {"32x64", test::skin_png(32, 64), "Ein Skin muss 64×64 (oder 64×32) Pixel groß sein, diese Datei ist 32×64."},
      {"65x64", test::skin_png(65, 64), "Ein Skin muss 64×64 (oder 64×32) Pixel groß sein, diese Datei ist 65×64."},
      {"exactly 1 MiB", test::skin_png(64, 64, 1048576), ""},
      {"one byte more", test::skin_png(64, 64, 1048577), too_big_msg},
      {"too big and wrong size", test::skin_png(32, 32, 1048577), too_big_msg},
      {"23 bytes with the signature", short_with_signature, not_png},
      {"no IHDR", no_ihdr, not_png},
      {"not a PNG, large", std::string(2'000'000, 'j'), not_png},
      {"empty", "", not_png},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Through the command, from a file: the large ones are judged by their head.
    auto p = write_png("case" + std::to_string(n++) + ".png", c.bytes);
    auto a = run("skins_add_file", {{"path", p.string()}, {"variant", "classic"}});
    if (c.error.empty()) {
      ASSERT_TRUE(a.ok) << a.json;
      auto j = a.value();
      // The hash covers the whole file as given, not the decoded pixels. The stored file is named
      // by that hash and holds the same bytes, so nothing is re-encoded on import.
      EXPECT_EQ(j["sha1"], core::sha1_hex(c.bytes));
      EXPECT_EQ(j["dataUrl"], "data:image/png;base64," + core::base64_encode(c.bytes));
      EXPECT_EQ(test::read_file(skin_file_path(state->data_dir, core::sha1_hex(c.bytes))), c.bytes);
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.error(), c.error);
      // The same answer from the bytes in memory.
      auto r = import_skin_png(*state, "x", SkinVariant::Classic, c.bytes);
      ASSERT_FALSE(r);
      EXPECT_EQ(core::error_into_string(r.error()), c.error);
    }
  }
  // Three cases are accepted, with three different contents. A higher count would mean that a
  // refused file had left a row or an image behind.
  EXPECT_EQ(row_count(), 3);
  EXPECT_EQ(image_count(), 3u);
}

// A skin's image data may inflate to what an image of its size needs and no
// more: one byte past it, or 64 MiB of it packed into a few KiB, and the file
// is no skin. The count follows the header's colour type, bit depth and
// interlacing, over any number of IDAT chunks.
TEST_F(SkinLibrary, ImageDataBeyondWhatTheImageNeedsIsRefused) {
  // Each PNG row starts with one filter byte, followed by the pixels. For RGBA at 8 bits that is
  // 64 * (1 + 256) = 16448 bytes.
  const size_t rgba8 = 64 * (1 + 64 * 4);
  // Three bytes a pixel and half the height: 32 * (1 + 192) = 6176 bytes.
  const size_t rgb8_half = 32 * (1 + 64 * 3);
  // One bit a pixel packs 64 pixels into 8 bytes: 32 * (1 + 8) = 288 bytes. A count in whole bytes
  // per pixel would allow far too much here.
  const size_t palette1_half = 32 * (1 + 64 / 8);
  // The seven passes of an interlaced 64×64 image of 8 bytes a pixel.
  const size_t rgba16_interlaced = 8 * 65 + 8 * 65 + 8 * 129 + 16 * 129 + 16 * 257 + 32 * 257 + 32 * 513;
  // The interlaced passes add up to 32888 bytes. The same image without interlacing needs 64 * (1
  // + 512) = 32832. The 56 bytes between them are the filter bytes of the extra rows (120 in seven
  // passes instead of 64), so a check that ignored interlacing would refuse a valid image.
  struct Case {
    const char* what;
    uint32_t height;
    uint8_t depth, colour, interlace;
    size_t raw;
    size_t chunks;
    bool accepted;
  } cases[] = {
      {"RGBA, as much as it needs", 64, 8, 6, 0, rgba8, 1, true},
      {"RGBA, one byte more", 64, 8, 6, 0, rgba8 + 1, 1, false},
      {"RGBA, 64 MiB", 64, 8, 6, 0, size_t{64} << 20, 1, false},
      {"RGB 64x32 in five chunks", 32, 8, 2, 0, rgb8_half, 5, true},
      {"RGB 64x32 in five chunks, one byte more", 32, 8, 2, 0, rgb8_half + 1, 5, false},
      {"one-bit palette 64x32", 32, 1, 3, 0, palette1_half, 1, true},
      {"one-bit palette 64x32, one byte more", 32, 1, 3, 0, palette1_half + 1, 1, false},
      {"16-bit RGBA interlaced", 64, 16, 6, 1, rgba16_interlaced, 1, true},
      {"16-bit RGBA interlaced, one byte more", 64, 16, 6, 1, rgba16_interlaced + 1, 1, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The raw data is one repeated byte, here the case number. It deflates very well, and it
    // differs from case to case, so no accepted image is taken for a duplicate of an earlier one.
    const std::string png = test::png_with_image_data(64, c.height, c.depth, c.colour, c.interlace,
                                                      std::string(c.raw, static_cast<char>(n)), c.chunks);
    // Even the 64 MiB case has to fit the file limit once packed. Otherwise the byte limit would
    // refuse it and the inflated amount would go untested.
    ASSERT_LE(png.size(), kMaxSkinBytes);
    auto from_file = run("skins_add_file", {{"path", write_png("data" + std::to_string(n++) + ".png", png).string()}, {"variant", "classic"}});
    // The same bytes again, past the file reading. For an accepted image this second import finds
    // the entry the command has just made.
    auto from_memory = import_skin_png(*state, "x", SkinVariant::Classic, png);
    if (c.accepted) {
      ASSERT_TRUE(from_file.ok) << from_file.json;
      ASSERT_TRUE(from_memory) << from_memory.error().display();
      EXPECT_EQ(from_memory->sha1, core::sha1_hex(png));
    } else {
      EXPECT_EQ(from_file.error(), "Das ist keine PNG-Datei.");
      ASSERT_FALSE(from_memory);
      EXPECT_EQ(core::error_into_string(from_memory.error()), "Das ist keine PNG-Datei.");
    }
  }
  // Four cases are accepted and each went in twice, so four rows and four images also show that
  // the second import added nothing.
  EXPECT_EQ(row_count(), 4);
  EXPECT_EQ(image_count(), 4u);
}

// The image alone decides what counts as the same skin. The name and model of the second import
// are dropped, and the caller gets the existing entry as a success, not an error.
TEST_F(SkinLibrary, SameImageTwiceKeepsTheFirstEntry) {
  auto png = test::skin_png(64, 64);
  auto first = import_skin_png(*state, "Erster", SkinVariant::Slim, png);
  ASSERT_TRUE(first) << first.error().display();
  auto second = import_skin_png(*state, "Zweiter", SkinVariant::Classic, png);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->to_json_string(), first->to_json_string());
  EXPECT_EQ(second->name, "Erster");
  EXPECT_EQ(second->variant, SkinVariant::Slim);
  EXPECT_EQ(row_count(), 1);
  EXPECT_EQ(image_count(), 1u);
}

TEST_F(SkinLibrary, ReAddingAnImageWhoseFileWentWritesItAgain) {
  auto png = test::skin_png(64, 64);
  auto first = import_skin_png(*state, "Alt", SkinVariant::Classic, png);
  ASSERT_TRUE(first);
  // Takes away the file and leaves the row, as when someone clears the folder by hand.
  fs::remove(first->image_path);
  // The entry is hidden while its image is gone …
  EXPECT_EQ(run("skins_list").json, "[]");
  // … and whole again once the same image is added.
  auto again = import_skin_png(*state, "Neu", SkinVariant::Slim, png);
  ASSERT_TRUE(again) << again.error().display();
  // The old row is reused: id and name stay, and "Neu" is ignored. The image is written back to
  // the path the first entry already reported.
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->name, "Alt");
  EXPECT_EQ(test::read_file(first->image_path), png);
  EXPECT_EQ(row_count(), 1);
}

// Commands that need the image must say that it is missing, which is a different answer from an
// unknown id. Deleting needs no image and has to work, or the hidden row could not be removed by
// command.
TEST_F(SkinLibrary, RowWithoutItsImage) {
  auto s = import_skin_png(*state, "Weg", SkinVariant::Classic, test::skin_png(64, 64));
  ASSERT_TRUE(s);
  fs::remove(s->image_path);
  for (auto [cmd, args] : std::vector<std::pair<std::string, nlohmann::json>>{
           {"skins_update", {{"id", s->id}, {"name", "x"}, {"variant", "slim"}}},
           {"skins_export", {{"id", s->id}, {"dest", (home.root() / "out.png").string()}}}}) {
    auto a = run(cmd, args);
    EXPECT_FALSE(a.ok) << cmd;
    EXPECT_EQ(a.error(), "Die Skin-Datei fehlt.") << cmd;
  }
  // The failed export must not leave an empty or partial file at the destination.
  EXPECT_FALSE(fs::exists(home.root() / "out.png"));
  // Such a row can still be deleted.
  auto d = run("skins_delete", {{"id", s->id}});
  EXPECT_TRUE(d.ok) << d.json;
  EXPECT_EQ(d.json, "null");
  EXPECT_EQ(row_count(), 0);
  // The row is gone now, so a second delete reports an unknown skin instead of succeeding quietly.
  EXPECT_EQ(run("skins_delete", {{"id", s->id}}).error(), "Skin nicht gefunden.");
}

TEST_F(SkinLibrary, SharedImageStaysUntilTheLastEntryGoes) {
  auto png = test::skin_png(64, 64);
  auto a = import_skin_png(*state, "A", SkinVariant::Classic, png);
  ASSERT_TRUE(a);
  // A second row naming the same image, as two imports at the same moment leave it.
  {
    auto db = state->db.lock();
    // Inserted directly, because an import of the same bytes would return the first entry and make
    // no second row.
    ASSERT_TRUE(state::insert_skin_row(*db, {"b0000000000000000000000000000000", "B", "classic", a->sha1, 1, std::nullopt}));
  }
  ASSERT_TRUE(delete_skin(*state, a->id));
  // Row B still names this image, so deleting A may remove just the row. The delete of the last
  // row using the hash takes the file with it.
  EXPECT_TRUE(fs::exists(a->image_path));
  ASSERT_TRUE(delete_skin(*state, "b0000000000000000000000000000000"));
  EXPECT_FALSE(fs::exists(a->image_path));
}

TEST_F(SkinLibrary, NamesAndModels) {
  // A given name is trimmed first and then cut to 48 characters. 47 letters, a space and two
  // umlauts therefore keep the space as the 48th character, as nothing trims again after the cut.
  // A name that is blank becomes "Skin" and doesn't fall back to the file name; a null name takes
  // the file name without its last extension.
  struct Case {
    nlohmann::json name;  // null: from the file name
    std::string file;
    std::string stored;
  } cases[] = {
      {"   ", "a.png", "Skin"},
      {std::string(60, 'q'), "b.png", std::string(48, 'q')},
      {"  Mitte  ", "c.png", "Mitte"},
      {"", "d.png", "Skin"},
      {std::string(47, 'a') + " \u00e4\u00f6", "e.png", std::string(47, 'a') + " "},
      {nullptr, "my.skin.png", "my.skin"},
      {nullptr, ".png", ".png"},
      {nullptr, "ohne", "ohne"},
  };
  char seed = 'a';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The seed gives each case its own image. With equal bytes the import would return the first
    // entry, and its name would fail the later cases.
    auto p = write_png(c.file, test::skin_png(64, 64, 100, seed++));
    nlohmann::json args = {{"path", p.string()}, {"variant", "slim"}};
    // A null case leaves the argument out altogether. The explicit null is passed further down and
    // is accepted too.
    if (!c.name.is_null()) args["name"] = c.name;
    auto a = run("skins_add_file", args);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.value()["name"], c.stored);
    EXPECT_EQ(a.value()["variant"], "slim");
  }
  // The model argument is exact; the stored text is read leniently.
  auto p = write_png("z.png", test::skin_png(64, 32));
  // rfind with position 0 tests for a prefix, so the rest of the message stays free to change.
  EXPECT_EQ(run("skins_add_file", {{"path", p.string()}, {"variant", "SLIM"}}).error().rfind("invalid args `variant`", 0), 0u);
  // The model may also come as an object whose single key is its name, with null as the value.
  auto s = run("skins_add_file", {{"path", p.string()}, {"name", nullptr}, {"variant", {{"slim", nullptr}}}});
  ASSERT_TRUE(s.ok) << s.json;
  std::string id = s.value()["id"];
  // Upper and lower case don't matter when the stored text is read, but blanks do: "slim " is no
  // match. Text that isn't recognised reads as classic instead of making the skin unloadable.
  for (auto [stored, read] : std::vector<std::pair<std::string, std::string>>{
           {"SLIM", "slim"}, {"Slim", "slim"}, {"slim ", "classic"}, {"", "classic"}, {"classic", "classic"}}) {
    {
      // The inner block gives the database back before load_skin() asks the state for it.
      auto db = state->db.lock();
      auto st = db->prepare("UPDATE skins SET variant = ?1 WHERE id = ?2");
      ASSERT_TRUE(st);
      st->bind(1, stored).bind(2, id);
      ASSERT_TRUE(st->run());
    }
    auto l = load_skin(*state, id);
    ASSERT_TRUE(l);
    EXPECT_EQ(variant_name(l->variant), read) << "'" << stored << "'";
  }
}

TEST_F(SkinLibrary, UpdateListOrderAndExport) {
  EXPECT_EQ(run("skins_list").json, "[]");
  auto a = import_skin_png(*state, "Heute neu", SkinVariant::Classic, test::skin_png(64, 64, 100, 'a'));
  auto b = import_skin_png(*state, "Gestern benutzt", SkinVariant::Classic, test::skin_png(64, 64, 100, 'b'));
  auto c = import_skin_png(*state, "Heute benutzt", SkinVariant::Classic, test::skin_png(64, 64, 100, 'c'));
  auto d = import_skin_png(*state, "Gestern neu", SkinVariant::Classic, test::skin_png(64, 64, 100, 'd'));
  ASSERT_TRUE(a && b && c && d);
  // Sorting goes by the last use, or by the creation time where there was none, newest first. That
  // gives today + 5, today, yesterday + 5 and yesterday. Creation time alone would put "Heute
  // benutzt" last, and putting used skins first would lift "Gestern benutzt" above "Heute neu".
  const int64_t today = 2'000'000'000, yesterday = today - 86400;
  set_times(a->id, today, std::nullopt);
  set_times(b->id, yesterday - 10, yesterday);
  set_times(c->id, yesterday - 20, today + 5);
  set_times(d->id, yesterday + 5, std::nullopt);
  auto list = run("skins_list");
  ASSERT_TRUE(list.ok);
  std::vector<std::string> names;
  for (auto& s : list.value()) names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Heute benutzt", "Heute neu", "Gestern neu", "Gestern benutzt"}));
  // Compares the entire object, so an added or dropped key fails here. The image path is not part
  // of the answer. Parsing and dumping the expected text puts both sides in the same key order.
  EXPECT_EQ(list.value()[1].dump(),
            nlohmann::json::parse(R"({"id":")" + a->id + R"(","name":"Heute neu","variant":"classic","sha1":")" + a->sha1 +
                                  R"(","createdAt":2000000000,"lastUsedAt":null,"dataUrl":")" + a->data_url + "\"}")
                .dump());
  EXPECT_EQ(a->id.size(), 32u);
  EXPECT_EQ(a->id.find_first_not_of("0123456789abcdef"), std::string::npos);

  auto u = run("skins_update", {{"id", a->id}, {"name", "  Umbenannt "}, {"variant", "slim"}});
  ASSERT_TRUE(u.ok) << u.json;
  EXPECT_EQ(u.value()["name"], "Umbenannt");
  EXPECT_EQ(u.value()["variant"], "slim");
  EXPECT_EQ(run("skins_update", {{"id", "nope"}, {"name", "x"}, {"variant", "slim"}}).error(), "Skin nicht gefunden.");

  fs::path dest = home.root() / "export.png";
  // An existing file at the destination is replaced, not refused.
  test::write_file(dest, "alt");
  EXPECT_TRUE(run("skins_export", {{"id", a->id}, {"dest", dest.string()}}).ok);
  // The bytes are those of the import: changing the name and the model touches the row and not the
  // image.
  EXPECT_EQ(test::read_file(dest), test::skin_png(64, 64, 100, 'a'));
  // Export doesn't create missing folders, so this ends as a file error.
  auto miss = run("skins_export", {{"id", a->id}, {"dest", (home.root() / "gibtsnicht" / "x.png").string()}});
  EXPECT_EQ(miss.error().rfind("Dateifehler: ", 0), 0u) << miss.json;
  auto unreadable = run("skins_add_file", {{"path", (home.root() / "fehlt.png").string()}, {"variant", "classic"}});
  EXPECT_EQ(unreadable.error().rfind("Dateifehler: ", 0), 0u) << unreadable.json;
}

}  // namespace
}  // namespace qt::skins
