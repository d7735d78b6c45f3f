#include "shell/dialog_start.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.hpp"

namespace qt::shell {
namespace {

namespace fs = std::filesystem;

TEST(DialogStart, SaveFallsBackToDownloadsThenHome) {
  test::TempHome home;
  const fs::path downloads = home.root() / "Downloads";
  // The download folder named by the desktop but not created yet: home.
  EXPECT_EQ(save_fallback_folder(downloads, home.root()), home.root());
  fs::create_directories(downloads);
  EXPECT_EQ(save_fallback_folder(downloads, home.root()), downloads);
  EXPECT_EQ(save_fallback_folder(std::unexpected(core::AppError::shell("no home")), home.root()), home.root());
}

TEST(DialogStart, SaveNeverOpensInTheWorkingFolder) {
  test::TempHome home;
  const fs::path fallback = home.root() / "Downloads";
  const fs::path exports = home.root() / "exports";
  fs::create_directories(fallback);
  fs::create_directories(exports);
  // The working folder holds a folder of the same name as the one asked for.
  fs::create_directories(home.root() / "work" / "exports");
  const fs::path before = fs::current_path();
  fs::current_path(home.root() / "work");

  struct Case {
    std::string default_path;
    fs::path folder;
    std::string name;
  };
  const std::vector<Case> cases = {
      // What the pages pass: a bare file name.
      {"Stand-in Welt.zip", fallback, "Stand-in Welt.zip"},
      {"", fallback, ""},
      // Relative paths mean nothing to the user, even where the working folder has them.
      {"exports/Welt.zip", fallback, "Welt.zip"},
      {"exports", fallback, "exports"},
      {"../Welt.zip", fallback, "Welt.zip"},
      // An absolute path in an existing folder keeps that folder.
      {(exports / "Welt.zip").string(), exports, "Welt.zip"},
      {exports.string(), exports, ""},
      // An absolute path whose folder is gone falls back, keeping the name.
      {(home.root() / "gone" / "Welt.zip").string(), fallback, "Welt.zip"},
  };
  for (const auto& c : cases) {
    DialogStart start = dialog_start(true, c.default_path, fallback);
    EXPECT_EQ(start.folder, c.folder) << c.default_path;
    EXPECT_EQ(start.name, c.name) << c.default_path;
    EXPECT_EQ(start.file, std::nullopt) << c.default_path;
  }
  fs::current_path(before);
}

TEST(DialogStart, OpenPreselectsAnExistingFileOrItsFolder) {
  test::TempHome home;
  const fs::path fallback = home.root() / "Downloads";
  const fs::path packs = home.root() / "packs";
  fs::create_directories(packs);
  std::ofstream(packs / "pack.mrpack") << "x";

  DialogStart file = dialog_start(false, (packs / "pack.mrpack").string(), fallback);
  EXPECT_EQ(file.file, packs / "pack.mrpack");
  EXPECT_EQ(file.folder, std::nullopt);

  DialogStart missing = dialog_start(false, (packs / "other.mrpack").string(), fallback);
  EXPECT_EQ(missing.folder, packs);
  EXPECT_EQ(missing.file, std::nullopt);

  // Nothing usable: GTK's own choice (recent files), not the save fallback.
  for (const std::string& value : {std::string(), std::string("pack.mrpack"), (home.root() / "gone" / "x").string()}) {
    DialogStart none = dialog_start(false, value, fallback);
    EXPECT_EQ(none.folder, std::nullopt) << value;
    EXPECT_EQ(none.file, std::nullopt) << value;
    EXPECT_EQ(none.name, "") << value;
  }
}

}  // namespace
}  // namespace qt::shell
