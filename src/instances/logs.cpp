/*
 * Lists, reads and copies out the log files in an instance's launcher-logs folder. Each call works
 * on the disk afresh and keeps no state. Listing answers problems with a shorter or empty list,
 * while reading and exporting report them as errors. Export goes through the read, so both accept
 * the same names.
 */
#include "instances/logs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "instances/records.hpp"

namespace qt::instances {

core::json::ordered LogFileInfo::serialize() const {
  core::json::ordered j;
  j["name"] = name;
  j["size"] = size;
  j["modified"] = modified;
  return j;
}

std::vector<LogFileInfo> logs_list(state::AppState& state, std::string_view id) {
  namespace fs = std::filesystem;
  std::vector<LogFileInfo> out;
  if (!core::paths::is_portable_name(id)) return out;
  std::error_code ec;
  fs::directory_iterator it(launcher_logs_dir(state.data_dir, id), ec);
  if (ec) return out;
  // A failed increment turns the iterator into the end iterator, so the files found so far are
  // still returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    struct stat st {};
    // lstat describes the entry itself, so a link is seen as a link and not as its target.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;  // folders and links are skipped
    LogFileInfo info;
    info.name = core::utf8::lossy(it->path().filename().native());
    info.size = static_cast<uint64_t>(st.st_size);
    info.modified = st.st_mtim.tv_sec < 0 ? 0 : static_cast<int64_t>(st.st_mtim.tv_sec);
    out.push_back(std::move(info));
  }
  // Files with the same second keep the order in which the folder listed them.
  std::stable_sort(out.begin(), out.end(),
                   [](const LogFileInfo& a, const LogFileInfo& b) { return a.modified > b.modified; });
  return out;
}

core::Result<std::string> read_launcher_log(state::AppState& state, std::string_view id, std::string_view name) {
  // With separators and ".." refused, the name can't lead out of the log folder.
  if (name.find_first_of("/:\\") != std::string_view::npos || name.find("..") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return core::fail(core::AppError::not_found("Ungültiger Log-Name."));
  if (!core::paths::is_portable_name(id)) return core::fail(core::AppError::not_found("Log nicht gefunden."));
  auto path = launcher_logs_dir(state.data_dir, id);
  if (!name.empty()) path /= std::string(name);
  auto bytes = core::files::read(path);
  if (!bytes) return core::fail(core::AppError::not_found("Log nicht gefunden."));
  return core::utf8::lossy(*bytes);
}

core::Status export_launcher_log(state::AppState& state, std::string_view id, std::string_view name,
                                 const std::filesystem::path& dest) {
  // A failed read returns here, before dest is created or emptied.
  auto text = TRY(read_launcher_log(state, id, name));
  return core::files::write_in_place(dest, text);
}

}  // namespace qt::instances
