/*
 * Reads, writes, copies and removes files through POSIX calls and std::filesystem, giving failures
 * back as values. The atomic writers share one order of steps: create a temporary file in the
 * target's folder, fill it, fsync it, close it, then rename it over the target. A failed step
 * skips the later ones except the close, and the temporary file is unlinked. Reading goes through
 * read_chunks, which read_stated wraps with a size limit. Functions that hold a descriptor keep
 * the first error in a Status and close before returning it, since an early return would leak the
 * descriptor.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/random.hpp"
#include "core/utf8.hpp"

namespace qt::core::files {

// The view handed to the sink points into buf and is overwritten by the next read, so a sink that
// needs the bytes later must copy them. The descriptor stays open on every way out.
Status read_chunks(int fd, const std::function<Status(std::string_view)>& sink) {
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal arrived before any byte was read; nothing is lost by asking again.
      if (errno == EINTR) continue;
      return fail(io_error_from_errno(errno));
    }
    if (n == 0) return {};
    TRY(sink(std::string_view(buf, static_cast<size_t>(n))));
  }
}

Status read_stated(int fd, const std::filesystem::path& path, const std::function<Status(std::string_view)>& sink) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(io_error_from_errno(errno));
  uint64_t left = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // The pieces are read whole even past the stated end (some kernel files
  // refuse reads of odd lengths); the first piece beyond is never handed on.
  return read_chunks(fd, [&](std::string_view chunk) -> Status {
    // With 100000 bytes stated, a first piece of 65536 leaves 34464, and a larger second piece is
    // refused. The check comes before the subtraction, which would otherwise wrap around.
    if (chunk.size() > left) return fail(AppError::io(path.string() + " hat sich beim Lesen verändert."));
    left -= chunk.size();
    return sink(chunk);
  });
}

Result<std::string> read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_from_errno(errno));
  std::string out;
  auto r = read_chunks(fd, [&](std::string_view chunk) -> Status {
    out.append(chunk);
    return {};
  });
  ::close(fd);
  // TRY around read_chunks would have returned before the close above.
  if (!r) return fail(r.error());
  return out;
}

Result<int> open_regular(const std::filesystem::path& path, Access access) {
  auto not_regular = [&] { return fail(AppError::io(path.string() + " ist keine reguläre Datei.")); };
  // Without O_NONBLOCK, opening a pipe would wait for the other end.
  const int how = access == Access::Read ? O_RDONLY : O_WRONLY | O_CREAT;
  int fd = ::open(path.c_str(), how | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    // A pipe that nobody reads refuses a writer that does not wait.
    if (errno == ENXIO) return not_regular();
    return fail(io_error_from_errno(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may change errno, so the cause is saved first.
    int err = errno;
    ::close(fd);
    return fail(io_error_from_errno(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_regular();
  }
  // The flag was needed for the opening alone; callers get a descriptor with ordinary blocking
  // behaviour.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// The name stays in the target's folder because rename works within one file system.
std::filesystem::path temp_beside(const std::filesystem::path& target, std::string_view suffix) {
  const std::string tail = "." + std::string(suffix) + "-" + random::hex(8);
  // A name may have 255 bytes: a long one is cut (at a character boundary)
  // to leave room for the tail, which alone marks the file as ours.
  constexpr size_t kNameMax = 255;
  const std::string name = target.filename().string();
  // With the suffix "tmp" the tail has 21 bytes, which leaves 234 for the name.
  return target.parent_path() / (std::string(utf8::head(name, kNameMax - tail.size())) + tail);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_from_errno(errno));
    }
    // write may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  auto tmp = temp_beside(path);
  // O_EXCL makes the call fail if the name is already taken, so no existing file is overwritten.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(io_error_from_errno(errno));
  Status written = write_all(fd, bytes);
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (written && ::fsync(fd) != 0) written = fail(io_error_from_errno(errno));
  // The descriptor is closed whatever happened before.
  if (::close(fd) != 0 && written) written = fail(io_error_from_errno(errno));
  if (written && ::rename(tmp.c_str(), path.c_str()) != 0) written = fail(io_error_from_errno(errno));
  if (!written) ::unlink(tmp.c_str());
  return written;
}

Status copy_atomic(const std::filesystem::path& source, const std::filesystem::path& target) {
  return copy_atomic(source, target, [](std::string_view) {}, [] { return Status{}; });
}

Status copy_atomic(const std::filesystem::path& source, const std::filesystem::path& target,
                   const std::function<void(std::string_view)>& observe, const std::function<Status()>& accept) {
  // Opened before the temporary file is made, so a refused source leaves nothing to clean up.
  int in = TRY(open_regular(source));
  auto tmp = temp_beside(target, "part");
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return fail(io_error_from_errno(err));
  }
  Status copied = read_stated(in, source, [&](std::string_view chunk) {
    // observe sees a piece before it is written, so it may have seen bytes of a copy that fails
    // later.
    observe(chunk);
    return write_all(out, chunk);
  });
  ::close(in);
  // accept is asked after the whole source has been read and before the rename, so a refusal
  // leaves the target untouched.
  if (copied) copied = accept();
  if (copied && ::fsync(out) != 0) copied = fail(io_error_from_errno(errno));
  if (::close(out) != 0 && copied) copied = fail(io_error_from_errno(errno));
  if (copied && ::rename(tmp.c_str(), target.c_str()) != 0) copied = fail(io_error_from_errno(errno));
  if (!copied) ::unlink(tmp.c_str());
  return copied;
}

// The number goes before the last extension: "a.txt" becomes "a-2.txt", and "x.tar.gz" becomes
// "x.tar-2.gz".
Result<NewFile> create_numbered(const std::filesystem::path& dir, const std::filesystem::path& name) {
  const std::string stem = name.stem().string();
  const std::string extension = name.extension().string();
  for (int n = 1; n <= 9999; ++n) {
    auto path = dir / (n == 1 ? name.string() : stem + "-" + std::to_string(n) + extension);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) return NewFile{fd, std::move(path)};
    // Only a taken name is worth another try; a missing folder or a lack of rights would fail for
    // the next number too.
    if (errno != EEXIST) return fail(io_error_from_errno(errno));
  }
  return fail(io_error_from_errno(EEXIST));
}

// The temporary name is the caller's and not unique, so two calls with the same temp must not
// overlap.
Status write_through(const std::filesystem::path& temp, const std::filesystem::path& path, std::string_view bytes) {
  Status written = write_in_place(temp, bytes);
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(io_error_from_errno(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

Status write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  int fd = TRY(open_regular(path, Access::Write));
  Status written = {};
  // Truncating is left until open_regular has checked the file type, so a refused path keeps its
  // content.
  if (::ftruncate(fd, 0) != 0) written = fail(io_error_from_errno(errno));
  if (written) written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) written = fail(io_error_from_errno(errno));
  return written;
}

Status create_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(io_error(ec));
  // A successful call is not taken as proof that a folder stands there; the path is asked once
  // more.
  if (!std::filesystem::is_directory(dir, ec)) return fail(io_error_from_errno(ENOTDIR));
  return {};
}

Result<uint64_t> free_space(const std::filesystem::path& path) {
  std::error_code ec;
  auto info = std::filesystem::space(path, ec);
  if (ec) return fail(io_error(ec));
  return static_cast<uint64_t>(info.available);
}

std::filesystem::path existing_ancestor(std::filesystem::path path) {
  std::error_code ec;
  // The parent of the root is the root itself; the last comparison ends the loop there.
  while (!path.empty() && !std::filesystem::exists(path, ec) && path.has_parent_path() && path.parent_path() != path)
    path = path.parent_path();
  return path;
}

Result<uint64_t> file_size(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(io_error(ec));
  return static_cast<uint64_t>(size);
}

bool entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status looks at the link and not at its goal, which is why a dangling link counts as
  // present.
  auto st = std::filesystem::symlink_status(path, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

Status remove_path(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    // remove_all does not follow links: for a link to a folder the link goes and the folder stays.
    std::filesystem::remove_all(path, ec);
    if (ec) return fail(io_error(ec));
    return {};
  }
  auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(st)) return {};
  std::filesystem::remove(path, ec);
  if (ec) return fail(io_error(ec));
  return {};
}

}  // namespace qt::core::files
