/*
 * Builds a ZIP archive one entry after another, in a file or in a string. Starting an entry writes
 * a local header with zero sizes; write() feeds the deflate stream, and ending the entry patches
 * CRC and sizes into that header and moves the record to `entries`. At most one entry is open, and
 * starting another ends it first. finish() turns the collected records into the central directory.
 * `pos` ties it together: it is the archive length and the source of every stored offset.
 */
#include "core/zip_writer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <optional>

#include "core/files.hpp"

namespace qt::core {

namespace {

constexpr uint16_t kDosTime = 0x0000;  // 00:00:00
// Month 1 shifted left by 5 plus day 1 gives 0x21; the year counts from 1980 and is 0.
constexpr uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr uint32_t kFileMode = 0100644;
constexpr uint32_t kDirMode = 040755;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kUtf8Flag = 0x0800;

// ZIP numbers are little-endian whatever the host's order: 0x0800 is written as 00 08.
void put16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// What the central directory needs to know of an entry. `offset` is where its local header starts;
// CRC and sizes stay 0 until data is written. The sizes have 64 bits so that passing the 32-bit
// limit can be noticed.
struct EntryRecord {
  std::string name;
  uint16_t method = 0;
  uint32_t mode = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

// The fields local header and central directory record share, from the flags
// to the name length.
void put_common_fields(std::string& b, const EntryRecord& e) {
  put16(b, is_ascii(e.name) ? 0 : kUtf8Flag);
  put16(b, e.method);
  put16(b, kDosTime);
  put16(b, kDosDate);
  put32(b, e.crc);
  // The casts lose nothing, as write() and end_open() drop entries whose sizes exceed 32 bits.
  put32(b, static_cast<uint32_t>(e.compressed));
  put32(b, static_cast<uint32_t>(e.size));
  put16(b, static_cast<uint16_t>(e.name.size()));
}

}  // namespace

struct ZipWriter::Impl {
  int fd = -1;
  bool memory = false;  // the archive grows in `bytes` instead of a file
  std::string bytes;
  uint64_t pos = 0;
  std::vector<EntryRecord> entries;
  std::optional<EntryRecord> open;  // the file entry being written
  // zlib's internal state points back to this struct, so its address must not change. Moving a
  // ZipWriter moves only the pointer to Impl.
  z_stream z{};
  bool z_ready = false;
  bool finished = false;

  ~Impl() {
    if (z_ready) deflateEnd(&z);
    if (fd >= 0) ::close(fd);
  }

  // Output that extends the archive passes through here, so `pos` stays in step; it advances only
  // after a successful write.
  core::Status write_raw(std::string_view data) {
    if (memory)
      bytes.append(data);
    else
      TRY(core::files::write_all(fd, data));
    pos += data.size();
    return {};
  }

  // Overwrites bytes in place without touching `pos`. pwrite() also leaves the file position at
  // the end, where the next write_raw() continues.
  bool patch_at(uint64_t offset, std::string_view data) {
    if (memory) {
      bytes.replace(offset, data.size(), data);
      return true;
    }
    return ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(data.size());
  }

  std::string local_header(const EntryRecord& e) {
    std::string h;
    put32(h, 0x04034b50);
    put16(h, 20);
    put_common_fields(h, e);
    put16(h, 0);
    h += e.name;
    return h;
  }

  core::Status start(EntryRecord e) {
    // The header stores the name length in 16 bits.
    if (e.name.size() > 0xFFFF) return core::fail(core::AppError::zip("Dateiname zu lang"));
    e.offset = pos;
    auto h = local_header(e);
    auto r = write_raw(h);
    if (!r) return core::fail(core::AppError::zip(r.error().payload()));
    // Folders have no data, so their zero CRC and sizes are already right and the record is
    // complete.
    if (e.method == 0) {
      entries.push_back(std::move(e));
      return {};
    }
    if (!z_ready) {
      // Negative window bits give a raw deflate stream without zlib header and trailer, as ZIP
      // requires.
      if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return core::fail(core::AppError::zip("deflate"));
      z_ready = true;
    } else {
      // Reuses the allocated compressor and also discards whatever an aborted entry left in it.
      deflateReset(&z);
    }
    open = std::move(e);
    return {};
  }

