#pragma once
// A loopback mirror of the game vendor's download hosts, built from real
// version documents. Documents in, mirror folder and endpoints file out:
//
//   MirrorSpec spec;
//   spec.versions = {fixtures_dir() / "mojang/versions/1.21.11.json"};
//   LoopbackMirror mirror(spec);                 // built and served on 127.0.0.1
//   mirror.write_endpoints_file(dir / "endpoints.json");   // for the driver
//   mirror.apply_to(state.endpoints);            // for an in-process state
//
// Every URL along the chain (manifest -> version document -> client jar,
// libraries, natives, logging configuration, asset index -> objects) is
// rewritten to the mirror; every file is replaced by stand-in bytes (jars are
// real zips, natives jars hold a few native files, the asset index is
// generated) and every size and SHA-1 is recomputed to match. The same
// folder can be served by any static web server (build_mirror alone).
// Optionally the mirror also answers Adoptium's assets API with a tiny
// runtime whose bin/java hands over to the machine's JDK.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/mock_server.hpp"

namespace qt::state {
struct Endpoints;
}

namespace qt::test {

struct MirrorSpec {
  // Real version documents (vendor JSON); each is rewritten and served.
  std::vector<std::filesystem::path> versions;
  // The manifest whose entries are kept (their URLs rewritten); the mirrored
  // versions replace or join its entries.
  std::filesystem::path manifest;  // default: the trimmed real manifest of the fixtures
  // Lists only the mirrored versions (and names the newest of them as latest),
  // so that whatever a person picks from the manifest is served.
  bool list_only_served = false;
  // Stand-in objects of each generated asset index, and their sizes.
  size_t asset_count = 24;
  std::function<uint64_t(size_t index)> asset_size;  // default: small, varied
  // Sizes of the stand-in jars (0: as small as a valid zip allows).
  uint64_t client_jar_size = 0;
  // Bytes served as every version's client jar instead of the stand-in (a game stand-in a test compiled).
  std::optional<std::string> client_jar;
  std::function<uint64_t(const std::string& library_name)> library_size;
  // Java major versions served through the Adoptium entry ("tar.gz" or "zip" archives).
  std::vector<uint32_t> java_runtimes;
  std::string java_archive_kind = "tar.gz";
};

// One file of the mirror, by its URL path below the base.
struct MirrorFile {
  enum class Kind { Manifest, Version, ClientJar, Library, Natives, Logging, AssetIndex, Asset, Other };
  std::string url_path;  // "/v1/objects/<sha1>/client.jar"
  Kind kind = Kind::Other;
  std::string sha1;
  uint64_t size = 0;
};

struct MirrorVersion {
  std::string id;
  std::string url;   // of the rewritten document
  std::string sha1;  // of the rewritten document
  std::string text;  // the rewritten document
};

struct MirrorContent {
  std::string base;  // "http://127.0.0.1:port"
  std::filesystem::path folder;
  std::vector<MirrorVersion> versions;
  std::vector<MirrorFile> files;
  // Entry name -> base URL, as the driver's --endpoints file wants it.
  std::map<std::string, std::string> endpoints() const;
  const MirrorVersion* version(std::string_view id) const;
  std::vector<const MirrorFile*> files_of(MirrorFile::Kind kind) const;
};

// Writes the mirror for `base` into `folder` (URL path = file path below it).
MirrorContent build_mirror(const MirrorSpec& spec, const std::filesystem::path& folder, const std::string& base);

// Writes {"mojangMeta": ..., "mojangResources": ..., "mojangLibraries": ..., "adoptium": ...}.
void write_endpoints_file(const MirrorContent& content, const std::filesystem::path& file);

// What a mock answers instead of the file: a status, a body cut short after
// half its announced length, bytes flipped (same length, so the listed hash
// no longer matches), a slow stream.
struct Fault {
  int status = 0;
  bool truncate = false;
  bool corrupt = false;
  int delay_ms_per_chunk = 0;
  int times = -1;  // requests it applies to; -1: every request
};

// The HTTP library listens with a backlog of 5, too few for sixteen downloads
// connecting at once; this widens the backlog of the loopback server on `port`.
void widen_backlog(int port);

// Serves a built mirror from a MockServer, counting requests and injecting faults.
class LoopbackMirror {
 public:
  // Builds into `folder` (a fresh temporary folder when empty) and starts serving.
  explicit LoopbackMirror(const MirrorSpec& spec, std::filesystem::path folder = {});
  ~LoopbackMirror();
  LoopbackMirror(const LoopbackMirror&) = delete;
  LoopbackMirror& operator=(const LoopbackMirror&) = delete;

  const MirrorContent& content() const { return content_; }
  const std::string& base() const { return content_.base; }
  void write_endpoints_file(const std::filesystem::path& file) const;
  void apply_to(state::Endpoints& endpoints) const;

  void set_fault(const std::string& url_path, Fault fault);
  void clear_faults();
  // Every request path seen (with its query), in arrival order.
  std::vector<std::string> requests() const;
  size_t request_count() const;
  void clear_requests();

 private:
  MockServer server_;
  MirrorContent content_;
  std::filesystem::path owned_folder_;
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::map<std::string, Fault> faults_;
};

// ---- archives for tests -----------------------------------------------------
struct ArchiveItem {
  enum class Kind { File, Dir, Symlink, Hardlink };
  std::string name;
  std::string content;
  Kind kind = Kind::File;
  unsigned mode = 0644;
  std::string link;  // symlink text or hard-link target
};

std::string make_zip(const std::vector<ArchiveItem>& items, bool encrypted = false);
std::string make_tar_gz(const std::vector<ArchiveItem>& items);

// The machine's JDK executable (PATH, then /usr/lib/jvm), links resolved.
std::optional<std::filesystem::path> machine_java();
// A runtime archive ("tar.gz" or "zip") laid out as Adoptium's: one top folder
// `top` with bin/<exe>, a script that execs the machine's JDK.
std::string make_java_stub_archive(const std::string& kind, const std::string& top, const std::string& exe = "java");

}  // namespace qt::test
