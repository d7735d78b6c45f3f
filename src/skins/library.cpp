#include "skins/library.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/base64.hpp"
#include "core/files.hpp"
#include "core/hash.hpp"
#include "core/random.hpp"
#include "core/strings.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "state/skin_store.hpp"

namespace qt::skins {

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr size_t kPngHeadBytes = 24;

uint32_t be32(std::string_view s, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// What the image data of a width × height image inflates to: per row one
// filter byte and the row's pixels packed to whole bytes, for each of the
// seven passes of an interlaced image. A colour type and bit depth that no
// image has count as the widest pixel there is (64 bits).
uint64_t image_data_bytes(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type, uint8_t interlace) {
  auto valid_depth = [&] {
    switch (colour_type) {
      case 0: return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 || bit_depth == 16;
      case 3: return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
      case 2: case 4: case 6: return bit_depth == 8 || bit_depth == 16;
      default: return false;
    }
  };
  const uint64_t channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
  const uint64_t bits = valid_depth() ? channels * bit_depth : 64;
  auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
  if (interlace == 0) return rows(width, height);
  static constexpr uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& [x0, y0, dx, dy] : kPasses)
    total += rows(width > x0 ? (width - x0 + dx - 1) / dx : 0, height > y0 ? (height - y0 + dy - 1) / dy : 0);
  return total;
}

// Whether the image data (the IDAT chunks, one zlib stream) inflates to more
// than `limit` bytes; inflated a piece at a time and no further than that.
// Chunks are followed as far as their lengths hold; data that cannot be
// inflated ends the count.
bool image_data_exceeds(std::string_view png, uint64_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  unsigned char out[16384];
  uint64_t inflated = 0;
  bool over = false, ended = false;
  for (size_t pos = kPngSignature.size(); !over && !ended && png.size() - pos >= 8;) {
    const uint32_t length = be32(png, pos);
    const std::string_view type = png.substr(pos + 4, 4);
    const size_t start = pos + 8;
    const size_t present = static_cast<size_t>(std::min<uint64_t>(length, png.size() - start));
    if (type == "IEND") break;
    if (type == "IDAT") {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(png.data() + start));
      z.avail_in = static_cast<uInt>(present);
      while (true) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        inflated += sizeof out - z.avail_out;
        if (inflated > limit) over = true;
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) ended = true;
        if (over || ended || rc == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out > 0)) break;
      }
    }
    if (present < length) break;
    pos = start + present + 4;
    if (pos > png.size()) break;
  }
  inflateEnd(&z);
  return over;
}

std::string new_skin_id() {
  auto id = core::random::uuid_v4();
  std::erase(id, '-');
  return id;
}

Skin from_row(const std::filesystem::path& data_dir, state::SkinRow row) {
  Skin s;
  s.image_path = skin_file_path(data_dir, row.sha1);
  s.id = std::move(row.id);
  s.name = std::move(row.name);
  s.variant = variant_from_stored(row.variant);
  s.sha1 = std::move(row.sha1);
  s.created_at = row.created_at;
  s.last_used_at = row.last_used_at;
  return s;
}

// The skin with its data URL, or none when its image can't be read.
std::optional<Skin> with_data_url(Skin s) {
  auto bytes = core::files::read(s.image_path);
  if (!bytes) return std::nullopt;
  s.data_url = png_data_url(*bytes);
  return s;
}

core::Status write_image(const std::filesystem::path& data_dir, std::string_view sha1, std::string_view bytes) {
  TRY(core::files::create_dirs(data_dir / "skins"));
  return core::files::write_atomic(skin_file_path(data_dir, sha1), bytes);
}

// The head and length of a file: the whole content when it may be a skin,
// only the first bytes of a larger one (the checks refuse it either way).
struct FileHead {
  std::string bytes;
  uint64_t size = 0;
};

