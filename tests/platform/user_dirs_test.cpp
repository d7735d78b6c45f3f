// The download folder named in user-dirs.dirs, read as xdg-user-dir reads it.
#include <gtest/gtest.h>

#include "platform/user_dirs.hpp"
#include "support/temp_home.hpp"

namespace qt::platform {
namespace {

TEST(UserDirs, DownloadEntryTable) {
  const std::filesystem::path home = "/home/ada";
  struct Case {
    std::string text;
    std::optional<std::string> want;
  } cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ada/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"", "/home/ada/Téléchargements"},
      {"  XDG_DOWNLOAD_DIR = \"/data/dl\"\n", "/data/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My\\\"Files\"", "/home/ada/My\"Files"},
      // Only "$HOME/" or an absolute path counts.
      {"XDG_DOWNLOAD_DIR=\"$HOME\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOMEDL\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"~/Downloads\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},  // unquoted
      {"# XDG_DOWNLOAD_DIR=\"/commented\"", std::nullopt},
      {"XDG_DOWNLOAD_DIRS=\"/other\"", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"/music\"", std::nullopt},
      {"", std::nullopt},
      // The last entry that counts wins; one that does not count is passed over.
      {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"\n", "/second"},
      {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"relative\"\n", "/first"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/dl\"\r\n", "/home/ada/dl"},
  };
  for (const auto& c : cases) {
    auto got = download_dir_entry(c.text, home);
    if (c.want)
      EXPECT_EQ(got, std::filesystem::path(*c.want)) << c.text;
    else
      EXPECT_EQ(got, std::nullopt) << c.text;
  }
}

TEST(UserDirs, FolderFromConfigHomeOrDefault) {
  test::TempHome t;
  const auto home = t.root() / "home";
  // No file anywhere: ~/Downloads.
  EXPECT_EQ(download_dir_for(home, ""), home / "Downloads");
  // ~/.config is read when XDG_CONFIG_HOME is unset or not absolute.
  test::write_file(home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(download_dir_for(home, ""), home / "Fetched");
  EXPECT_EQ(download_dir_for(home, "relative/config"), home / "Fetched");
  // XDG_CONFIG_HOME replaces ~/.config; a file without an entry gives the default.
  test::write_file(t.root() / "cfg" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  EXPECT_EQ(download_dir_for(home, t.root() / "cfg"), home / "Downloads");
}

}  // namespace
}  // namespace qt::platform
