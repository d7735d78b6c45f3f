/*
 * Builds the package for sharing an instance: a manifest of its enabled content and, on request, a
 * zip of its configuration folders as base64. build_share_export first tries to identify files,
 * then scans them and sorts the entries into content and skipped. build_config_archive walks the
 * folders into an in-memory zip, whose size is checked after each addition so that an oversized
 * configuration stops early.
 */
#include "content/share_build.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "catalogue/installed.hpp"
#include "content/updates.hpp"
#include "core/files.hpp"
#include "core/log.hpp"
#include "core/zip_writer.hpp"
#include "state/instance_row.hpp"
#include "state/instance_store.hpp"

namespace qt::content {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "quarrytide_lib::content::share";
constexpr const char* kConfigFolders[] = {"config", "defaultconfigs"};

// The division rounds down: 9961472 bytes (9.5 MB) are reported as 9 MB.
core::Status too_large(uint64_t length) {
  return core::fail(core::AppError::install(
      fmt::format("Die Konfigurationsdateien sind zu groß ({} MB, max. 8 MB). Teile das Modpack ohne Konfiguration.",
                  length / (1024 * 1024))));
}

core::Status check_length(const core::ZipWriter& zip) {
  // An archive of exactly the limit still passes.
  if (zip.size() > kMaxShareArchiveBytes) return too_large(zip.size());
  return {};
}

core::AppError io_error(const std::error_code& ec, const fs::path& path) {
  return core::AppError::io(fmt::format("{}: {}", path.string(), ec.message()));
}

// Copies one regular file into the open entry, opened without following a
// link that took its place since it was listed.
core::Status add_file_bytes(core::ZipWriter& zip, const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging should a pipe have replaced the file since it was
  // listed; O_NOFOLLOW makes it fail on a link.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return core::fail(core::io_error_from_errno(errno));
  // TRY inside the lambda leaves only the lambda. The error comes back in `copied`, so the
  // descriptor is closed before it is returned.
  auto copied = core::files::read_chunks(fd, [&](std::string_view chunk) -> core::Status {
    TRY(zip.write(chunk));
    return check_length(zip);
  });
  ::close(fd);
  return copied;
}

// Walks one folder depth first and adds its folders and files under `name`.
core::Status add_folder(core::ZipWriter& zip, const fs::path& base, std::string_view name) {
  std::vector<fs::path> stack{base};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return core::fail(io_error(ec, dir));
    // A failed increment turns the iterator into the end iterator. The loop then stops as if it
    // were done, which is why ec is tested again after it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path path = it->path();
      // For base "game/config" and path "game/config/a/b.toml" this is "a/b.toml", and the entry
      // becomes "config/a/b.toml".
      std::string rel = path.lexically_relative(base).generic_string();
      for (auto& c : rel)
        if (c == '\\') c = '/';
      const std::string entry = fmt::format("{}/{}", name, rel);
      std::error_code kind_ec;
      const auto status = fs::symlink_status(path, kind_ec);
      // Links are not followed, so the archive holds nothing from outside the folder and a link to
      // a parent cannot make the walk endless.
      if (!kind_ec && fs::is_symlink(status)) continue;
      if (!kind_ec && fs::is_directory(status)) {
        // Folders get their own entry, so empty ones survive in the archive.
        TRY(zip.add_directory(entry + "/"));
        TRY(check_length(zip));
        stack.push_back(path);
        continue;
      }
      // Pipes, sockets and devices are no configuration (and a pipe would block).
      if (!kind_ec && !fs::is_regular_file(status)) continue;
      TRY(zip.begin_file(entry));
      TRY(check_length(zip));
      TRY(add_file_bytes(zip, path));
    }
    if (ec) return core::fail(io_error(ec, dir));
  }
  return {};
}

}  // namespace

core::Result<std::optional<std::string>> build_config_archive(const fs::path& game_dir) {
  auto zip = core::ZipWriter::in_memory();
  bool walked = false;
  for (const char* name : kConfigFolders) {
    const fs::path base = game_dir / name;
    std::error_code ec;
    // symlink_status does not follow links, so a configuration folder that is itself a link is
    // passed over like a missing one.
    if (!fs::is_directory(fs::symlink_status(base, ec))) continue;
    walked = true;
    TRY(add_folder(zip, base, name));
  }
  TRY(zip.finish());
  // Checked once more because finishing a zip appends its central directory.
  TRY(check_length(zip));
  // None means that neither folder exists. A folder that exists but is empty still gives an
  // archive.
  if (!walked) return std::optional<std::string>();
  return std::optional<std::string>(zip.take_bytes());
}

core::Result<SharePackage> build_share_export(state::AppState& state, std::string_view instance_id,
                                              bool include_configs) {
  const auto instance = TRY(state::load_instance(state, instance_id));
  // Identification only improves the result, so its failure is logged and the export goes on with
  // what is already known. It runs before the scan so that the scan can pick up what it found.
  if (auto identified = identify_and_check_updates(state, instance.id); !identified)
    core::log::warn(kLogTarget, "Dateierkennung vor dem Teilen fehlgeschlagen: {}", identified.error().display());
  const auto entries = TRY(catalogue::scan_instance_content(state, instance.id));

  SharePackage package;
  auto& manifest = package.manifest;
  manifest.format = kShareFormat;
  manifest.mc_version = instance.mc_version;
  manifest.loader = instance.loader;
  manifest.loader_version = instance.loader_version;
  for (const auto& e : entries) {
    // Disabled content is left out silently and does not appear in skipped either.
    if (!e.enabled) continue;
    // A manifest entry needs platform, project and version. What lacks one of them, comes from
    // Hangar or is a folder is listed by file name instead.
    if (!e.platform || !e.project_id || !e.version_id || *e.platform == state::Platform::Hangar || e.is_dir) {
      manifest.skipped.push_back(e.file_name);
      continue;
    }
    manifest.content.push_back(
        ManifestEntry{*e.platform, *e.project_id, *e.version_id, e.project_type, e.title, e.world});
  }

  if (include_configs) {
    // An error here, such as an archive over the limit, fails the whole export. The recorded size
    // counts the raw archive, not the longer base64 text: 3000 bytes become 4000 characters.
    auto archive = TRY(build_config_archive(state::instance_game_dir(state.data_dir, instance.id)));
    if (archive) {
      package.files_size = archive->size();
      package.files = core::base64_encode(*archive);
    }
  }
  return package;
}

}  // namespace qt::content
