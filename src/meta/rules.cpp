/*
 * Turns a version's library list into a flat list of files, each with its place in the store, URL
 * and roles. A library must first pass its rules and, unless it has a natives map, a duplicate
 * check by coordinate. It may then yield a natives jar, a main jar or both, built from the
 * document's download entry or else from the coordinate. Entries go through add_entry(), which
 * merges those with the same target path.
 */
#include "meta/rules.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "core/log.hpp"
#include "core/strings.hpp"
#include "meta/maven.hpp"
#include "core/utf8.hpp"

namespace qt::meta {

namespace {

constexpr std::string_view kLogTarget = "quarrytide_lib::meta::version";
constexpr std::string_view kCustomResolution = "has_custom_resolution";

bool rule_applies(const Rule& r, bool custom_resolution, const platform::HostPlatform& host) {
  if (r.os) {
    if (r.os->name && *r.os->name != host.os_name) return false;
    if (r.os->arch && *r.os->arch != host.arch) return false;
  }
  if (r.features)
    for (const auto& [name, value] : *r.features) {
      // Any feature but has_custom_resolution counts as switched off: a rule that wants it true
      // does not apply, while one that wants it false still can.
      bool wanted = name == kCustomResolution ? custom_resolution : false;
      if (value != wanted) return false;
    }
  return true;
}

// group:artifact, or group:artifact:classifier; the version never counts.
std::string dedup_key(std::string_view name) {
  // "g:a:1.0" and "g:a:2.0" both give "g:a", while "g:a:1.0:natives-linux@jar" gives
  // "g:a:natives-linux" and so stays apart from the main jar. A name without ":" is its own key.
  auto parts = core::strings::split(name.substr(0, name.find('@')), ':');
  if (parts.size() == 1) return std::string(parts[0]);
  if (parts.size() <= 3) return fmt::format("{}:{}", parts[0], parts[1]);
  return fmt::format("{}:{}:{}", parts[0], parts[1], parts[3]);
}

// Whether the text holds anything but Unicode white space.
bool has_text(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = core::utf8::decode(s, i, cp);
    if (n == 0 || !core::utf8::is_white_space(cp)) return true;
    i += n;
  }
  return false;
}

std::string replace_arch(std::string classifier, std::string_view bits) {
  core::strings::replace_all(classifier, "${arch}", bits);
  return classifier;
}

// The relative path of a file: the document's own, else the coordinate's.
std::optional<std::filesystem::path> target_of(const std::filesystem::path& root, const Artifact* artifact,
                                               std::string_view coordinate, std::string& relative) {
  // `relative` is handed back beside the disk path because the caller builds the download URL from
  // it when the document gives none.
  if (artifact && artifact->path) {
    relative = *artifact->path;
  } else {
    auto rel = maven_path(coordinate);
    if (!rel) return std::nullopt;
    relative = rel->generic_string();
  }
  return library_file_under(root, relative);
}

// Appends an entry unless one with the same target is there already: one
// file is fetched once, and it keeps every role any of its entries gave it.
void add_entry(std::vector<ResolvedLibrary>& out, std::unordered_map<std::string, size_t>& by_path, ResolvedLibrary entry) {
  // out.size() is the index a new entry is about to get. Stored indexes stay right because `out`
  // only grows at its end.
  auto [it, fresh] = by_path.emplace(entry.path.native(), out.size());
  if (fresh) {
    out.push_back(std::move(entry));
    return;
  }
  auto& first = out[it->second];
  first.on_classpath = first.on_classpath || entry.on_classpath;
  first.is_natives = first.is_natives || entry.is_natives;
  // URL, hash and size are taken over together, so a checksum is not left beside a URL from
  // another entry.
  if (!first.url && entry.url) {
    first.url = std::move(entry.url);
    first.sha1 = std::move(entry.sha1);
    first.size = entry.size;
  }
}

}  // namespace

