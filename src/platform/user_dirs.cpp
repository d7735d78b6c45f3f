/*
 * Finds the download folder by reading the desktop's user-dirs.dirs file and falls back to a fixed
 * folder under the home. downloads_dir() takes the environment, download_dir_for() picks and reads
 * the file, and download_dir_entry() runs line_value() over its lines. Only a missing home folder
 * is an error; an unreadable file or one without a usable entry leads to the fallback.
 */
#include "platform/user_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace qt::platform {

namespace {

constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
// The file is a few lines; anything larger is not one.
constexpr std::streamsize kMaxUserDirsBytes = 64 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One line's value, or nothing when the line is no entry that counts.
std::optional<std::filesystem::path> line_value(std::string_view line, const std::filesystem::path& home) {
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < line.size() && is_blank(line[i])) ++i;
  };
  skip_blanks();
  // Comment lines fail here because they start with "#". A longer name with the same beginning
  // passes this test but fails at the "=" check below.
  if (line.substr(i, kKey.size()) != kKey) return std::nullopt;
  i += kKey.size();
  skip_blanks();
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  ++i;
  skip_blanks();
  if (i >= line.size() || line[i] != '"') return std::nullopt;
  ++i;
  bool relative = false;
  // The slash is consumed too, so "$HOME/Stuff" leaves "Stuff". With a leading slash left in, home
  // / value would discard the home part.
  if (line.substr(i, 6) == "$HOME/") {
    relative = true;
    i += 6;
  } else if (i >= line.size() || line[i] != '/') {
    return std::nullopt;
  }
  std::string value;
  while (i < line.size() && line[i] != '"') {
    // Skipping the backslash first lets an escaped quote into the value instead of ending it: a\"b
    // gives a"b. A backslash at the very end of the line is kept as itself.
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value.push_back(line[i]);
    ++i;
  }
  // System calls end a path at the first zero byte, so such a value would name another folder than
  // the one written.
  if (value.find('\0') != std::string::npos) return std::nullopt;
  if (!relative) return std::filesystem::path(value);
  // A bare "$HOME/" means the home folder itself; joining an empty path would add a trailing
  // slash.
  return value.empty() ? home : home / value;
}

}  // namespace

std::optional<std::filesystem::path> download_dir_entry(std::string_view text, const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Lines that do not count leave an earlier find untouched.
    if (auto v = line_value(line, home)) found = std::move(v);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

std::filesystem::path download_dir_for(const std::filesystem::path& home, const std::filesystem::path& config_home) {
  // A relative config folder is treated like an unset one, so the result does not depend on the
  // working directory.
  std::filesystem::path config = config_home.is_absolute() ? config_home : home / ".config";
  std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
  if (in) {
    std::string text(static_cast<size_t>(kMaxUserDirsBytes), '\0');
    in.read(text.data(), kMaxUserDirsBytes);
    // A file shorter than the buffer ends the read early and sets the stream's fail state, so the
    // byte count is what tells how much text there is.
    text.resize(static_cast<size_t>(in.gcount()));
    if (auto dir = download_dir_entry(text, home)) return *dir;
  }
  return home / "Downloads";
}

core::Result<std::filesystem::path> downloads_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME is refused like a missing one, since joining to it would give a relative path.
  if (!home || !*home) return core::fail(core::AppError::shell("Kein Benutzerordner (HOME) gefunden"));
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return download_dir_for(home, config ? std::filesystem::path(config) : std::filesystem::path());
}

}  // namespace qt::platform
