/*
 * Turns version documents into a folder of generated files whose URLs, sizes and hashes agree with
 * each other, and serves that folder over loopback HTTP with faults on demand. The builder handles
 * the versions first, storing their libraries, assets and logging files and then the rewritten
 * document, because the manifest needs the hashes of those documents. Generated content is derived
 * from keys, so different items get different bytes. The mirror takes its base address before
 * building, since the address is written into the documents. Its request handler shares the fault
 * table and request log with the public methods under a mutex.
 */
#include "support/mirror.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/hash.hpp"
#include "core/paths.hpp"
#include "core/random.hpp"
#include "state/endpoints.hpp"

namespace qt::test {

namespace {

using ojson = nlohmann::ordered_json;

// ---- deterministic stand-in bytes -------------------------------------------
uint64_t seed_of(std::string_view key) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  // Zero must not leave here: the shift and xor steps in filler map zero to zero, so every byte
  // would come out as zero.
  return h ? h : 1;
}

// Bytes that look random (they do not compress), the same for the same key.
std::string filler(std::string_view key, uint64_t size) {
  std::string out(size, '\0');
  uint64_t x = seed_of(key);
  size_t i = 0;
  while (i < size) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Each step of the generator yields eight bytes, lowest first. The check on i cuts the last
    // group short: a size of 10 takes eight bytes from the first value and two from the second.
    for (int k = 0; k < 8 && i < size; ++k, ++i) out[i] = static_cast<char>((x >> (k * 8)) & 0xFF);
  }
  return out;
}

// ---- archives ----------------------------------------------------------------
la_ssize_t append_cb(struct archive*, void* user, const void* buf, size_t n) {
  // libarchive hands over output in pieces; user is the string given to archive_write_open.
  // Returning n says the whole piece was taken, while a smaller count would make the library offer
  // the rest again.
  static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
  return static_cast<la_ssize_t>(n);
}

enum class Format { Zip, ZipStored, TarGz };

