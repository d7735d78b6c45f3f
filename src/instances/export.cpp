#include "instances/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "core/zip_writer.hpp"
#include "instances/settings.hpp"
#include "state/instance_store.hpp"

namespace qt::instances {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "quarrytide_lib::instances";

// A folder waiting to be listed: where it is, its name in the archive, and
// the real folders on the way to it (a link back to one of them would walk
// forever).
struct Pending {
  fs::path path;
  std::string name;
  std::vector<fs::path> chain;
};

std::string entry_name(std::string_view prefix, const fs::path& item_name) {
  std::string n = core::utf8::lossy(item_name.native());
  std::replace(n.begin(), n.end(), '\\', '/');
  return std::string(prefix) + n;
}

core::Status copy_file_into(core::ZipWriter& zip, const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return core::fail(core::io_error_from_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu) {
    ::close(fd);
    zip.abort_file();
    return core::fail(core::AppError::io(std::string(core::kLargeFileText)));
  }
  auto copied = core::files::read_chunks(fd, [&](std::string_view chunk) { return zip.write(chunk); });
  ::close(fd);
  return copied;
}

// `own` lists the canonical paths of the archive being written (its
// temporary file and its target): an export into the game folder must not
// read its own growing output.
core::Status write_game_folder(core::ZipWriter& zip, const fs::path& game_dir, const std::vector<fs::path>& own) {
  std::error_code ec;
  auto root_real = fs::weakly_canonical(game_dir, ec);
  if (ec) root_real = game_dir;
  std::vector<Pending> stack;
  stack.push_back({game_dir, "minecraft/", {root_real}});
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    fs::directory_iterator it(folder.path, ec);
    if (ec) return core::fail(core::io_error(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const auto& item = *it;
      bool link = item.is_symlink(ec);
      if (ec) return core::fail(core::io_error(ec));
      fs::path real = folder.chain.back() / item.path().filename();
      if (link) {
        // Links are followed only while they stay inside the game folder.
        real = fs::canonical(item.path(), ec);
        if (ec || !core::paths::is_within(root_real, real)) {
          ec.clear();
          core::log::warn(kLog, "Verknüpfung außerhalb der Instanz ausgelassen: {}", item.path().string());
          continue;
        }
      }
      if (std::find(own.begin(), own.end(), real) != own.end()) continue;
      bool dir = item.is_directory(ec);
      if (ec) return core::fail(core::io_error(ec));
      auto name = entry_name(folder.name, item.path().filename());
      if (dir) {
        if (std::find(folder.chain.begin(), folder.chain.end(), real) != folder.chain.end()) {
          core::log::warn(kLog, "Verknüpfung im Kreis ausgelassen: {}", item.path().string());
          continue;
        }
        TRY(zip.add_directory(name + "/"));
        auto chain = folder.chain;
        chain.push_back(real);
        stack.push_back({item.path(), name + "/", std::move(chain)});
      } else {
        TRY(zip.begin_file(name));
        TRY(copy_file_into(zip, item.path()));
      }
    }
    if (ec) return core::fail(core::io_error(ec));
  }
  return {};
}

}  // namespace

core::Status export_instance(state::AppState& state, std::string_view id, const fs::path& path) {
  auto instance = TRY(state::load_instance(state, id));
  // Written beside the target and renamed over it once complete: the target
  // never holds half an archive, and a failed export leaves nothing.
  const fs::path temp = core::files::temp_beside(path, "part");
  auto zip = TRY(core::ZipWriter::create(temp));
  std::vector<fs::path> own;
  for (const auto& p : {temp, path}) {
    std::error_code ec;
    auto real = fs::weakly_canonical(p, ec);
    if (!ec) own.push_back(std::move(real));
  }
  auto body = [&]() -> core::Status {
    TRY(zip.begin_file(kExportManifestName));
    auto manifest = zip.write(instance.to_settings().manifest_text());
    if (!manifest) return core::fail(core::AppError::json(manifest.error().payload()));
    return write_game_folder(zip, state::instance_game_dir(state.data_dir, instance.id), own);
  };
  auto result = body();
  // The archive is closed on every way out.
  auto finished = zip.finish();
  if (result && finished && ::rename(temp.c_str(), path.c_str()) != 0) finished = core::fail(core::io_error_from_errno(errno));
  if (!result || !finished) {
    ::unlink(temp.c_str());
    return !result ? result : finished;
  }
  return {};
}

}  // namespace qt::instances