core::Result<FileHead> read_head_or_all(const std::filesystem::path& path) {
  int fd = TRY(core::files::open_regular(path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return core::fail(core::io_error_from_errno(e));
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const size_t wanted = size > kMaxSkinBytes ? kPngHeadBytes : static_cast<size_t>(size);
  std::string bytes(wanted, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return core::fail(core::io_error_from_errno(e));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  // A file read whole is as long as what was read (it may have changed meanwhile).
  return FileHead{std::move(bytes), size > kMaxSkinBytes ? size : got};
}

// The stem of a path's file name as a skin name; "Skin" without a file name.
std::string name_from_path(const std::filesystem::path& path) {
  auto file = path.filename();
  if (file.empty()) return "Skin";
  std::string f = file.string();
  if (f == "..") return f;
  auto dot = f.rfind('.');
  if (dot == std::string::npos || dot == 0) return core::utf8::lossy(f);
  return core::utf8::lossy(std::string_view(f).substr(0, dot));
}

}  // namespace

std::string_view variant_name(SkinVariant v) { return v == SkinVariant::Slim ? "slim" : "classic"; }

SkinVariant variant_from_stored(std::string_view text) {
  return text.size() == 4 && core::strings::ascii_iequal(text, "slim") ? SkinVariant::Slim : SkinVariant::Classic;
}

core::json::ordered Skin::serialize() const {
  core::json::ordered j;
  j["id"] = id;
  j["name"] = name;
  j["variant"] = std::string(variant_name(variant));
  j["sha1"] = sha1;
  j["createdAt"] = created_at;
  j["lastUsedAt"] = last_used_at ? core::json::ordered(*last_used_at) : core::json::ordered(nullptr);
  j["dataUrl"] = data_url;
  return j;
}

std::string png_data_url(std::string_view bytes) { return "data:image/png;base64," + core::base64_encode(bytes); }

std::filesystem::path skin_file_path(const std::filesystem::path& data_dir, std::string_view sha1) {
  return data_dir / "skins" / (std::string(sha1) + ".png");
}

std::string sanitize_skin_name(std::string_view name) {
  auto cut = core::utf8::truncate_chars(core::utf8::trim(name), 48);
  if (cut.empty()) return "Skin";
  return cut;
}

core::Status check_skin_png(std::string_view head, uint64_t total_size) {
  if (total_size < kPngHeadBytes || head.size() < kPngHeadBytes || !head.starts_with(kPngSignature) ||
      head.substr(12, 4) != "IHDR")
    return core::fail(core::AppError::install("Das ist keine PNG-Datei."));
  if (total_size > kMaxSkinBytes) return core::fail(core::AppError::install("Die Skin-Datei ist zu groß."));
  uint32_t width = be32(head, 16);
  uint32_t height = be32(head, 20);
  if (width != 64 || (height != 64 && height != 32))
    return core::fail(core::AppError::install("Ein Skin muss 64×64 (oder 64×32) Pixel groß sein, diese Datei ist " +
                                              std::to_string(width) + "×" + std::to_string(height) + "."));
  // The image data of a whole file may not inflate past what its size needs.
  if (head.size() >= total_size && head.size() > 28 &&
      image_data_exceeds(head, image_data_bytes(width, height, static_cast<uint8_t>(head[24]),
                                                static_cast<uint8_t>(head[25]), static_cast<uint8_t>(head[28]))))
    return core::fail(core::AppError::install("Das ist keine PNG-Datei."));
  return {};
}

core::Result<std::optional<std::string>> find_skin_by_sha1(state::AppState& state, std::string_view sha1) {
  auto db = state.db.lock();
  return state::find_skin_id_by_sha1(*db, sha1);
}

core::Result<Skin> load_skin(state::AppState& state, std::string_view id) {
  std::optional<state::SkinRow> row;
  {
    auto db = state.db.lock();
    row = TRY(state::load_skin_row(*db, id));
  }
  if (!row) return core::fail(core::AppError::not_found("Skin nicht gefunden."));
  auto skin = with_data_url(from_row(state.data_dir, std::move(*row)));
  if (!skin) return core::fail(core::AppError::not_found("Die Skin-Datei fehlt."));
  return std::move(*skin);
}

core::Result<Skin> import_skin_png(state::AppState& state, std::string_view name, SkinVariant variant,
                                   std::string_view bytes) {
  TRY(check_skin_png(bytes, bytes.size()));
  auto digest = core::sha1_hex(bytes);
  if (auto existing = TRY(find_skin_by_sha1(state, digest))) {
    // The same image again: the entry stays as it is; an image that has gone
    // from the folder is written back so the entry is whole again.
    if (!core::files::entry_exists(skin_file_path(state.data_dir, digest))) TRY(write_image(state.data_dir, digest, bytes));
    return load_skin(state, *existing);
  }
  TRY(write_image(state.data_dir, digest, bytes));
  state::SkinRow row;
  row.id = new_skin_id();
  {
    auto db = state.db.lock();
    row.name = sanitize_skin_name(name);
    row.variant = std::string(variant_name(variant));
    row.sha1 = digest;
    row.created_at = core::unix_now();
    TRY(state::insert_skin_row(*db, row));
  }
  return load_skin(state, row.id);
}

core::Result<std::vector<Skin>> list_skins(state::AppState& state) {
  std::vector<state::SkinRow> rows;
  {
    auto db = state.db.lock();
    rows = TRY(state::list_skin_rows(*db));
  }
  std::vector<Skin> out;
  out.reserve(rows.size());
  for (auto& r : rows)
    if (auto s = with_data_url(from_row(state.data_dir, std::move(r)))) out.push_back(std::move(*s));
  return out;
}

core::Result<Skin> add_skin_file(state::AppState& state, const std::filesystem::path& path,
                                 const std::optional<std::string>& name, SkinVariant variant) {
  auto file = TRY(read_head_or_all(path));
  std::string chosen = name ? *name : name_from_path(path);
  if (file.size > file.bytes.size()) {
    // Only the head was read: the checks refuse the file by its head and size.
    TRY(check_skin_png(file.bytes, file.size));
    return core::fail(core::AppError::install("Die Skin-Datei ist zu groß."));
  }
  return import_skin_png(state, chosen, variant, file.bytes);
}

core::Result<Skin> update_skin(state::AppState& state, std::string_view id, std::string_view name, SkinVariant variant) {
  TRY(load_skin(state, id));
  {
    auto db = state.db.lock();
    TRY(state::update_skin_row(*db, id, sanitize_skin_name(name), variant_name(variant)));
  }
  return load_skin(state, id);
}

core::Status delete_skin(state::AppState& state, std::string_view id) {
  std::optional<state::SkinRow> row;
  {
    auto db = state.db.lock();
    row = TRY(state::load_skin_row(*db, id));
  }
  if (!row) return core::fail(core::AppError::not_found("Skin nicht gefunden."));
  {
    auto db = state.db.lock();
    TRY(state::delete_skin_row(*db, id));
  }
  if (!TRY(find_skin_by_sha1(state, row->sha1))) {
    std::error_code ec;
    // A file that can't be removed only costs space; the entry is gone either way.
    std::filesystem::remove(skin_file_path(state.data_dir, row->sha1), ec);
  }
  return {};
}

core::Status export_skin(state::AppState& state, std::string_view id, const std::filesystem::path& dest) {
  auto skin = TRY(load_skin(state, id));
  std::error_code ec;
  std::filesystem::copy_file(skin.image_path, dest, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return core::fail(core::io_error(ec));
  return {};
}

}  // namespace qt::skins