// Builds the archive in memory and returns its bytes. The encrypted flag counts for the zip
// formats only; for TarGz it is ignored. Items are written in the order given, so a hard link
// should come after the file it names.
std::string write_archive(const std::vector<ArchiveItem>& items, Format format, bool encrypted = false) {
  std::string out;
  struct archive* a = archive_write_new();
  if (format == Format::TarGz) {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  } else {
    archive_write_set_format_zip(a);
    if (format == Format::ZipStored) archive_write_set_options(a, "zip:compression=store");
    if (encrypted) {
      archive_write_set_options(a, "zip:encryption=zipcrypt");
      archive_write_set_passphrase(a, "secret");
    }
  }
  // A last block size of 1 turns off padding. Otherwise libarchive could fill the final block with
  // zeros, and the length would no longer follow from the content, which stand_in_jar relies on.
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open(a, &out, nullptr, append_cb, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto& item : items) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    // A fixed time instead of the clock's, so the entry does not change from one build to the
    // next.
    archive_entry_set_mtime(e, 1700000000, 0);
    switch (item.kind) {
      case ArchiveItem::Kind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, item.mode);
        archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveItem::Kind::Dir:
        archive_entry_set_filetype(e, AE_IFDIR);
        // 0644 on a directory is taken to mean that no mode was chosen and becomes 0755, since a
        // directory without execute bits cannot be entered. Other modes are kept, so 0700 stays
        // 0700.
        archive_entry_set_perm(e, item.mode == 0644 ? 0755 : item.mode);
        break;
      case ArchiveItem::Kind::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_set_symlink(e, item.link.c_str());
        break;
      case ArchiveItem::Kind::Hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, item.mode);
        archive_entry_set_hardlink(e, item.link.c_str());
        // A hard link entry holds only the name of its target. Its size is zero because no data is
        // written for it below.
        archive_entry_set_size(e, 0);
        break;
    }
    if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    // Only files with content have data to follow the header; for the other kinds the header is
    // the whole entry.
    if (item.kind == ArchiveItem::Kind::File && !item.content.empty())
      archive_write_data(a, item.content.data(), item.content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// A valid jar of about `size` bytes (at least a tiny one) unique to `key`.
std::string stand_in_jar(const std::string& key, uint64_t size) {
  std::vector<ArchiveItem> items{{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                 {"standin.txt", "stand-in for " + key + "\n"}};
  // The jar is first built without padding to learn its real length, which varies with the key.
  // Storing instead of compressing makes each padding byte add exactly one byte.
  auto small = write_archive(items, Format::ZipStored);
  // Cost of one more entry besides its data: the 7-letter name appears twice, in the local header
  // and in the central directory, so this is 14 + 30 + 46 + 16 = 106. If small has 300 bytes and
  // 1000 are wanted, the padding gets 594.
  const uint64_t overhead = 2 * (sizeof("pad.bin") - 1) + 30 + 46 + 16;
  if (size > small.size() + overhead) {
    items.push_back({"pad.bin", filler(key, size - small.size() - overhead)});
    return write_archive(items, Format::ZipStored);
  }
  // Reached when the wanted size leaves no room for padding, which includes a size of 0. The
  // result may then be larger than asked for.
  return small;
}

// A natives jar as the vendor ships them: the native library in a nested
// folder, next to a checksum, a class and the manifest.
std::string natives_jar(const std::string& key) {
  std::string artifact = "native";
  {
    auto first = key.find(':');
    auto second = first == std::string::npos ? std::string::npos : key.find(':', first + 1);
    // Takes the second part of the coordinate: "org.lwjgl:lwjgl-glfw:3.3.1:natives-linux" gives
    // "lwjgl-glfw". A key with fewer than two colons keeps "native".
    if (second != std::string::npos) artifact = key.substr(first + 1, second - first - 1);
  }
  std::string folder = "linux/x64/org/lwjgl/", file = "lib" + artifact + ".so";
  // The platform is found by searching the whole key, and Linux is the fallback. With the artifact
  // "lwjgl-glfw" the file is "lwjgl-glfw64.dll" for Windows, "liblwjgl-glfw.dylib" for macOS and
  // "liblwjgl-glfw.so" otherwise.
  if (key.find("windows") != std::string::npos) {
    folder = "windows/x64/org/lwjgl/";
    file = artifact + "64.dll";
  } else if (key.find("macos") != std::string::npos || key.find("osx") != std::string::npos) {
    folder = "macos/x64/org/lwjgl/";
    file = "lib" + artifact + ".dylib";
  }
  return write_archive({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                        {"META-INF/" + file, "signature stand-in\n"},
                        {folder, "", ArchiveItem::Kind::Dir},
                        {folder + file, "native code of " + key + "\n"},
                        {folder + file + ".sha1", "0000\n"},
                        {"org/lwjgl/" + artifact + "/Stub.class", "stand-in class\n"}},
                       Format::Zip);
}

// Maps a Maven coordinate to its path in a repository. "org.lwjgl:lwjgl:3.3.1:natives-linux@zip"
// becomes "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.zip"; without "@" the extension is jar.
// Dots turn into slashes in the group only, so the version keeps its own.
std::string maven_relative(const std::string& coordinate) {
  std::string coord = coordinate, ext = "jar";
  if (auto at = coord.find('@'); at != std::string::npos) {
    ext = coord.substr(at + 1);
    coord = coord.substr(0, at);
  }
  std::vector<std::string> parts;
  std::stringstream ss(coord);
  for (std::string p; std::getline(ss, p, ':');) parts.push_back(p);
  // Group, artifact and version are all required; anything shorter gives an empty path.
  if (parts.size() < 3) return {};
  std::string group = parts[0];
  for (auto& c : group)
    if (c == '.') c = '/';
  std::string file = parts[1] + "-" + parts[2] + (parts.size() > 3 ? "-" + parts[3] : "") + "." + ext;
  return group + "/" + parts[1] + "/" + parts[2] + "/" + file;
}

// Escapes spaces and nothing else: "1.14 Pre-Release 1" becomes "1.14%20Pre-Release%201".
std::string encode_path(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

// Writes one mirror and collects the record of it in content_. The add and write methods all store
// through put, so the folder and the list of files grow together. It is meant for a single run.
class Builder {
 public:
  Builder(const MirrorSpec& spec, std::filesystem::path folder, std::string base)
      : spec_(spec), folder_(std::move(folder)), base_(std::move(base)) {
    content_.base = base_;
    content_.folder = folder_;
  }

  MirrorContent build() {
    std::filesystem::create_directories(folder_);
    // Versions come before the manifest, which looks up their URLs and hashes in content_. The
    // Java runtimes stand apart from both. The final move empties content_, so build must not be
    // called twice.
    for (const auto& p : spec_.versions) add_version(p);
    write_manifest();
    for (uint32_t major : spec_.java_runtimes) add_java(major);
    return std::move(content_);
  }

 private:
  // Stores bytes at a URL path; returns the SHA-1.
  std::string put(const std::string& url_path, const std::string& bytes, MirrorFile::Kind kind) {
    auto sha1 = core::sha1_hex(bytes);
    // The leading slash is dropped because appending an absolute path would replace folder_
    // instead of extending it. So url_path must not be empty.
    auto target = folder_ / url_path.substr(1);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
    // Nothing checks for duplicates: a path stored twice is overwritten on disk and listed twice.
    // Two versions that share a library do this.
    content_.files.push_back({url_path, kind, sha1, bytes.size()});
    return sha1;
  }

  // Stores the bytes and makes the description match them. Only the hash, size and URL are
  // replaced; other fields such as "path" or "id" keep their values.
  void rewrite_download(ojson& d, const std::string& url_path, const std::string& bytes, MirrorFile::Kind kind) {
    d["sha1"] = put(url_path, bytes, kind);
    d["size"] = bytes.size();
    d["url"] = base_ + url_path;
  }

  void rewrite_artifact(ojson& art, const std::string& key, const std::string& lib_name, bool natives) {
    // A path named in the document wins over one derived from the coordinate, as clients may use
    // it to place the file.
    std::string rel = art.contains("path") ? art["path"].get<std::string>() : maven_relative(key);
    // key includes the classifier and makes the bytes unique, while the size is looked up by the
    // plain library name. Without a size callback the size is 0, which gives the smallest jar.
    // Natives ignore the size altogether.
    auto bytes = natives ? natives_jar(key) : stand_in_jar(key, spec_.library_size ? spec_.library_size(lib_name) : 0);
    rewrite_download(art, "/libraries/" + rel, bytes, natives ? MirrorFile::Kind::Natives : MirrorFile::Kind::Library);
  }

  void add_version(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    ojson doc = ojson::parse(in);
    const std::string id = doc["id"];

    if (doc.contains("downloads")) {
      for (auto& [key, d] : doc["downloads"].items()) {
        const bool client = key == "client";
        // A client jar supplied in the spec replaces the generated one for every version. Other
        // downloads, such as a server, get a short line of text naming their key and version.
        auto bytes = client ? spec_.client_jar.value_or(stand_in_jar("client " + id, spec_.client_jar_size))
                            : "stand-in " + key + " of " + id + "\n";
        std::string name = client ? "client.jar" : key + ".bin";
        auto sha1 = core::sha1_hex(bytes);
        // The hash is part of the path, so the client.jar of one version does not overwrite that
        // of another unless their bytes are equal.
        rewrite_download(d, "/v1/objects/" + sha1 + "/" + name, bytes,
                         client ? MirrorFile::Kind::ClientJar : MirrorFile::Kind::Other);
      }
    }
    for (auto& lib : doc["libraries"]) {
      const std::string name = lib.value("name", "");
      // Natives appear in two forms: as a library of their own with ":natives-" in its name, or as
      // classifiers below a library. A classifier "natives-linux" yields a natives jar, while one
      // such as "sources" is treated as an ordinary library.
      if (lib.contains("downloads")) {
        auto& dl = lib["downloads"];
        if (dl.contains("artifact"))
          rewrite_artifact(dl["artifact"], name, name, name.find(":natives-") != std::string::npos);
        if (dl.contains("classifiers"))
          for (auto& [cls, art] : dl["classifiers"].items())
            rewrite_artifact(art, name + ":" + cls, name, cls.rfind("natives-", 0) == 0);
      } else if (lib.contains("url")) {
        // This form names only a repository, and the client works out the path from the name. The
        // jar must therefore lie exactly where maven_relative puts it, and only the base URL
        // changes in the document.
        auto rel = maven_relative(name);
        put("/libraries/" + rel, stand_in_jar(name, spec_.library_size ? spec_.library_size(name) : 0),
            MirrorFile::Kind::Library);
        lib["url"] = base_ + "/libraries/";
      }
    }
    if (doc.contains("logging") && doc["logging"].contains("client")) {
      auto& f = doc["logging"]["client"]["file"];
      const std::string fid = f["id"];
      // The text depends on the file id alone, so versions with the same logging id share one
      // path.
      std::string bytes = "<?xml version=\"1.0\"?>\n<Configuration name=\"" + fid + "\"/>\n";
      rewrite_download(f, "/v1/objects/" + core::sha1_hex(bytes) + "/" + fid, bytes, MirrorFile::Kind::Logging);
    }
    if (doc.contains("assetIndex")) {
      auto& ai = doc["assetIndex"];
      const std::string index_id = ai["id"];
      // Versions that name the same index id share one index. The reference stays valid because a
      // std::map does not move its elements.
      auto& index = asset_index(index_id);
      ai["sha1"] = index.sha1;
      ai["size"] = index.size;
      ai["totalSize"] = index.total;
      ai["url"] = base_ + index.url_path;
    }

    // Written out only after all the rewriting above: the SHA-1 covers the final text and is part
    // of its path. A change to doc after this point would be missing from the stored file.
    std::string text = doc.dump(2);
    auto sha1 = core::sha1_hex(text);
    std::string url_path = "/v1/packages/" + sha1 + "/" + encode_path(id) + ".json";
    put(url_path, text, MirrorFile::Kind::Version);
    content_.versions.push_back({id, base_ + url_path, sha1, text});
    // Kept for write_manifest, which needs these fields when the source manifest does not list the
    // version. Absent fields fall back to "release" and empty times.
    version_entries_[id] = {doc.value("type", "release"), doc.value("time", ""), doc.value("releaseTime", "")};
  }

  struct Index {
    std::string url_path, sha1;
    uint64_t size = 0, total = 0;
  };

  const Index& asset_index(const std::string& id) {
    // Each id is built once per builder; later calls return the stored result without writing the
    // assets again.
    if (auto it = indexes_.find(id); it != indexes_.end()) return it->second;
    ojson objects = ojson::object();
    uint64_t total = 0;
    for (size_t i = 0; i < spec_.asset_count; ++i) {
      // Without a callback the sizes run from 64 to 763 bytes: for i = 20, 740 % 700 is 40, which
      // gives 104. Sizes below 16 are raised to 16.
      uint64_t size = spec_.asset_size ? spec_.asset_size(i) : 64 + (i * 37) % 700;
      if (size < 16) size = 16;
      std::string key = "asset " + id + " " + std::to_string(i);
      std::string bytes = key + "\n";
      // The key comes first and filler makes up the rest: "asset 17 0" with its newline has 11
      // bytes, so a size of 16 adds 5. If the key is already longer, the min keeps the subtraction
      // from wrapping below zero and resize cuts the text.
      bytes += filler(key, size - std::min<uint64_t>(size, bytes.size()));
      bytes.resize(size);
      auto sha1 = core::sha1_hex(bytes);
      // Assets are stored under their hash, so an existing file already has this content. It is
      // then neither written nor added to the list of files, even if it was in the folder before
      // this build.
      if (!std::filesystem::exists(folder_ / "resources" / sha1.substr(0, 2) / sha1))
        put("/resources/" + sha1.substr(0, 2) + "/" + sha1, bytes, MirrorFile::Kind::Asset);
      char name[64];
      std::snprintf(name, sizeof name, "minecraft/standin/%05zu.ogg", i);
      objects[name] = ojson{{"hash", sha1}, {"size", size}};
      total += size;
    }
    std::string text = ojson{{"objects", objects}}.dump();
    Index idx;
    idx.sha1 = core::sha1_hex(text);
    idx.url_path = "/v1/packages/" + idx.sha1 + "/" + encode_path(id) + ".json";
    idx.size = text.size();
    // total sums the sizes of the assets, while size is the length of the index text itself.
    // add_version writes them to separate fields.
    idx.total = total;
    put(idx.url_path, text, MirrorFile::Kind::AssetIndex);
    return indexes_.emplace(id, idx).first->second;
  }

  void write_manifest() {
    std::filesystem::path source = spec_.manifest.empty()
                                       ? std::filesystem::path(QT_FIXTURES_DIR) / "mojang/version_manifest_v2.trimmed.json"
                                       : spec_.manifest;
    std::ifstream in(source, std::ios::binary);
    ojson manifest = ojson::parse(in);
    auto& list = manifest["versions"];
    for (auto& entry : list) {
      const std::string id = entry["id"];
      // Versions built here get the URL and hash of their rewritten document. The others keep
      // their listed hash, but their URL still points at this server, so a client asking for one
      // does not leave the loopback.
      if (const auto* v = content_.version(id)) {
        entry["url"] = v->url;
        entry["sha1"] = v->sha1;
      } else {
        entry["url"] = base_ + "/v1/packages/" + entry.value("sha1", "0") + "/" + encode_path(id) + ".json";
      }
    }
    // Versions the manifest does not know join it at the front.
    for (auto it = content_.versions.rbegin(); it != content_.versions.rend(); ++it) {
      bool known = false;
      for (const auto& entry : list)
        if (entry["id"] == it->id) known = true;
      if (known) continue;
      const auto& meta = version_entries_[it->id];
      // Walking backwards while inserting at the front keeps the order of the spec: with A and B
      // both unknown, B goes in first and then A, giving A, B.
      list.insert(list.begin(), ojson{{"id", it->id},
                                      {"type", meta.type},
                                      {"url", it->url},
                                      {"time", meta.time},
                                      {"releaseTime", meta.release_time},
                                      {"sha1", it->sha1},
                                      {"complianceLevel", 1}});
    }
    // Filtering comes after the insertions, so versions that were missing from the source manifest
    // are in the list by now and stay.
    if (spec_.list_only_served) keep_only_served(manifest);
    put("/mc/game/version_manifest_v2.json", manifest.dump(2), MirrorFile::Kind::Manifest);
  }

  // Drops the entries that are not mirrored; "latest" names the newest
  // mirrored release and snapshot (the release stands in for a missing snapshot).
  void keep_only_served(ojson& manifest) const {
    auto& list = manifest["versions"];
    ojson kept = ojson::array();
    for (auto& entry : list)
      if (content_.version(entry["id"].get<std::string>())) kept.push_back(entry);
    list = std::move(kept);
    // The first match wins, so the list is taken to run from newest to oldest. Anything that is
    // not a release counts as a snapshot here, including older types.
    std::string release, snapshot;
    for (const auto& entry : list) {
      const bool is_release = entry.value("type", "") == "release";
      if (is_release && release.empty()) release = entry["id"];
      if (!is_release && snapshot.empty()) snapshot = entry["id"];
    }
    // With no release among the entries, the first one takes its place. For an empty list both
    // names stay empty.
    if (release.empty() && !list.empty()) release = list.front()["id"];
    manifest["latest"] = ojson{{"release", release}, {"snapshot", snapshot.empty() ? release : snapshot}};
  }

  // Stores a runtime archive and the JSON answer that describes it. Any archive kind other than
  // "zip" means Linux and tar.gz. For major 21 the release is "jdk-21.0.99+1" and the file
  // "OpenJDK21U-jre_x64_linux_hotspot_21.0.99_1.tar.gz".
  void add_java(uint32_t major) {
    const bool zip = spec_.java_archive_kind == "zip";
    const std::string release = "jdk-" + std::to_string(major) + ".0.99+1";
    const std::string name = "OpenJDK" + std::to_string(major) + "U-jre_x64_" + (zip ? "windows" : "linux") +
                             "_hotspot_" + std::to_string(major) + ".0.99_1." + (zip ? "zip" : "tar.gz");
    auto bytes = make_java_stub_archive(spec_.java_archive_kind, release + "-jre", zip ? "javaw.exe" : "java");
    const std::string path = "/adoptium/binary/" + std::to_string(major) + "/" + name;
    put(path, bytes, MirrorFile::Kind::Other);
    // The answer is a list with one object. The checksum and size come from the very bytes stored
    // above, so a client that verifies its download accepts them.
    ojson asset = ojson::array({ojson{
        {"binary",
         {{"architecture", "x64"},
          {"image_type", "jre"},
          {"os", zip ? "windows" : "linux"},
          {"package",
           {{"checksum", core::hash::sha256_hex(bytes)}, {"link", base_ + path}, {"name", name}, {"size", bytes.size()}}}}},
        {"release_name", release},
        {"vendor", "eclipse"}}});
    // The API answer is an ordinary file named "hotspot". Request handling looks files up by path
    // without the query, so any query parameters lead to this same answer.
    put("/adoptium/v3/assets/latest/" + std::to_string(major) + "/hotspot", asset.dump(2), MirrorFile::Kind::Other);
  }

  struct EntryMeta {
    std::string type, time, release_time;
  };

  // Only a reference: the spec must outlive the builder. build_mirror creates and uses the builder
  // within one expression, which ensures that.
  const MirrorSpec& spec_;
  std::filesystem::path folder_;
  std::string base_;
  MirrorContent content_;
  std::map<std::string, Index> indexes_;
  std::map<std::string, EntryMeta> version_entries_;
};

}  // namespace

// ---- content ---------------------------------------------------------------------
std::map<std::string, std::string> MirrorContent::endpoints() const {
  return {{"mojangMeta", base},
          {"mojangResources", base + "/resources"},
          {"mojangLibraries", base + "/libraries"},
          {"adoptium", base + "/adoptium"}};
}

const MirrorVersion* MirrorContent::version(std::string_view id) const {
  // The returned pointer refers into versions, so it lasts only until that vector changes or the
  // content goes away. An unknown id gives null, which keep_only_served uses as its test.
  for (const auto& v : versions)
    if (v.id == id) return &v;
  return nullptr;
}

std::vector<const MirrorFile*> MirrorContent::files_of(MirrorFile::Kind kind) const {
  std::vector<const MirrorFile*> out;
  // Pointers into files, in the order stored, valid only while that vector is left unchanged.
  for (const auto& f : files)
    if (f.kind == kind) out.push_back(&f);
  return out;
}

MirrorContent build_mirror(const MirrorSpec& spec, const std::filesystem::path& folder, const std::string& base) {
  return Builder(spec, folder, base).build();
}

void write_endpoints_file(const MirrorContent& content, const std::filesystem::path& file) {
  nlohmann::json j = content.endpoints();
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << j.dump(2);
}

// ---- serving -----------------------------------------------------------------------
// The HTTP library listens with a backlog of 5; sixteen downloads connecting
// at once would overflow it, and a dropped connection attempt is retried by
// the kernel only after a second. Listening again on the same socket widens it.
void widen_backlog(int port) {
  // Searches the descriptor numbers of this process for the listening socket. Closed numbers,
  // plain files and connected sockets fail the first test, and the port comparison leaves other
  // IPv4 listeners alone.
  for (int fd = 0; fd < 4096; ++fd) {
    int listening = 0;
    socklen_t len = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_in addr{};
    socklen_t alen = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0 || addr.sin_family != AF_INET) continue;
    if (ntohs(addr.sin_port) == port) ::listen(fd, 512);
  }
}

LoopbackMirror::LoopbackMirror(const MirrorSpec& spec, std::filesystem::path folder) {
  if (folder.empty()) {
    // Only a folder chosen here is remembered in owned_folder_ and deleted by the destructor; one
    // passed in by the caller is left in place. The random part keeps mirrors running side by side
    // apart.
    folder = std::filesystem::temp_directory_path() / ("qt-mirror-" + core::random::hex(6));
    owned_folder_ = folder;
  }
  content_ = build_mirror(spec, folder, server_.base());
  // Enough workers for every connection a pass keeps open (16 downloads, a
  // few passes side by side), so no request waits behind an idle keep-alive.
  server_.http().new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Idle connections end soon, so stopping never waits long for a client that keeps one.
  server_.http().set_keep_alive_timeout(1);
  // Headers and body leave at once instead of waiting for the client's delayed ACK.
  server_.http().set_tcp_nodelay(true);
  server_.http().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<Fault> fault;
    {
      // The lock covers just the log and the copy of the fault. Reading the file and any delays
      // happen after it is released, so a slow answer does not hold up other requests.
      std::lock_guard lock(m_);
      requests_.push_back(req.target.empty() ? req.path : req.target);
      // Faults match the path without its query, while the log keeps the full target. A positive
      // count is used up, so times = 2 affects two requests and is then 0, which is skipped. A
      // negative count never runs out.
      if (auto it = faults_.find(req.path); it != faults_.end() && it->second.times != 0) {
        fault = it->second;
        if (it->second.times > 0) --it->second.times;
      }
    }
    // A status fault replaces the whole answer, so corrupt, truncate and delay have no effect
    // alongside it.
    if (fault && fault->status) {
      res.status = fault->status;
      res.set_content("fault", "text/plain");
      return;
    }
    auto file = core::paths::join_under(content_.folder, req.path.substr(1));
    std::ifstream in(file ? *file : std::filesystem::path(), std::ios::binary);
    // A path that join_under rejects, one that cannot be opened and a directory all end in the
    // same 404. The directory test is needed because opening a directory as a stream may succeed.
    if (!file || !in || std::filesystem::is_directory(*file)) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The xor changes every byte but not the length, so the download completes normally and only a
    // hash check notices it. It runs before the branch below and so combines with truncation and
    // delay.
    if (fault && fault->corrupt)
      for (auto& c : body) c = static_cast<char>(c ^ 0x5A);
    if (fault && (fault->truncate || fault->delay_ms_per_chunk > 0)) {
      // The provider runs after this handler has returned, so it shares ownership of the body
      // instead of referring to a local.
      auto shared = std::make_shared<std::string>(std::move(body));
      const bool truncate = fault->truncate;
      const int delay = fault->delay_ms_per_chunk;
      const size_t announced = shared->size();
      res.set_content_provider(announced, "application/octet-stream",
                               [shared, truncate, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // The full length is announced, but a truncated body stops
                                 // halfway. Of 10000 bytes, 4096 and then 904 are sent, and the
                                 // next call, at offset 5000, returns false. The delay applies
                                 // before each piece of up to 4096 bytes.
                                 const size_t stop = truncate ? shared->size() / 2 : shared->size();
                                 if (offset >= stop) return false;  // closes the connection early
                                 size_t n = std::min({length, stop - offset, size_t{4096}});
                                 if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                 sink.write(shared->data() + offset, n);
                                 return true;
                               });
      return;
    }
    res.set_content(body, "application/octet-stream");
  });
  server_.start();
  // Only possible after start, because widen_backlog finds the socket by its listening state.
  widen_backlog(server_.port());
}

