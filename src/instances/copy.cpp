/*
 * Copies a folder tree depth first by recursion; the first error passes up through every level.
 * The target folder is created before the source is opened, so it remains even when the source
 * cannot be listed.
 */
#include "instances/copy.hpp"

#include "core/files.hpp"

namespace qt::instances {

core::Status copy_dir_all(const std::filesystem::path& source, const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  TRY(core::files::create_dirs(target));
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return core::fail(core::io_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return core::fail(core::io_error(ec));
    const auto& entry = *it;
    bool is_dir = entry.is_directory(ec) && !entry.is_symlink(ec);
    if (ec) return core::fail(core::io_error(ec));
    auto dest = target / entry.path().filename();
    if (is_dir) {
      TRY(copy_dir_all(entry.path(), dest));
    } else {
      fs::copy_file(entry.path(), dest, fs::copy_options::overwrite_existing, ec);
      if (ec) return core::fail(core::io_error(ec));
    }
  }
  // A failed increment ends the loop without reaching the check inside it; without this one, a
  // partial copy would count as success.
  if (ec) return core::fail(core::io_error(ec));
  return {};
}

}  // namespace qt::instances
