/*
 * Puts the path checks through accepted and refused input. Joining, naming and containment are
 * tried on made-up paths, while the link check runs on real directories and symlinks in a
 * temporary home. Refusals show as an empty result or as false, so nothing here expects an
 * exception.
 */
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "support/temp_home.hpp"

namespace qt::core {
namespace {

TEST(SafePaths, JoinUnderRefusesEscapes) {
  const std::filesystem::path root = "/data/root";
  for (const char* bad : {"", "..", "../x", "a/../b", "/abs", "a//b", "a/./b", ".", "a\\b", "a/"})
    EXPECT_FALSE(paths::join_under(root, bad)) << bad;
  EXPECT_EQ(*paths::join_under(root, "mods/a.jar"), "/data/root/mods/a.jar");
  // The length 3 matters: without it the string would end at the NUL and be a plain "a".
  EXPECT_FALSE(paths::join_under(root, std::string("a\0b", 3)));
}

TEST(SafePaths, PortableNamesAreOneComponentWithoutColon) {
  for (std::string_view good : std::initializer_list<std::string_view>{"abc", "1.21.11", "a b", ".hidden", "x..y"}) EXPECT_TRUE(paths::is_portable_name(good)) << good;
  for (std::string_view bad : std::initializer_list<std::string_view>{"", ".", "..", "a/b", "a\\b", "C:", "a:b", std::string_view("a\0b", 3)})
    EXPECT_FALSE(paths::is_portable_name(bad)) << bad;
}

TEST(SafePaths, WithinComparesComponents) {
  EXPECT_TRUE(paths::is_within("/a/b", "/a/b/c"));
  EXPECT_FALSE(paths::is_within("/a/b", "/a/bc"));
  EXPECT_FALSE(paths::is_within("/a/b", "/a/b"));
  // The dots lead from /a/b/c back to /a, so comparing the leading components as written would
  // accept it.
  EXPECT_FALSE(paths::is_within("/a/b", "/a/b/c/../.."));
  EXPECT_TRUE(paths::is_within("/a/b/", "/a/b/c"));
}

TEST(SafePaths, LinksOnTheWayAreSeen) {
  namespace fs = std::filesystem;
  test::TempHome home;
  const fs::path root = home.root() / "root";
  fs::create_directories(root / "real/deep");
  fs::create_directories(home.root() / "outside");
  fs::create_directory_symlink(home.root() / "outside", root / "linked");
  fs::create_symlink(home.root() / "outside/f", root / "real/file-link");
  EXPECT_FALSE(paths::crosses_link(root, root / "real/deep/new/file"));
  EXPECT_TRUE(paths::crosses_link(root, root / "linked/file"));
  // Parts that do not exist below a link must not hide the link before them.
  EXPECT_TRUE(paths::crosses_link(root, root / "linked/missing/deeper"));
  EXPECT_TRUE(paths::crosses_link(root, root / "real/file-link"));
  // The root itself may be a link (a data folder on another disk).
  fs::create_directory_symlink(root, home.root() / "root-link");
  EXPECT_FALSE(paths::crosses_link(home.root() / "root-link", home.root() / "root-link/real/deep"));
}

}  // namespace
}  // namespace qt::core
