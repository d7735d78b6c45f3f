#pragma once
// The one error type of the back end. Every fallible operation returns
// Result<T>; a failed command answers the error's display text.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace qt::core {

enum class ErrorKind {
  Http,
  Db,
  Keyring,
  Io,
  Json,
  Shell,
  Zip,
  Download,
  Install,
  Launch,
  Auth,
  Config,
  NotFound,
  Cancelled,
};

class AppError {
 public:
  AppError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static AppError http(std::string cause) { return {ErrorKind::Http, std::move(cause)}; }
  static AppError db(std::string cause) { return {ErrorKind::Db, std::move(cause)}; }
  static AppError keyring(std::string cause) { return {ErrorKind::Keyring, std::move(cause)}; }
  static AppError io(std::string cause) { return {ErrorKind::Io, std::move(cause)}; }
  static AppError json(std::string cause) { return {ErrorKind::Json, std::move(cause)}; }
  static AppError shell(std::string cause) { return {ErrorKind::Shell, std::move(cause)}; }
  static AppError zip(std::string cause) { return {ErrorKind::Zip, std::move(cause)}; }
  static AppError download(std::string msg) { return {ErrorKind::Download, std::move(msg)}; }
  static AppError install(std::string msg) { return {ErrorKind::Install, std::move(msg)}; }
  static AppError launch(std::string msg) { return {ErrorKind::Launch, std::move(msg)}; }
  static AppError auth(std::string msg) { return {ErrorKind::Auth, std::move(msg)}; }
  static AppError config(std::string msg) { return {ErrorKind::Config, std::move(msg)}; }
  static AppError not_found(std::string msg) { return {ErrorKind::NotFound, std::move(msg)}; }
  static AppError cancelled() { return {ErrorKind::Cancelled, {}}; }

  ErrorKind kind() const { return kind_; }
  // The wrapped cause (variants Http..Zip) or the message (Download..NotFound).
  const std::string& payload() const { return text_; }
  // Whether the error wraps a library's error (it has a source).
  bool has_source() const { return kind_ <= ErrorKind::Zip; }

  // The German text the user sees.
  std::string display() const;
  // Variant name with the payload, for start-up failure reports.
  std::string debug() const;

 private:
  ErrorKind kind_;
  std::string text_;
};

// A result the caller must look at: dropping a returned Result or Status is
// a compile-time warning (an error with -Werror). Where an error is really of
// no interest, say so with an explicit `(void)` and a comment why.
template <class T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
  using Base = std::expected<T, AppError>;

 public:
  using Base::Base;
  using Base::operator=;
  Result() = default;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};
using Status = Result<void>;

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }

// The text a failed command answers: exactly the display text.
std::string error_into_string(AppError err);

// Wraps an errno value as an Io error with the system's description.
AppError io_error_from_errno(int err);
AppError io_error(const std::error_code& ec);

}  // namespace qt::core

// Unwraps a Result or returns its error from the enclosing function. It takes
// a temporary or an explicit std::move(r): unwrapping moves the value out, so
// a named Result the caller still holds would be left emptied.
// Never inside a braced initializer, after a member built before it: g++
// does not destroy the members already built when the return leaves the
// braces, so they leak. Take the value into a local first.
#define TRY(...)                                                                                 \
  ({                                                                                             \
    static_assert(!::std::is_lvalue_reference_v<decltype((__VA_ARGS__))>,                        \
                  "TRY moves the value out of its argument: pass a temporary or std::move(r)");   \
    auto&& qt_try_result_ = (__VA_ARGS__);                                                       \
    if (!qt_try_result_) return ::std::unexpected(std::move(qt_try_result_).error());            \
    std::move(qt_try_result_).value();                                                           \
  })
