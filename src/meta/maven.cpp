#include "meta/maven.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "core/files.hpp"
#include "core/paths.hpp"

namespace qt::meta {

std::optional<std::filesystem::path> maven_path(std::string_view coordinate) {
  std::string_view proper = coordinate;
  std::string_view extension = "jar";
  if (auto at = coordinate.find('@'); at != std::string_view::npos) {
    proper = coordinate.substr(0, at);
    extension = coordinate.substr(at + 1);
  }
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t colon = proper.find(':', start);
    parts.push_back(proper.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 3) return std::nullopt;
  std::string_view group = parts[0], artifact = parts[1], version = parts[2];

  std::filesystem::path out;
  auto add = [&out](std::string_view component) {
    if (!component.empty()) out /= std::filesystem::path(std::string(component));
  };
  size_t seg = 0;
  while (true) {
    size_t dot = group.find('.', seg);
    add(group.substr(seg, dot == std::string_view::npos ? std::string_view::npos : dot - seg));
    if (dot == std::string_view::npos) break;
    seg = dot + 1;
  }
  add(artifact);
  add(version);
  if (parts.size() >= 4)
    add(fmt::format("{}-{}-{}.{}", artifact, version, parts[3], extension));
  else
    add(fmt::format("{}-{}.{}", artifact, version, extension));
  return out;
}

std::filesystem::path libraries_dir(const std::filesystem::path& data_dir) { return data_dir / "meta" / "libraries"; }

std::optional<std::filesystem::path> library_file_under(const std::filesystem::path& libraries_root,
                                                        std::string_view relative) {
  // A drive ("C:") in front would make the path absolute where the documents come from.
  std::string_view first = relative.substr(0, relative.find('/'));
  if (first.find(':') != std::string_view::npos) return std::nullopt;
  // join_under refuses every component that could climb out or restart at a root.
  return paths::join_under(libraries_root, relative);
}

std::optional<std::filesystem::path> library_file(const std::filesystem::path& libraries_root,
                                                  std::string_view coordinate) {
  auto rel = maven_path(coordinate);
  if (!rel) return std::nullopt;
  return library_file_under(libraries_root, rel->generic_string());
}

std::string join_library_url(std::string_view base, std::string_view relative) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string rel(relative);
  for (char& c : rel)
    if (c == '\\') c = '/';
  return fmt::format("{}/{}", base, rel);
}

std::string join_library_url(std::string_view base, const std::filesystem::path& relative) {
  return join_library_url(base, std::string_view(relative.string()));
}

namespace {

struct ArchiveReader {
  archive* a = archive_read_new();
  int fd = -1;
  ~ArchiveReader() {
    if (a) archive_read_free(a);
    if (fd >= 0) ::close(fd);
  }
  std::string error() const {
    const char* e = a ? archive_error_string(a) : nullptr;
    return e ? e : "unbekannter Archivfehler";
  }
};

}  // namespace

Result<bool> extract_zip_entry_to_file(const std::filesystem::path& archive_path, std::string_view entry,
                                       const std::filesystem::path& target) {
  ArchiveReader r;
  r.fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (r.fd < 0) return fail(io_error_from_errno(errno));
  if (!r.a) return fail(AppError::zip("libarchive konnte nicht initialisiert werden"));
  archive_read_support_format_zip_seekable(r.a);
  if (archive_read_open_fd(r.a, r.fd, 65536) != ARCHIVE_OK) return fail(AppError::zip(r.error()));

  archive_entry* e = nullptr;
  while (true) {
    int rc = archive_read_next_header(r.a, &e);
    if (rc == ARCHIVE_EOF) return false;
    if (rc < ARCHIVE_WARN) return fail(AppError::zip(r.error()));
    const char* name = archive_entry_pathname(e);
    if (name && std::string_view(name) == entry) break;
  }
  if (archive_entry_is_encrypted(e)) return fail(AppError::zip(fmt::format("Eintrag {} ist verschlüsselt", entry)));

  std::string bytes;
  if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0) bytes.reserve(static_cast<size_t>(archive_entry_size(e)));
  char buf[65536];
  while (true) {
    la_ssize_t n = archive_read_data(r.a, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) return fail(AppError::io(r.error()));
    bytes.append(buf, static_cast<size_t>(n));
  }
  if (!target.parent_path().empty()) TRY(files::create_dirs(target.parent_path()));
  TRY(files::write_atomic(target, bytes));
  return true;
}

Status first_download_error(std::vector<Status> results) {
  for (auto& r : results)
    if (!r) return fail(std::move(r).error());
  return {};
}

}  // namespace qt::meta