LoopbackMirror::~LoopbackMirror() {
  // The server stops first, so no handler is still reading the folder while it is removed. The
  // error code keeps a failed removal from throwing out of the destructor.
  server_.stop();
  if (!owned_folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(owned_folder_, ec);
  }
}

void LoopbackMirror::write_endpoints_file(const std::filesystem::path& file) const {
  // The qualifier is needed because the member's own name hides the free function.
  test::write_endpoints_file(content_, file);
}

void LoopbackMirror::apply_to(state::Endpoints& endpoints) const {
  for (const auto& [name, url] : content_.endpoints())
    if (auto* slot = endpoints.entry(name)) *slot = url;
}

void LoopbackMirror::set_fault(const std::string& url_path, Fault fault) {
  std::lock_guard lock(m_);
  // Replaces an earlier fault for the same path, including what was left of its count. The path
  // needs its leading slash, as in the URL paths listed in the content.
  faults_[url_path] = fault;
}

void LoopbackMirror::clear_faults() {
  std::lock_guard lock(m_);
  faults_.clear();
}

std::vector<std::string> LoopbackMirror::requests() const {
  std::lock_guard lock(m_);
  // Returns a copy made under the lock, so the caller can go through it while further requests are
  // being logged.
  return requests_;
}

size_t LoopbackMirror::request_count() const {
  std::lock_guard lock(m_);
  return requests_.size();
}