  core::Status deflate_chunk(std::string_view in, int flush) {
    char out[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return core::fail(core::AppError::io("deflate"));
      size_t have = sizeof out - z.avail_out;
      TRY(write_raw(std::string_view(out, have)));
      open->compressed += have;
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return {};
  }

  core::Status write(std::string_view bytes) {
    if (!open) return core::fail(core::AppError::io("no entry"));
    if (open->size + bytes.size() > kMax32) {
      // The entry cannot be written without ZIP64 sizes: it is dropped.
      abort_open();
      return core::fail(core::AppError::io(std::string(kLargeFileText)));
    }
    // zlib counts in uInt; feed large buffers in pieces.
    while (!bytes.empty()) {
      // 2.5 MiB, for example, goes in as pieces of 1, 1 and 0.5 MiB.
      auto piece = bytes.substr(0, 1u << 20);
      open->crc = static_cast<uint32_t>(crc32(open->crc, reinterpret_cast<const Bytef*>(piece.data()),
                                              static_cast<uInt>(piece.size())));
      open->size += piece.size();
      TRY(deflate_chunk(piece, Z_NO_FLUSH));
      bytes.remove_prefix(piece.size());
    }
    return {};
  }

  core::Status end_open() {
    if (!open) return {};
    auto r = deflate_chunk({}, Z_FINISH);
    // Incompressible data can grow when deflated, so the compressed size needs its own check
    // although write() limits the input.
    if (r && open->compressed > kMax32) r = core::fail(core::AppError::io(std::string(kLargeFileText)));
    if (!r) {
      abort_open();
      return r;
    }
    // Sizes and CRC go into the local header now that they are known.
    std::string patch;
    put32(patch, open->crc);
    put32(patch, static_cast<uint32_t>(open->compressed));
    put32(patch, static_cast<uint32_t>(open->size));
    // CRC and sizes start 14 bytes into the header: a signature of 4 bytes, then version, flags,
    // method, time and date of 2 each.
    if (!patch_at(open->offset + 14, patch)) {
      // errno is saved first, because the file calls in abort_open() may overwrite it.
      int e = errno;
      abort_open();
      return core::fail(core::io_error_from_errno(e));
    }
    entries.push_back(std::move(*open));
    open.reset();
    return {};
  }

  // Cuts the archive back to where the entry's header began. For a file, the seek is needed
  // because ftruncate() leaves the position alone, and the next write would otherwise leave a gap
  // of zeros.
  void abort_open() {
    if (!open) return;
    if (memory) {
      bytes.resize(open->offset);
      pos = open->offset;
    } else if (::ftruncate(fd, static_cast<off_t>(open->offset)) == 0 &&
        ::lseek(fd, static_cast<off_t>(open->offset), SEEK_SET) >= 0)
      pos = open->offset;
    open.reset();
  }

  core::Status finish() {
    if (finished) return {};
    // Set before any work, so that neither a second call nor the destructor can write another
    // directory.
    finished = true;
    // A failure here drops only the open entry. The directory for the completed ones is still
    // written, and the error is returned at the end.
    auto ended = end_open();
    uint64_t cd_start = pos;
    std::string cd;
    for (const auto& e : entries) {
      // 0xFFFFFFFF itself is the marker for "see the ZIP64 field", so an offset of exactly that
      // value needs the field too.
      bool zip64 = e.offset >= kMax32;
      uint16_t needed = zip64 ? 45 : 20;
      put32(cd, 0x02014b50);
      put16(cd, static_cast<uint16_t>((3 << 8) | needed));
      put16(cd, needed);
      put_common_fields(cd, e);
      // The extra field takes 12 bytes: tag 2, length 2, offset 8.
      put16(cd, zip64 ? 12 : 0);
      put16(cd, 0);  // comment
      put16(cd, 0);  // disk
      put16(cd, 0);  // internal attributes
      // Unix modes sit in the upper half of the external attributes: 0100644 is 0x81A4 and becomes
      // 0x81A40000.
      put32(cd, e.mode << 16);
      put32(cd, zip64 ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(e.offset));
      cd += e.name;
      if (zip64) {
        put16(cd, 0x0001);
        put16(cd, 8);
        put64(cd, e.offset);
      }
    }
    uint64_t cd_size = cd.size();
    uint64_t count = entries.size();
    bool zip64_end = count >= 0xFFFF || cd_start >= kMax32 || cd_size >= kMax32;
    std::string tail;
    if (zip64_end) {
      uint64_t record_at = cd_start + cd_size;
      put32(tail, 0x06064b50);
      // Counts the bytes after this field: 2 + 2 + 4 + 4 and four numbers of 8.
      put64(tail, 44);
      put16(tail, (3 << 8) | 45);
      put16(tail, 45);
      put32(tail, 0);
      put32(tail, 0);
      put64(tail, count);
      put64(tail, count);
      put64(tail, cd_size);
      put64(tail, cd_start);
      put32(tail, 0x07064b50);
      put32(tail, 0);
      put64(tail, record_at);
      put32(tail, 1);
    }
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    // With 70000 entries this field holds 0xFFFF and the ZIP64 record holds the real count.
    put16(tail, static_cast<uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
    put16(tail, static_cast<uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
    put32(tail, static_cast<uint32_t>(cd_size >= kMax32 ? kMax32 : cd_size));
    put32(tail, static_cast<uint32_t>(cd_start >= kMax32 ? kMax32 : cd_start));
    put16(tail, 0);
    auto written = write_raw(cd + tail);
    int rc = memory ? 0 : ::close(fd);
    // Keeps Impl's destructor from closing the descriptor again.
    fd = -1;
    if (!written) return core::fail(core::AppError::zip(written.error().payload()));
    if (rc != 0) return core::fail(core::AppError::zip(core::io_error_from_errno(errno).payload()));
    if (!ended) return ended;
    return {};
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() {
  // A moved-from writer has no Impl. An error can't be reported from here, so callers who need the
  // outcome must call finish() themselves.
  if (impl_ && !impl_->finished) (void)impl_->finish();
}

core::Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return core::fail(core::io_error_from_errno(errno));
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  return ZipWriter(std::move(impl));
}

ZipWriter ZipWriter::in_memory() {
  auto impl = std::make_unique<Impl>();
  impl->memory = true;
  return ZipWriter(std::move(impl));
}

uint64_t ZipWriter::size() const { return impl_->pos; }

// Moves the string out, so it is of use once, after finish() has added the directory.
std::string ZipWriter::take_bytes() { return std::move(impl_->bytes); }

core::Status ZipWriter::add_directory(std::string_view name) {
  // If the previous file can't be completed, its error is returned and the new entry is not
  // started.
  if (impl_->open) TRY(impl_->end_open());
  EntryRecord e;
  e.name = std::string(name);
  e.method = 0;
  e.mode = kDirMode;
  return impl_->start(std::move(e));
}

core::Status ZipWriter::begin_file(std::string_view name) {
  if (impl_->open) TRY(impl_->end_open());
  EntryRecord e;
  e.name = std::string(name);
  e.method = 8;
  e.mode = kFileMode;
  return impl_->start(std::move(e));
}

core::Status ZipWriter::write(std::string_view bytes) { return impl_->write(bytes); }

void ZipWriter::abort_file() { impl_->abort_open(); }

core::Status ZipWriter::finish() { return impl_->finish(); }

}  // namespace qt::core
