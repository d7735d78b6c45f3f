#include "java/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/archive.hpp"
#include "core/files.hpp"
#include "core/folder_tally.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"
#include "platform/process.hpp"

namespace qt::java {

namespace {

using Components = std::vector<std::string>;

using Fd = platform::UniqueFd;

// Tar names: a root and "." parts are dropped; a ".." part, a backslash or
// nothing left makes the entry be skipped.
std::optional<Components> tar_components(std::string_view name) {
  Components out;
  for (auto part : core::strings::split(name, '/')) {
    if (part.empty() || part == ".") continue;
    if (!core::paths::is_plain_component(part)) return std::nullopt;
    out.emplace_back(part);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Zip names: absolute names, drive prefixes, ".." parts, backslashes and NUL
// make the entry be skipped; empty and "." parts are dropped.
std::optional<Components> zip_components(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  return tar_components(name);
}

// A symlink may point only at places inside the tree: a relative text whose
// leading ".." parts do not climb above the tree and which has no ".." after
// them. Every link then resolves inside the tree, whatever other links it meets.
bool link_stays_inside(const Components& entry, std::string_view target) {
  if (target.empty() || target.front() == '/' || target.find('\\') != std::string_view::npos ||
      target.find('\0') != std::string_view::npos)
    return false;
  size_t depth = entry.size() - 1;  // folders above the link
  bool leading = true;
  for (auto part : core::strings::split(target, '/')) {
    if (part == "..") {
      if (!leading || depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      leading = false;
    }
  }
  return true;
}

// The bytes an archive may still write below its target.
class Budget {
 public:
  explicit Budget(uint64_t max) : max_(max), left_(max) {}
  // Takes n bytes; false, and exceeded from then on, when fewer are left.
  bool take(uint64_t n) {
    if (n > left_) {
      exceeded_ = true;
      return false;
    }
    left_ -= n;
    return true;
  }
  bool exceeded() const { return exceeded_; }
  core::AppError error() const {
    return core::AppError::zip(fmt::format("Das Java-Archiv ist entpackt größer als {} MB", max_ >> 20));
  }

 private:
  uint64_t max_;
  uint64_t left_;
  bool exceeded_ = false;
};

std::string joined(std::span<const std::string> comps) {
  std::string s;
  for (const auto& c : comps) {
    if (!s.empty()) s += '/';
    s += c;
  }
  return s;
}

// Writes below one root folder. Every folder on the way is opened without
// following links, so no entry can be written through a link.
class Tree {
 public:
  static core::Result<Tree> open(const std::filesystem::path& root) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return core::fail(core::io_error_from_errno(errno));
    return Tree(Fd(fd));
  }

  // The folder formed by comps, created on the way when asked.
  core::Result<Fd> folder(std::span<const std::string> comps, bool create) const {
    Fd cur(::dup(root_.get()));
    if (cur.get() < 0) return core::fail(core::io_error_from_errno(errno));
    for (size_t i = 0; i < comps.size(); ++i) {
      const char* c = comps[i].c_str();
      if (create && ::mkdirat(cur.get(), c, 0755) != 0 && errno != EEXIST) return core::fail(core::io_error_from_errno(errno));
      int next = ::openat(cur.get(), c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
          return core::fail(core::AppError::io(joined(comps.first(i + 1)) + " ist ein Link oder kein Ordner"));
        return core::fail(core::io_error_from_errno(errno));
      }
      cur = Fd(next);
    }
    return cur;
  }

  // Clears the way for a new entry: an existing file or link goes, a folder stays and fails.
  static core::Status clear(int parent, const std::string& base) {
    struct stat st {};
    if (::fstatat(parent, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      return core::fail(core::io_error_from_errno(errno));
    }
    if (S_ISDIR(st.st_mode)) return core::fail(core::io_error_from_errno(EISDIR));
    if (::unlinkat(parent, base.c_str(), 0) != 0) return core::fail(core::io_error_from_errno(errno));
    return {};
  }

  // A fresh file at comps, filled from the reader (or from `content` when
  // given), every byte taken from the budget before it is written.
  core::Result<Fd> write_file(const Components& comps, core::ArchiveReader& reader, const std::string* content,
                              Budget& budget) const {
    auto parent = TRY(folder(std::span(comps).first(comps.size() - 1), true));
    TRY(clear(parent.get(), comps.back()));
    Fd out(::openat(parent.get(), comps.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) return core::fail(core::io_error_from_errno(errno));
    if (content) {
      if (!budget.take(content->size())) return core::fail(budget.error());
      TRY(core::files::write_all(out.get(), *content));
      return out;
    }
    core::Status written;
    auto copied = reader.read_data([&](std::string_view chunk) {
      if (!budget.take(chunk.size())) return false;
      written = core::files::write_all(out.get(), chunk);
      return written.has_value();
    });
    // A fault of the entry's data counts as a file fault too.
    if (!copied) return core::fail(core::AppError::io(copied.error().payload()));
    if (budget.exceeded()) return core::fail(budget.error());
    if (!written) return core::fail(std::move(written).error());
    return out;
  }

  core::Status symlink(const Components& comps, const std::string& target) const {
    auto parent = TRY(folder(std::span(comps).first(comps.size() - 1), true));
    TRY(clear(parent.get(), comps.back()));
    if (::symlinkat(target.c_str(), parent.get(), comps.back().c_str()) != 0) return core::fail(core::io_error_from_errno(errno));
    return {};
  }

  core::Status hardlink(const Components& comps, const Components& target) const {
    auto from = TRY(folder(std::span(target).first(target.size() - 1), false));
    auto parent = TRY(folder(std::span(comps).first(comps.size() - 1), true));
    if (comps == target) return {};
    TRY(clear(parent.get(), comps.back()));
    // Flags 0: a link to a symlink links the symlink itself, never its target.
    if (::linkat(from.get(), target.back().c_str(), parent.get(), comps.back().c_str(), 0) != 0)
      return core::fail(core::io_error_from_errno(errno));
    return {};
  }

 private:
  explicit Tree(Fd root) : root_(std::move(root)) {}
  Fd root_;
};

void set_mtime(int fd, const core::ArchiveEntry& e) {
  if (!e.has_mtime) return;
  struct timespec times[2];
  times[0].tv_sec = e.mtime;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::futimens(fd, times);
}

// Takes a block from the budget for every folder these parts create that no
// earlier entry created, before any of them is made.
core::Status take_folders(core::FolderTally& folders, const Components& comps, bool folder, Budget& budget) {
  const uint64_t added = folders.add(comps, folder);
  if (added > UINT64_MAX / core::kFolderBytes || !budget.take(added * core::kFolderBytes))
    return core::fail(budget.error());
  return {};
}

core::Status unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target, Budget& budget) {
  auto reader = TRY(core::ArchiveReader::open(archive, core::ArchiveReader::Kind::Zip));
  auto tree = TRY(Tree::open(target));
  core::FolderTally folders;
  while (true) {
    auto next = TRY(reader.next());
    if (!next) return {};
    const core::ArchiveEntry& e = *next;
    if (e.encrypted) return core::fail(core::AppError::zip(e.name + ": verschlüsselte Einträge werden nicht unterstützt"));
    auto comps = zip_components(e.name);
    if (!comps) continue;
    const bool folder = e.name.back() == '/' || e.name.back() == '\\';
    if (core::too_deep(comps->size(), folder)) continue;  // deeper than any real runtime: unsafe
    TRY(take_folders(folders, *comps, folder, budget));
    if (folder) {
      TRY(tree.folder(*comps, true));
      continue;
    }
    // Whatever the archive records, a non-folder entry becomes a plain file.
    const std::string* content = e.type == core::ArchiveEntry::Type::Symlink ? &e.link : nullptr;
    TRY(tree.write_file(*comps, reader, content, budget));
  }
}

core::Status unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& target, Budget& budget) {
  auto reader_r = core::ArchiveReader::open(archive, core::ArchiveReader::Kind::TarGz);
  if (!reader_r) return core::fail(core::AppError::io(reader_r.error().payload()));
  auto& reader = *reader_r;
  auto tree = TRY(Tree::open(target));
  struct Folder {
    Components comps;
    core::ArchiveEntry entry;
  };
  std::vector<Folder> folders;  // applied after every other entry
  core::FolderTally made;
  while (true) {
    auto next = reader.next();
    if (!next) return core::fail(core::AppError::io(next.error().payload()));
    if (!*next) break;
    const core::ArchiveEntry& e = **next;
    auto comps = tar_components(e.name);
    const bool folder = e.type == core::ArchiveEntry::Type::Directory;
    if (!comps || core::too_deep(comps->size(), folder)) continue;  // too deep: unsafe
    switch (e.type) {
      case core::ArchiveEntry::Type::File: {
        TRY(take_folders(made, *comps, false, budget));
        auto fd = TRY(tree.write_file(*comps, reader, nullptr, budget));
        if (::fchmod(fd.get(), e.mode & 0777) != 0) return core::fail(core::io_error_from_errno(errno));
        set_mtime(fd.get(), e);
        break;
      }
      case core::ArchiveEntry::Type::Directory:
        TRY(take_folders(made, *comps, true, budget));
        folders.push_back({std::move(*comps), e});
        break;
      case core::ArchiveEntry::Type::Symlink:
        if (!link_stays_inside(*comps, e.link)) break;
        TRY(take_folders(made, *comps, false, budget));
        TRY(tree.symlink(*comps, e.link));
        break;
      case core::ArchiveEntry::Type::Hardlink: {
        auto to = tar_components(e.link);
        if (!to) break;
        TRY(take_folders(made, *comps, false, budget));
        TRY(tree.hardlink(*comps, *to));
        break;
      }
      case core::ArchiveEntry::Type::Other: break;  // devices, fifos: never unpacked
    }
  }
  for (const auto& f : folders) TRY(tree.folder(f.comps, true));
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    auto fd = TRY(tree.folder(it->comps, false));
    // The owner keeps full access, so the runtime can be replaced later.
    if (::fchmod(fd.get(), (it->entry.mode & 0777) | 0700) != 0) return core::fail(core::io_error_from_errno(errno));
    set_mtime(fd.get(), it->entry);
  }
  return {};
}

}  // namespace

core::Status extract_runtime_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                                 uint64_t max_unpacked) {
  Budget budget(max_unpacked);
  return unpack_zip(archive, target, budget);
}

core::Status extract_runtime_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& target,
                                    uint64_t max_unpacked) {
  Budget budget(max_unpacked);
  return unpack_tar_gz(archive, target, budget);
}

core::Status extract_java_archive_task(const std::filesystem::path& staging, const std::string& name,
                                       const std::filesystem::path& archive, uint64_t max_unpacked) {
  std::error_code ec;
  if (std::filesystem::exists(staging, ec)) {
    std::filesystem::remove_all(staging, ec);
    if (ec) return core::fail(core::io_error(ec));
  }
  TRY(core::files::create_dirs(staging));
  Budget budget(max_unpacked);
  auto unpacked = name.ends_with(".zip") ? unpack_zip(archive, staging, budget) : unpack_tar_gz(archive, staging, budget);
  // What an oversized archive wrote goes at once; the error says why.
  if (!unpacked && budget.exceeded()) std::filesystem::remove_all(staging, ec);
  return unpacked;
}

}  // namespace qt::java
