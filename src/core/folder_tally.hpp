#pragma once
// What the names of an archive cost on disk beyond their bytes: every folder
// an unpacking creates takes a block and an inode wherever it lands, whether
// an entry names it or only a deeper name implies it. A few hundred KB of
// names can imply a hundred thousand folders, so they are counted before
// anything is written, and names deeper than real archives nest are unsafe.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

namespace qt::core {

// What one folder counts in an archive's stated total.
inline constexpr uint64_t kFolderBytes = 4096;

// The most folders one name may reach down, its own included when it names
// a folder. Real archives stay far above it; a deeper name is unsafe.
inline constexpr size_t kMaxNameFolders = 64;

// The folders a name of `parts` parts creates: all of them for a folder,
// all but the last for anything else.
constexpr size_t folders_of(size_t parts, bool folder) { return folder || parts == 0 ? parts : parts - 1; }

// Whether a name of `parts` parts reaches deeper than kMaxNameFolders.
constexpr bool too_deep(size_t parts, bool folder) { return folders_of(parts, folder) > kMaxNameFolders; }

// The distinct folders an unpacking creates, each counted once. Kept as a
// tree of names, so it holds no more than the names' own parts. Past
// kMaxTrackedFolders distinct folders (far more than a real archive makes)
// it stops remembering and counts every further folder of every name as
// new: it can then count too many, never too few.
class FolderTally {
 public:
  static constexpr size_t kMaxTrackedFolders = size_t{1} << 18;

  // Counts the folders of a relative path (parts without separators) below
  // the top; returns how many of them are new.
  uint64_t add(std::span<const std::string> parts, bool folder);
  uint64_t add(const std::filesystem::path& rel, bool folder);

  uint64_t count() const { return count_; }
  // count() folders at kFolderBytes each.
  uint64_t bytes() const { return count_ > UINT64_MAX / kFolderBytes ? UINT64_MAX : count_ * kFolderBytes; }

 private:
  // "{parent node}/{name}" to node; node 0 is the top.
  std::map<std::string, size_t> nodes_;
  uint64_t count_ = 0;
};

}  // namespace qt::core