void LoopbackMirror::clear_requests() {
  std::lock_guard lock(m_);
  requests_.clear();
}

// ---- archives and runtimes ------------------------------------------------------------
std::string make_zip(const std::vector<ArchiveItem>& items, bool encrypted) {
  return write_archive(items, Format::Zip, encrypted);
}

std::string make_tar_gz(const std::vector<ArchiveItem>& items) { return write_archive(items, Format::TarGz); }

// Looks through PATH in order, then below /usr/lib/jvm. The result has its symbolic links
// resolved, so it names the real program and not an alias. Finding none is an ordinary outcome,
// reported as nullopt.
std::optional<std::filesystem::path> machine_java() {
  std::error_code ec;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream ss(path);
    for (std::string dir; std::getline(ss, dir, ':');) {
      // A shell reads an empty PATH entry as the current directory; here it is skipped.
      if (dir.empty()) continue;
      auto candidate = std::filesystem::path(dir) / "java";
      if (::access(candidate.c_str(), X_OK) == 0) {
        // A candidate that cannot be resolved is passed over, and the search goes on with the next
        // directory.
        auto real = std::filesystem::canonical(candidate, ec);
        if (!ec) return real;
      }
    }
  }
  // A missing folder sets ec instead of throwing, and the loop then ends at once. The order of the
  // entries is up to the file system, so with several runtimes installed any of them may be found.
  for (auto it = std::filesystem::directory_iterator("/usr/lib/jvm", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    auto candidate = it->path() / "bin" / "java";
    if (::access(candidate.c_str(), X_OK) == 0) return std::filesystem::canonical(candidate, ec);
  }
  return std::nullopt;
}

