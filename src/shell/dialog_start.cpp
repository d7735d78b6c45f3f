/*
 * Turns a proposed path into a dialog's starting folder, preselected file or file name by asking
 * the file system what exists, with errors taken as "not there" instead of thrown.
 */
#include "shell/dialog_start.hpp"

namespace qt::shell {

namespace fs = std::filesystem;

fs::path save_fallback_folder(const core::Result<fs::path>& downloads, const fs::path& home) {
  std::error_code ec;
  if (downloads && fs::is_directory(*downloads, ec)) return *downloads;
  return home;
}

DialogStart dialog_start(bool save, const std::string& default_path, const fs::path& fallback) {
  DialogStart start;
  std::error_code ec;
  const fs::path p(default_path);
  // Relative paths would be read against the working folder, which means nothing to the user.
  const bool absolute = p.is_absolute();
  if (absolute && fs::is_directory(p, ec)) {
    start.folder = p;
    return start;
  }
  const bool parent_exists = absolute && p.has_parent_path() && fs::is_directory(p.parent_path(), ec);
  if (save) {
    start.folder = parent_exists ? p.parent_path() : fallback;
    // For "/a/b.zip" the name is "b.zip"; a path ending in a slash has no file name and leaves it
    // empty.
    if (p.has_filename()) start.name = p.filename().string();
    return start;
  }
  if (absolute && fs::is_regular_file(p, ec)) start.file = p;
  else if (parent_exists) start.folder = p.parent_path();
  return start;
}

}  // namespace qt::shell
