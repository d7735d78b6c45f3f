/*
 * Words AppError values for the user and for reports, and turns system error codes into Io errors.
 * display puts a German prefix before a wrapped cause but passes finished messages through, while
 * debug gives the variant name with the quoted payload. Both io_error functions end in the same
 * text form, so an errno value and an equal std::error_code read alike.
 */
#include "core/error.hpp"

#include <cstring>
#include <system_error>

namespace qt::core {

namespace {
const char* variant_name(ErrorKind k) {
  switch (k) {
    case ErrorKind::Http: return "Http";
    case ErrorKind::Db: return "Db";
    case ErrorKind::Keyring: return "Keyring";
    case ErrorKind::Io: return "Io";
    case ErrorKind::Json: return "Json";
    case ErrorKind::Shell: return "Shell";
    case ErrorKind::Zip: return "Zip";
    case ErrorKind::Download: return "Download";
    case ErrorKind::Install: return "Install";
    case ErrorKind::Launch: return "Launch";
    case ErrorKind::Auth: return "Auth";
    case ErrorKind::Config: return "Config";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::Cancelled: return "Cancelled";
  }
  return "Unknown";
}

// Escapes what would break the quoting or the line; other bytes, UTF-8 included, are copied as
// they are.
std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}
}  // namespace

std::string AppError::display() const {
  switch (kind_) {
    case ErrorKind::Http: return "Netzwerkfehler: " + text_;
    case ErrorKind::Db: return "Datenbankfehler: " + text_;
    case ErrorKind::Keyring: return "Schlüsselbund-Fehler: " + text_;
    case ErrorKind::Io: return "Dateifehler: " + text_;
    case ErrorKind::Json: return "Ungültiges JSON: " + text_;
    case ErrorKind::Shell: return "WebKitGTK-Fehler: " + text_;
    case ErrorKind::Zip: return "Archiv-Fehler: " + text_;
    case ErrorKind::Download: return "Download fehlgeschlagen: " + text_;
    case ErrorKind::Install:
    case ErrorKind::Launch:
    case ErrorKind::Auth:
    case ErrorKind::Config:
    // These kinds carry a complete message, so a prefix would only repeat it.
    case ErrorKind::NotFound: return text_;
    case ErrorKind::Cancelled: return "Anmeldung abgebrochen";
  }
  // Reached for a kind outside the enumerators, which a cast could produce.
  return text_;
}

std::string AppError::debug() const {
  if (kind_ == ErrorKind::Cancelled) return "Cancelled";
  return std::string(variant_name(kind_)) + "(" + quote(text_) + ")";
}

std::string error_into_string(AppError err) { return err.display(); }

// On Linux, ENOENT gives "No such file or directory (os error 2)".
AppError io_error_from_errno(int err) { return AppError::io(std::generic_category().message(err) + " (os error " + std::to_string(err) + ")"); }

AppError io_error(const std::error_code& ec) {
  // In these two categories the value is an errno number on POSIX systems. Numbers of another
  // category mean something else, so just its message is kept.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return io_error_from_errno(ec.value());
  return AppError::io(ec.message());
}

}  // namespace qt::core