std::string make_java_stub_archive(const std::string& kind, const std::string& top, const std::string& exe) {
  auto java = machine_java();
  // The stub passes its arguments on to the Java of this machine, and exec makes that process take
  // the shell's place. Without a Java the archive is still built, but running the stub fails
  // through /bin/false.
  std::string script = "#!/bin/sh\nexec '" + (java ? java->string() : std::string("/bin/false")) + "' \"$@\"\n";
  // The stub needs 0755 to be runnable after unpacking. The link target is relative to its own
  // folder, so legal/java.se/LICENSE leads to legal/java.base/LICENSE wherever the archive is
  // unpacked.
  std::vector<ArchiveItem> items{{top + "/", "", ArchiveItem::Kind::Dir},
                                 {top + "/bin/", "", ArchiveItem::Kind::Dir},
                                 {top + "/bin/" + exe, script, ArchiveItem::Kind::File, 0755},
                                 {top + "/release", "JAVA_VERSION=\"stand-in\"\n"},
                                 {top + "/legal/java.base/LICENSE", "license text\n"},
                                 {top + "/legal/java.se/LICENSE", "", ArchiveItem::Kind::Symlink, 0777,
                                  "../java.base/LICENSE"}};
  // Every kind but "zip" gives a tar.gz, the same rule add_java uses when it picks the file name.
  return kind == "zip" ? make_zip(items) : make_tar_gz(items);
}

}  // namespace qt::test
