/*
 * Wraps SQLite so that failures come back as Result values. Db opens the connection and prepares
 * statements; a Stmt is then bound, stepped and read, and finalizes itself when destroyed. Bind
 * calls can be chained because they only remember their first error, which step() reports before
 * anything runs. Column reads are strict: the stored type must match, with no conversion by
 * SQLite, and the named reads resolve to a position before sharing the same checks.
 */
#include "state/db.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace qt::state {

namespace {
// Names the stored type for error messages; NULL takes the default branch.
const char* class_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

Stmt::~Stmt() {
  // A moved-from statement holds null, so only the last owner finalizes the handle.
  if (s_) sqlite3_finalize(s_);
}

Stmt& Stmt::bind(int idx, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string may go away before
  // step().
  int rc = sqlite3_bind_text(s_, idx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}
Stmt& Stmt::bind(int idx, int64_t v) {
  int rc = sqlite3_bind_int64(s_, idx, v);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}
Stmt& Stmt::bind_null(int idx) {
  int rc = sqlite3_bind_null(s_, idx);
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

core::Result<bool> Stmt::step() {
  // The message comes from the saved code, because the connection's own error text may since have
  // been replaced by a later call.
  if (bind_error_ != SQLITE_OK) return core::fail(core::AppError::db(sqlite3_errstr(bind_error_)));
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return core::fail(core::AppError::db(sqlite3_errmsg(db_)));
}

core::Status Stmt::run() {
  // Steps until the end, since a statement that yields rows isn't complete after its first step.
  while (true) {
    bool row = TRY(step());
    if (!row) return {};
  }
}

core::Result<int> Stmt::index_of(std::string_view col) const {
  int n = sqlite3_column_count(s_);
  // The match is exact, including case, and the first of several equal names wins.
  for (int i = 0; i < n; ++i)
    if (col == sqlite3_column_name(s_, i)) return i;
  return core::fail(core::AppError::db(fmt::format("Invalid column name: {}", col)));
}

core::Result<std::optional<std::string>> Stmt::read_text(int idx, bool optional) const {
  // The type is taken before the value is read, because sqlite3_column_text may convert the column
  // and leave its type undefined. With optional false, NULL fails the test below, so a successful
  // result always holds a value.
  int t = sqlite3_column_type(s_, idx);
  if (t == SQLITE_NULL && optional) return std::optional<std::string>{};
  if (t != SQLITE_TEXT)
    return core::fail(core::AppError::db(fmt::format("Invalid column type {} at index: {}, name: {}", class_name(t), idx, sqlite3_column_name(s_, idx))));
  auto p = sqlite3_column_text(s_, idx);
  // The length is asked for after the text, so it counts the bytes of that UTF-8 form, including
  // embedded NULs.
  int n = sqlite3_column_bytes(s_, idx);
  if (!core::utf8::valid(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n))))
    return core::fail(core::AppError::db(fmt::format("Conversion error from type Text at index: {}, invalid utf-8 sequence", idx)));
  return std::optional<std::string>(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
}

core::Result<std::optional<int64_t>> Stmt::read_i64(int idx, bool optional) const {
  int t = sqlite3_column_type(s_, idx);
  if (t == SQLITE_NULL && optional) return std::optional<int64_t>{};
  if (t != SQLITE_INTEGER)
    return core::fail(core::AppError::db(fmt::format("Invalid column type {} at index: {}, name: {}", class_name(t), idx, sqlite3_column_name(s_, idx))));
  return std::optional<int64_t>(sqlite3_column_int64(s_, idx));
}

core::Result<std::string> Stmt::text(std::string_view col) const { return text_at(TRY(index_of(col))); }
core::Result<std::optional<std::string>> Stmt::opt_text(std::string_view col) const { return read_text(TRY(index_of(col)), true); }
core::Result<int64_t> Stmt::i64(std::string_view col) const { return i64_at(TRY(index_of(col))); }
core::Result<std::optional<int64_t>> Stmt::opt_i64(std::string_view col) const { return read_i64(TRY(index_of(col)), true); }

core::Result<uint32_t> Stmt::u32(std::string_view col) const {
  auto v = TRY(opt_u32(col));
  if (!v) {
    // The position is looked up again only for the message, as opt_u32 returns an empty value for
    // NULL without it.
    int idx = TRY(index_of(col));
    return core::fail(core::AppError::db(fmt::format("Invalid column type Null at index: {}, name: {}", idx, col)));
  }
  return *v;
}

core::Result<std::optional<uint32_t>> Stmt::opt_u32(std::string_view col) const {
  int idx = TRY(index_of(col));
  auto v = TRY(read_i64(idx, true));
  if (!v) return std::optional<uint32_t>{};
  // SQLite integers have 64 bits, so the range is checked before narrowing: 4294967295 passes,
  // while 4294967296 and -1 fail instead of wrapping.
  if (*v < 0 || *v > 0xFFFFFFFFll) return core::fail(core::AppError::db(fmt::format("Integer {} out of range at index {}", *v, idx)));
  return std::optional<uint32_t>(static_cast<uint32_t>(*v));
}

// Dereferencing needs no test here: with optional false, read_text either fails or returns a
// value.
core::Result<std::string> Stmt::text_at(int idx) const { return *TRY(read_text(idx, false)); }
core::Result<std::optional<std::string>> Stmt::opt_text_at(int idx) const { return read_text(idx, true); }
core::Result<int64_t> Stmt::i64_at(int idx) const { return *TRY(read_i64(idx, false)); }

core::Result<Db> Db::open(const std::filesystem::path& path) {
  const std::string p = path.string();
  // c_str() would end at an embedded NUL and open a different, shorter path.
  if (p.find('\0') != std::string::npos) return core::fail(core::AppError::db("path contains a NUL character"));
  sqlite3* h = nullptr;
  // NOMUTEX leaves the connection without a lock of its own, so callers must not use it from two
  // threads at once; AppState keeps it inside a Locked for this.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(p.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; the
    // text is copied before that.
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    if (h) sqlite3_close(h);
    return core::fail(core::AppError::db(msg));
  }
  sqlite3_extended_result_codes(h, 1);
  // A statement that meets another connection's lock retries for up to 5000 milliseconds before it
  // fails as busy.
  sqlite3_busy_timeout(h, 5000);
  return Db(h);
}

Db::~Db() {
  // close_v2 puts off the real close while statements remain, so a Stmt that outlives its Db can
  // still be finalized.
  if (h_) sqlite3_close_v2(h_);
}

core::AppError Db::last_error() const { return core::AppError::db(sqlite3_errmsg(h_)); }

core::Result<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // Only the first statement in the text is compiled, as the tail pointer is null; use exec for
  // several.
  int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) return core::fail(last_error());
  // Blank or comment-only SQL returns SQLITE_OK with no statement, which would otherwise surface
  // later as a null handle.
  if (!s) return core::fail(core::AppError::db("empty statement"));
  return Stmt(h_, s);
}

core::Status Db::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view doesn't promise.
  std::string copy(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(h_, copy.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    // SQLite allocated the message, so it is freed here, after the copy; freeing null does
    // nothing.
    sqlite3_free(err);
    return core::fail(core::AppError::db(msg));
  }
  return {};
}

}  // namespace qt::state
