#include "skins/library.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