std::string move_retired_forge_url(std::string url, const state::Endpoints& endpoints) {
  // The host (with its port, when it names one) as the endpoint table writes it.
  std::string_view host = endpoints.forge_files;
  if (auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  host = host.substr(0, host.find('/'));
  if (host.empty()) return url;
  core::strings::replace_all(url, fmt::format("http://{}/maven", host), endpoints.forge_maven);
  core::strings::replace_all(url, fmt::format("https://{}/maven", host), endpoints.forge_maven);
  return url;
}

bool rules_allow(const std::optional<std::vector<Rule>>& rules, bool custom_resolution, const platform::HostPlatform& host) {
  if (!rules || rules->empty()) return true;
  // Each applying rule overwrites the verdict before it: after "allow" for all and then "disallow"
  // for one system, that system ends at false and the others at true.
  bool verdict = false;
  for (const auto& r : *rules)
    if (rule_applies(r, custom_resolution, host)) verdict = r.action == RuleAction::Allow;
  return verdict;
}

std::vector<ResolvedLibrary> resolve_libraries(const std::filesystem::path& data_dir, const std::vector<Library>& libraries,
                                               bool custom_resolution, const state::Endpoints& endpoints,
                                               const platform::HostPlatform& host) {
  const auto root = libraries_dir(data_dir);
  const std::string default_base = endpoints.mojang_libraries + "/";
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, size_t> by_path;
  std::vector<ResolvedLibrary> out;

  for (const auto& lib : libraries) {
    // The rules come before the duplicate check: a library refused on this host must not record
    // its key, or it would shut out a later, allowed one.
    if (!rules_allow(lib.rules, custom_resolution, host)) continue;
    if (!lib.natives) {
      if (!seen.insert(dedup_key(lib.name)).second) continue;
    }
    const Artifact* main_artifact = lib.downloads && lib.downloads->artifact ? &*lib.downloads->artifact : nullptr;

    // The host's natives jar.
    if (lib.natives) {
      if (auto key = lib.natives->find(std::string(host.os_name)); key != lib.natives->end()) {
        // With arch_bits "64", "natives-windows-${arch}" becomes "natives-windows-64", which is
        // both the key into the classifiers and the last part of the coordinate.
        std::string classifier = replace_arch(key->second, host.arch_bits);
        const Artifact* art = nullptr;
        if (lib.downloads && lib.downloads->classifiers)
          if (auto c = lib.downloads->classifiers->find(classifier); c != lib.downloads->classifiers->end()) art = &c->second;
        std::string relative;
        if (auto path = target_of(root, art, fmt::format("{}:{}", lib.name, classifier), relative)) {
          ResolvedLibrary e;
          e.path = std::move(*path);
          if (art && has_text(art->url))
            e.url = endpoints.upgrade_insecure(art->url);
          else
            e.url = endpoints.upgrade_insecure(join_library_url(lib.url ? *lib.url : default_base, std::string_view(relative)));
          if (art) {
            e.sha1 = art->sha1;
            e.size = art->size;
          }
          e.is_natives = true;
          add_entry(out, by_path, std::move(e));
        }
      }
      // A library with a natives map has a main jar only if the document lists one; otherwise a
      // path guessed from the coordinate would land on the class path.
      if (!main_artifact) continue;
    }

    // The main jar.
    std::string relative;
    auto path = target_of(root, main_artifact, lib.name, relative);
    if (!path) {
      core::log::warn(kLogTarget, "Ungültiger Bibliotheksname: {}", lib.name);
      continue;
    }
    ResolvedLibrary e;
    e.path = std::move(*path);
    if (main_artifact) {
      if (has_text(main_artifact->url)) e.url = endpoints.upgrade_insecure(main_artifact->url);
    } else {
      std::string base = move_retired_forge_url(lib.url ? *lib.url : default_base, endpoints);
      e.url = endpoints.upgrade_insecure(join_library_url(base, std::string_view(relative)));
    }
    e.sha1 = main_artifact && main_artifact->sha1 ? main_artifact->sha1 : lib.sha1;
    e.size = main_artifact && main_artifact->size ? main_artifact->size : lib.size;
    e.on_classpath = true;
    // Natives can also come as a plain library, such as "g:a:1.0:natives-linux"; that jar is
    // unpacked and also stays on the class path.
    e.is_natives = lib.name.find(":natives-") != std::string::npos;
    add_entry(out, by_path, std::move(e));
  }
  return out;
}

}  // namespace qt::meta
