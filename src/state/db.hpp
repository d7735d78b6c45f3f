#pragma once
// A thin layer over SQLite: prepared statements, typed column reads with the
// checks every row mapping relies on, and errors as Db values.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace qt::state {

class Stmt {
 public:
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Stmt(Stmt&& o) noexcept : db_(o.db_), s_(std::exchange(o.s_, nullptr)) {}
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt();

  Stmt& bind(int idx, std::string_view text);
  Stmt& bind(int idx, const char* text) { return bind(idx, std::string_view(text)); }
  Stmt& bind(int idx, const std::string& text) { return bind(idx, std::string_view(text)); }
  Stmt& bind(int idx, int64_t v);
  Stmt& bind(int idx, int v) { return bind(idx, static_cast<int64_t>(v)); }
  Stmt& bind(int idx, uint32_t v) { return bind(idx, static_cast<int64_t>(v)); }
  Stmt& bind(int idx, bool v) { return bind(idx, static_cast<int64_t>(v ? 1 : 0)); }
  Stmt& bind_null(int idx);
  template <class T>
  Stmt& bind(int idx, const std::optional<T>& v) {
    if (v) return bind(idx, *v);
    return bind_null(idx);
  }

  // Advances: true when a row is available, false at the end.
  core::Result<bool> step();
  // Runs to completion, ignoring rows.
  core::Status run();

  // Column reads by name, as the row mappings need them.
  core::Result<std::string> text(std::string_view col) const;
  core::Result<std::optional<std::string>> opt_text(std::string_view col) const;
  core::Result<int64_t> i64(std::string_view col) const;
  core::Result<std::optional<int64_t>> opt_i64(std::string_view col) const;
  core::Result<uint32_t> u32(std::string_view col) const;
  core::Result<std::optional<uint32_t>> opt_u32(std::string_view col) const;
  // Column reads by position.
  core::Result<std::string> text_at(int idx) const;
  core::Result<std::optional<std::string>> opt_text_at(int idx) const;
  core::Result<int64_t> i64_at(int idx) const;

 private:
  core::Result<int> index_of(std::string_view col) const;
  core::Result<std::optional<std::string>> read_text(int idx, bool optional) const;
  core::Result<std::optional<int64_t>> read_i64(int idx, bool optional) const;

  sqlite3* db_;
  sqlite3_stmt* s_;
  int bind_error_ = SQLITE_OK;
};

class Db {
 public:
  // Opens (creating) the file with the connection settings every statement relies on.
  static core::Result<Db> open(const std::filesystem::path& path);
  Db(Db&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Db& operator=(Db&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  ~Db();

  core::Result<Stmt> prepare(std::string_view sql);
  // Runs one or more statements without parameters.
  core::Status exec(std::string_view sql);
  sqlite3* handle() const { return h_; }
  core::AppError last_error() const;

 private:
  explicit Db(sqlite3* h) : h_(h) {}
  sqlite3* h_ = nullptr;
};

}  // namespace qt::state
