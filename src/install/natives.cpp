/*
 * Rebuilds the folder of native libraries for one version. extract_natives removes the old folder,
 * creates an empty one, and hands each natives jar that is on disk to unpack_jar. That helper
 * walks the zip entries in order, filters them with is_native_entry and writes the hits side by
 * side into the folder. The first error stops the run, which can leave the folder partly filled
 * until the next call starts over.
 */
#include "install/natives.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/archive.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"
#include "meta/rules.hpp"

namespace qt::install {

namespace {

// The suffix is compared as given, so it must be passed in lower case.
bool ends_with_lower(std::string_view name, std::string_view suffix) {
  return core::strings::ascii_lower(name).ends_with(suffix);
}

core::Status unpack_jar(const std::filesystem::path& jar, const std::filesystem::path& folder) {
  auto reader = TRY(core::ArchiveReader::open(jar, core::ArchiveReader::Kind::Zip));
  while (true) {
    auto next = TRY(reader.next());
    if (!next) return {};
    const auto& e = *next;
    // Checked before the filter, so an encrypted entry fails the jar even if it would have been
    // skipped.
    if (e.encrypted) return core::fail(core::AppError::zip(e.name + ": verschlüsselte Einträge werden nicht unterstützt"));
    if (!is_native_entry(e.name)) continue;
    // Drops the directories for both separators: "windows/x64/lwjgl.dll" becomes "lwjgl.dll".
    auto cut = e.name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? e.name : e.name.substr(cut + 1);
    if (!core::paths::is_plain_component(base)) continue;

    TRY(core::files::create_dirs(folder));
    auto target = folder / base;
    // O_TRUNC lets a later entry of the same name replace an earlier one. O_NOFOLLOW makes the
    // open fail if the target is a symbolic link.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) return core::fail(core::io_error_from_errno(errno));
    // The result is kept instead of using TRY so that the descriptor is closed on failure too. A
    // close error is reported only when the copy itself succeeded.
    auto copied = reader.copy_data_to(out);
    if (::close(out) != 0 && copied) copied = core::fail(core::io_error_from_errno(errno));
    // A fault of the entry's data counts as a file fault too.
    if (!copied) return core::fail(core::AppError::io(copied.error().payload()));
  }
}

}  // namespace

bool is_native_entry(std::string_view name) {
  if (name.empty() || name.back() == '/' || name.back() == '\\') return false;
  if (name.starts_with("META-INF/")) return false;
  for (std::string_view ending : {".dll", ".so", ".dylib", ".jnilib"})
    if (ends_with_lower(name, ending)) return true;
  return false;
}

core::Status extract_natives(state::AppState& state, std::string_view version_id) {
  auto version = TRY(meta::resolve_version_chain(state.data_dir, version_id));
  return extract_natives(state, version_id, version);
}

core::Status extract_natives(state::AppState& state, std::string_view version_id, const meta::VersionJson& version) {
  const auto folder = TRY(meta::natives_dir(state.data_dir, version_id));
  std::error_code ec;
  // symlink_status looks at the entry itself, so a dangling link is found and removed as well.
  if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found) {
    std::filesystem::remove_all(folder, ec);
    if (ec) return core::fail(core::io_error(ec));
  }
  TRY(core::files::create_dirs(folder));
  for (const auto& lib : meta::resolve_libraries(state.data_dir, version.libraries, false, state.endpoints)) {
    if (!lib.is_natives) continue;
    struct stat st {};
    if (::stat(lib.path.c_str(), &st) != 0) continue;  // not downloaded: nothing to unpack
    TRY(unpack_jar(lib.path, folder));
  }
  return {};
}

}  // namespace qt::install
