/*
 * Locates, lists and installs Java runtimes below the data folder. An installation takes a lock
 * for its runtime folder, looks for an executable there, and if none is found asks Adoptium for a
 * build, downloads and checks the archive, unpacks it into a staging folder and renames that into
 * place. The executable search runs both before and after this work, so a folder without a usable
 * executable counts as not installed. Listing takes no lock and relies on folder names to leave
 * staging folders out.
 */
#include "java/runtime.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fmt/format.h>

#include "download/download.hpp"
#include "download/keyed_lock.hpp"
#include "core/files.hpp"
#include "java/extract.hpp"
#include "net/http.hpp"

namespace qt::java {

namespace {

// stat follows symbolic links, so a link to a regular file counts; a missing path or a failed call
// gives false.
bool is_file_at(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder_at(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::filesystem::path> exe_in(const std::filesystem::path& dir, std::string_view exe) {
  // The plain layout is tried before the macOS bundle layout, and the first regular file wins. The
  // execute permission is not looked at.
  for (auto candidate : {dir / "bin" / exe, dir / "Contents" / "Home" / "bin" / exe})
    if (is_file_at(candidate)) return candidate;
  return std::nullopt;
}

// Folder names of runtimes: an unsigned 32-bit decimal number, "+" allowed in front.
std::optional<uint32_t> parse_major(std::string_view name) {
  // One "+" is dropped at most: "+21" gives 21, while "+" alone is empty afterwards and "++21"
  // fails at its second sign.
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit sum can't overflow however long the name is. 4294967295 passes, 4294967296 doesn't.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// A file removed when the scope ends, whether or not it was ever created.
class RemovedAtExit {
 public:
  explicit RemovedAtExit(std::filesystem::path path) : path_(std::move(path)) {}
  // The result of unlink is ignored, because the file may not have been created yet when the scope
  // ends.
  ~RemovedAtExit() { ::unlink(path_.c_str()); }
  // A copy would delete the file as soon as the first of the two owners went away, so copying is
  // ruled out.
  RemovedAtExit(const RemovedAtExit&) = delete;
  RemovedAtExit& operator=(const RemovedAtExit&) = delete;

 private:
  std::filesystem::path path_;
};

// Installations of the same major version run one after another.
download::KeyedLocks& runtime_locks() {
  // One table for the whole process, created on first use; locks kept per call would not hold
  // other callers back.
  static download::KeyedLocks locks;
  return locks;
}

}  // namespace

core::json::ordered InstalledJava::serialize() const {
  core::json::ordered j;
  j["major"] = major;
  j["path"] = path;
  return j;
}

std::filesystem::path java_runtime_dir(const std::filesystem::path& data_dir, uint32_t major) {
  return data_dir / "java" / std::to_string(major);
}

// Staging shares its parent with the runtime folder, so the finished tree can be moved by a rename
// instead of a copy. The ".tmp" ending makes parse_major reject the name, which keeps
// java_installed from listing a half-unpacked runtime.
std::filesystem::path java_staging_dir(const std::filesystem::path& data_dir, uint32_t major) {
  return data_dir / "java" / (std::to_string(major) + ".tmp");
}

std::optional<std::filesystem::path> find_java_exe(const std::filesystem::path& root,
                                                   const platform::HostPlatform& host) {
  // The root itself goes before its subfolders, which cover archives that wrap their content in
  // one top folder.
  if (auto hit = exe_in(root, host.java_exe_name)) return hit;
  std::error_code ec;
  std::filesystem::directory_iterator it(root, ec), end;
  // A missing or unreadable root ends here as "not found" instead of throwing.
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const auto child = it->path();
    if (!is_folder_at(child)) continue;
    if (auto hit = exe_in(child, host.java_exe_name)) return hit;
  }
  return std::nullopt;
}

std::vector<InstalledJava> java_installed(const std::filesystem::path& data_dir) {
  std::vector<InstalledJava> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir / "java", ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    auto major = parse_major(it->path().filename().string());
    if (!major) continue;
    auto exe = find_java_exe(it->path());
    if (!exe) continue;
    out.push_back({*major, exe->string()});
  }
  // "21" and "+21" both parse to 21; the stable sort leaves such duplicates in the order the
  // directory gave them.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.major < b.major; });
  return out;
}

const core::json::Record<AdoptiumPackage>& AdoptiumPackage::json_record() {
  static const core::json::Record<AdoptiumPackage> r{"AdoptiumPackage",
                                               {core::json::required("link", &AdoptiumPackage::link),
                                                core::json::required("checksum", &AdoptiumPackage::checksum),
                                                core::json::required("name", &AdoptiumPackage::name),
                                                core::json::required("size", &AdoptiumPackage::size)}};
  return r;
}

const core::json::Record<AdoptiumBinary>& AdoptiumBinary::json_record() {
  static const core::json::Record<AdoptiumBinary> r{"AdoptiumBinary", {core::json::required("package", &AdoptiumBinary::package)}};
  return r;
}

const core::json::Record<AdoptiumAsset>& AdoptiumAsset::json_record() {
  static const core::json::Record<AdoptiumAsset> r{"AdoptiumAsset",
                                             {core::json::required("binary", &AdoptiumAsset::binary),
                                              core::json::required("release_name", &AdoptiumAsset::release_name)}};
  return r;
}

// The base goes in unencoded and "/v3" follows directly, so it should carry no trailing slash.
// Major 21 with "jre" gives a path ending in "/21/hotspot" and the query value image_type=jre.
std::string adoptium_query_url(std::string_view base, uint32_t major, std::string_view image_type,
                               const platform::HostPlatform& host) {
  return fmt::format("{}/v3/assets/latest/{}/hotspot?architecture={}&image_type={}&os={}&vendor=eclipse", base,
                     major, net::url_encode(host.adoptium_arch), net::url_encode(image_type),
                     net::url_encode(host.adoptium_os));
}

core::Result<AdoptiumAsset> find_adoptium_asset(const net::HttpClient& http, std::string_view base, uint32_t major,
                                                const platform::HostPlatform& host) {
  // A bad status or an empty list moves on from "jre" to "jdk". A failed request or an unreadable
  // body ends the search at once, without trying the second type.
  for (std::string_view image_type : {"jre", "jdk"}) {
    auto resp = TRY(http.send(net::Request::get(adoptium_query_url(base, major, image_type, host))));
    if (!resp.ok()) continue;
    auto assets = core::json::read_text_as<std::vector<AdoptiumAsset>>(resp.body);
    if (!assets) return core::fail(core::AppError::http(assets.error().display()));
    if (assets->empty()) continue;
    return std::move(assets->front());
  }
  return core::fail(core::AppError::install(fmt::format(
      "Für Java {} gibt es bei Adoptium keinen Download für dieses System. Lege in den Instanz-Einstellungen einen "
      "eigenen Java-Pfad fest.",
      major)));
}

core::Result<std::filesystem::path> ensure_java_runtime(state::AppState& state, uint32_t major, const download::ProgressReporter& progress) {
  const auto runtime = java_runtime_dir(state.data_dir, major);
  // The normalized path is the key, so different spellings of one data folder share a lock. The
  // guard lives until the function returns; a caller that waited here then finds the finished
  // runtime in the check below and downloads nothing.
  auto guard = runtime_locks().lock(runtime.lexically_normal().string());
  if (auto exe = find_java_exe(runtime)) return *exe;

  download::emit_install_progress(progress, fmt::format("Java {} wird heruntergeladen", major), 0, 0);
  auto asset = TRY(find_adoptium_asset(*state.http, state.endpoints.adoptium, major));

  const auto& package = asset.binary.package;
  // The limit is 2147483648 bytes, and a package of exactly that size is still accepted.
  if (package.size > kMaxRuntimeUnpackedBytes)
    return core::fail(core::AppError::download(fmt::format("Java {}: Archiv zu groß ({} Bytes, erlaubt sind höchstens {})",
                                                           major, package.size, kMaxRuntimeUnpackedBytes)));
  const auto archive = core::files::temp_beside(runtime, "archive");
  // Declared before the download starts, so each return from here on removes the archive,
  // including the early ones hidden in TRY.
  RemovedAtExit archive_removed(archive);
  TRY(download::receive_file(*state.http, {package.link, archive, package.size, false, true, /*status_as_http_error*/ true},
                             [&](const download::Received& got) -> core::Status {
                               // A digest mismatch becomes the download's own failure, and TRY
                               // then leaves the function before anything is unpacked.
                               if (!download::digest_matches(package.checksum, got.sha256))
                                 return core::fail(core::AppError::download(fmt::format("Java {}: Prüfsumme stimmt nicht", major)));
                               return {};
                             }));

  download::emit_install_progress(progress, fmt::format("Java {} wird entpackt ({})", major, asset.release_name), 0, 0);
  const auto staging = java_staging_dir(state.data_dir, major);
  core::Status unpacked;
  try {
    // The format follows from the name Adoptium gave the package, since the archive on disk has a
    // temporary name.
    unpacked = extract_java_archive_task(staging, package.name, archive);
  } catch (const std::exception& e) {
    return core::fail(core::AppError::install(fmt::format("Entpacken abgebrochen: {}", e.what())));
  }
  if (!unpacked) return core::fail(unpacked.error());

  std::error_code ec;
  // The search under the lock found no executable in this folder, so what is left here may be
  // replaced. It has to go first, because a rename onto a non-empty folder fails.
  if (std::filesystem::exists(runtime, ec)) {
    std::filesystem::remove_all(runtime, ec);
    if (ec) return core::fail(core::io_error(ec));
  }
  // Until this rename the new files exist only under the staging name, so an unpacking that stops
  // halfway leaves no partial runtime folder.
  std::filesystem::rename(staging, runtime, ec);
  if (ec) return core::fail(core::io_error(ec));
  // An archive can unpack well and still hold no executable where the search looks. The folder
  // then stays, and the next call replaces it with a new download.
  if (auto exe = find_java_exe(runtime)) return *exe;
  return core::fail(core::AppError::install(fmt::format("Java {} wurde entpackt, aber java nicht gefunden.", major)));
}

}  // namespace qt::java
