#pragma once
// File helpers with error values. Files that others read, caches and anything
// the user would miss are written to a temporary file beside the target and
// renamed into place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qt::core::files {

Result<std::string> read(const std::filesystem::path& path);
// Opens a file for reading, or for writing (created when missing, not
// truncated), close-on-exec; the caller closes the descriptor. Only a
// regular file is opened: a named pipe or a device that a user picked would
// hold the caller up or never end, so it is refused at once with Io "<path>
// ist keine reguläre Datei.". Links are followed.
enum class Access { Read, Write };
Result<int> open_regular(const std::filesystem::path& path, Access access = Access::Read);
// Reads an open descriptor to its end, handing each piece to `sink`; stops at
// the first read error or the first failure of the sink.
Status read_chunks(int fd, const std::function<Status(std::string_view)>& sink);
// The same for a file opened with open_regular from someone's choice: no more
// is read than the size the file states when the reading begins. One that
// yields more (it grows meanwhile, or it is a kernel file that states 0 bytes
// and has no end) is refused with Io "<path> hat sich beim Lesen verändert."
// after at most one piece beyond its size; one that yields less ends early.
Status read_stated(int fd, const std::filesystem::path& path, const std::function<Status(std::string_view)>& sink);
// Writes to a uniquely named temporary file beside `path`, then renames it over `path`.
Status write_atomic(const std::filesystem::path& path, std::string_view bytes);
// Copies a regular file, streamed and up to the size it states (read_stated),
// to a temporary file beside `target` and renames it over `target`; the
// target never holds half a copy.
Status copy_atomic(const std::filesystem::path& source, const std::filesystem::path& target);
// The same, handing every piece read to `observe` as it is copied; the copy is
// renamed over `target` only when `accept`, called after the last piece,
// succeeds (a digest of what was copied decides, not what the source held
// before).
Status copy_atomic(const std::filesystem::path& source, const std::filesystem::path& target,
                   const std::function<void(std::string_view)>& observe, const std::function<Status()>& accept);
// The same through a temporary file of a fixed name, for files whose
// temporary name is part of what other programs expect to see.
Status write_through(const std::filesystem::path& temp, const std::filesystem::path& path, std::string_view bytes);
// Creates or truncates `path` and writes `bytes` into it, no temporary file:
// only where a file is meant to be replaced in place. Anything at `path` but
// a regular file is refused (open_regular).
Status write_in_place(const std::filesystem::path& path, std::string_view bytes);
// A file made by create_numbered: its open descriptor (write-only,
// close-on-exec; the caller closes it) and where it was made.
struct NewFile {
  int fd = -1;
  std::filesystem::path path;
};
// Makes a new, empty file `name` in `dir`; when that name is taken, the first
// free of "<stem>-2<extension>", "<stem>-3<extension>", … (up to -9999). Each
// name is created exclusively (O_EXCL), so an existing file is never opened,
// and two callers at the same moment never get the same file.
Result<NewFile> create_numbered(const std::filesystem::path& dir, const std::filesystem::path& name);
// Writes every byte to an open descriptor, going on after interrupted calls.
Status write_all(int fd, std::string_view bytes);
// A unique name beside `target` for a temporary file ("<name>.<suffix>-<16
// hex digits>"), the name cut so that the whole has at most 255 bytes.
std::filesystem::path temp_beside(const std::filesystem::path& target, std::string_view suffix = "tmp");
Status create_dirs(const std::filesystem::path& dir);
// Whether anything is at the path: a file, a folder, a link (a dangling one too).
bool entry_exists(const std::filesystem::path& path);
// The bytes this process may still write on the file system that holds
// `path` (the space left to unprivileged users). Io when it cannot be asked.
Result<uint64_t> free_space(const std::filesystem::path& path);
// The path itself when something is there, else the nearest folder above it
// that exists: where to ask about the file system a new file would land on.
std::filesystem::path existing_ancestor(std::filesystem::path path);
// The length of the file at the path (links followed). Io when it cannot be asked.
Result<uint64_t> file_size(const std::filesystem::path& path);
// Removes whatever lies at the path (a folder with everything in it); nothing there is fine.
Status remove_path(const std::filesystem::path& path);

}  // namespace qt::core::files
