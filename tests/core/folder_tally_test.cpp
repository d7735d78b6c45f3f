// Counting the folders an archive's names create: each once, named or
// implied, and never too few once there are more than it remembers.
#include "core/folder_tally.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qt::core {
namespace {

// The parts of a "/"-separated name; a trailing "/" names a folder.
std::vector<std::string> parts_of(std::string_view name) {
  std::vector<std::string> out;
  for (size_t start = 0; start < name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    out.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(FolderTally, CountsEveryFolderOnceWhetherNamedOrImplied) {
  struct Step {
    const char* name;
    bool folder;
    uint64_t added;  // new folders this name creates
  } steps[] = {
      {"a/b/c/file.txt", false, 3},  // a, a/b, a/b/c implied by a file
      {"a/b/c/", true, 0},           // named after it was implied
      {"a/b/d/", true, 1},
      {"a/b/c/other.txt", false, 0},
      {"top.txt", false, 0},         // a file at the top creates no folder
      {"x/", true, 1},
      {"b/c/", true, 2},             // the same part names below another parent are other folders
      {"A/", true, 1},               // names differ by case on this file system
  };
  FolderTally tally;
  uint64_t total = 0;
  for (const auto& s : steps) {
    EXPECT_EQ(tally.add(parts_of(s.name), s.folder), s.added) << s.name;
    total += s.added;
  }
  EXPECT_EQ(tally.count(), total);
  EXPECT_EQ(tally.bytes(), total * kFolderBytes);
  // A path as the import paths hold it gives the same parts.
  EXPECT_EQ(tally.add(std::filesystem::path("a/b/e/f.txt"), false), 1u);
}

TEST(FolderTally, DepthOfANameCountsItsFolders) {
  EXPECT_EQ(folders_of(0, false), 0u);
  EXPECT_EQ(folders_of(3, false), 2u);
  EXPECT_EQ(folders_of(3, true), 3u);
  EXPECT_FALSE(too_deep(kMaxNameFolders + 1, false));  // 64 folders and a file
  EXPECT_TRUE(too_deep(kMaxNameFolders + 2, false));
  EXPECT_FALSE(too_deep(kMaxNameFolders, true));
  EXPECT_TRUE(too_deep(kMaxNameFolders + 1, true));
}

// Beyond what it remembers, every further folder counts as new: a repeated
// name then counts again (too many), a name below a remembered folder still
// finds its known part.
TEST(FolderTally, PastItsMemoryItCountsTooManyNeverTooFew) {
  FolderTally tally;
  std::vector<std::string> parts(kMaxNameFolders);
  uint64_t names = 0;
  while (tally.count() < FolderTally::kMaxTrackedFolders) {
    parts[0] = fmt::format("n{}", names++);
    for (size_t i = 1; i < parts.size(); ++i) parts[i] = "a";
    tally.add(parts, true);
  }
  const uint64_t full = tally.count();
  EXPECT_EQ(full, names * kMaxNameFolders);
  const std::vector<std::string> fresh = {"fresh", "x"};
  EXPECT_EQ(tally.add(fresh, true), 2u);
  EXPECT_EQ(tally.add(fresh, true), 2u);
  const std::vector<std::string> known = {"n0", "a", "new"};
  EXPECT_EQ(tally.add(known, true), 1u);
  EXPECT_EQ(tally.count(), full + 5);
}

}  // namespace
}  // namespace qt::core
