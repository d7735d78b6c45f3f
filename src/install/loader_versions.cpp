/*
 * Asks the metadata service of a mod loader which builds fit one game version and turns the answer
 * into a list of ids with a stable flag. loader_versions is the entry point and picks one of two
 * routes. The Fabric and Quilt route reads JSON that the service has already narrowed to the game
 * version. The Forge and NeoForge route scans the text of a Maven metadata file and keeps the
 * versions that start with a prefix built from the game version. A failed request ends the call
 * with an error through TRY, apart from the lookup of the recommended Forge build.
 */
#include "install/loader_versions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/json.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "meta/version.hpp"

namespace qt::install {

namespace {

struct LoaderInfo {
  std::string version;
  // Stays empty when the service sends no flag, which is different from false:
  // fabric_loader_versions then judges by the version text.
  std::optional<bool> stable;
  static const core::json::Record<LoaderInfo>& json_record() {
    static const core::json::Record<LoaderInfo> r{"LoaderInfo",
                                            {
                                                core::json::required("version", &LoaderInfo::version),
                                                core::json::optional("stable", &LoaderInfo::stable),
                                            }};
    return r;
  }
};

// One element of the service's array. The version sits one level down, as in {"loader":
// {"version": "0.15.0", "stable": true}}, hence the wrapper.
struct Entry {
  LoaderInfo loader;
  static const core::json::Record<Entry>& json_record() {
    static const core::json::Record<Entry> r{"Entry", {core::json::required("loader", &Entry::loader)}};
    return r;
  }
};

// Maps keys such as "1.20.1-recommended" to a build number without the game version, so the caller
// has to put the game version in front before comparing.
struct Promotions {
  std::map<std::string, std::string> promos;
  static const core::json::Record<Promotions>& json_record() {
    static const core::json::Record<Promotions> r{"Promotions", {core::json::required("promos", &Promotions::promos)}};
    return r;
  }
};


core::Result<std::string> fetch_text(const net::HttpClient& http, const std::string& url) {
  auto resp = TRY(http.send(net::Request::get(url)));
  if (!resp.ok()) return core::fail(net::status_error(resp.status, url));
  return std::move(resp.body);
}

}  // namespace

core::json::ordered LoaderVersion::serialize() const {
  core::json::ordered j;
  j["id"] = id;
  j["stable"] = stable;
  return j;
}

// A plain text scan, not an XML parser. Each piece runs from one opening tag to the next and is
// cut at its closing tag, so "<version>1</version> <version>2</version>" gives "1" and "2". If the
// closing tag is missing, find returns npos and the whole piece is kept. Text without the tag
// gives an empty list.
std::vector<std::string> maven_metadata_versions(std::string_view xml) {
  static constexpr std::string_view kOpen = "<version>", kClose = "</version>";
  std::vector<std::string> out;
  size_t at = xml.find(kOpen);
  while (at != std::string_view::npos) {
    size_t start = at + kOpen.size();
    size_t next = xml.find(kOpen, start);
    auto piece = xml.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    out.emplace_back(core::utf8::trim(piece.substr(0, piece.find(kClose))));
    at = next;
  }
  return out;
}

// The trailing dot is part of the match: "21.1." accepts "21.1.5" but not "21.10.5". For "1.20.4"
// the rest is "20.4", which splits into "20" and "4" and gives "20.4."; a further component after
// the patch is dropped.
std::string neoforge_version_prefix(std::string_view mc) {
  if (!mc.starts_with("1.")) return fmt::format("{}.", mc);
  auto rest = mc.substr(2);
  auto dot = rest.find('.');
  if (dot == std::string_view::npos) return fmt::format("{}.0.", rest);
  auto minor = rest.substr(0, dot);
  auto after = rest.substr(dot + 1);
  auto patch = after.substr(0, after.find('.'));
  return fmt::format("{}.{}.", minor, patch);
}

core::Result<std::vector<LoaderVersion>> fabric_loader_versions(const net::HttpClient& http, const state::Endpoints& endpoints,
                                                                state::Loader loader, std::string_view mc_version) {
  auto segment = net::url_path_segment(mc_version);
  if (!segment) return core::fail(meta::invalid_version_id(mc_version));
  const auto& base = loader == state::Loader::Quilt ? endpoints.quilt_meta : endpoints.fabric_meta;
  auto url = fmt::format("{}/versions/loader/{}", base, *segment);
  auto resp = TRY(http.send(net::Request::get(url)));
  // Has to come before the general status check, which would turn these two answers into errors.
  if (resp.status == 400 || resp.status == 404) return std::vector<LoaderVersion>{};
  if (!resp.ok()) return core::fail(net::status_error(resp.status, url));
  auto entries = core::json::read_text_as<std::vector<Entry>>(resp.body);
  if (!entries) return core::fail(core::AppError::http("error decoding response body: " + entries.error().display()));
  std::vector<LoaderVersion> out;
  out.reserve(entries->size());
  for (const auto& e : *entries) {
    bool stable;
    if (e.loader.stable) {
      stable = *e.loader.stable;
    } else {
      // Without a flag, a version counts as stable unless it contains "beta", "pre" or "rc".
      // Lowering first makes "1.0-Beta" unstable as well.
      auto lower = core::strings::ascii_lower(e.loader.version);
      stable = lower.find("beta") == std::string::npos && lower.find("pre") == std::string::npos &&
               lower.find("rc") == std::string::npos;
    }
    out.push_back({e.loader.version, stable});
  }
  return out;
}

core::Result<std::vector<LoaderVersion>> forge_loader_versions(const net::HttpClient& http, const state::Endpoints& endpoints,
                                                               state::Loader loader, std::string_view mc_version) {
  std::vector<LoaderVersion> out;
  if (loader == state::Loader::Forge) {
    auto xml = TRY(fetch_text(http, endpoints.forge_maven + "/net/minecraftforge/forge/maven-metadata.xml"));
    // The recommended build is a nicety: any failure only leaves it unknown.
    std::optional<std::string> recommended;
    // Deliberately not wrapped in TRY, since that would end the whole call over an optional
    // detail.
    auto promo = http.send(net::Request::get(endpoints.forge_files + "/net/minecraftforge/forge/promotions_slim.json"));
    if (promo) {
      if (auto p = core::json::read_text_as<Promotions>(promo->body)) {
        auto it = p->promos.find(fmt::format("{}-recommended", mc_version));
        // Rebuilds the full Maven version so it can be compared as a whole: "1.20.1" and "47.2.0"
        // become "1.20.1-47.2.0".
        if (it != p->promos.end()) recommended = fmt::format("{}-{}", mc_version, it->second);
      }
    }
    // The dash keeps the builds of "1.20.10" out of the list for "1.20.1".
    auto prefix = fmt::format("{}-", mc_version);
    for (auto& v : maven_metadata_versions(xml)) {
      if (!v.starts_with(prefix)) continue;
      // Must be computed before the next line moves v away. When no recommended build is known,
      // every Forge entry is marked unstable.
      bool stable = recommended && v == *recommended;
      out.push_back({std::move(v), stable});
    }
  } else {
    // For 1.20.1 the builds are read from the "forge" artifact and matched as "1.20.1-...". Other
    // game versions use "neoforge", whose versions do not start with the full game version.
    bool legacy = mc_version == "1.20.1";
    auto artifact = legacy ? "forge" : "neoforge";
    auto xml = TRY(fetch_text(http, fmt::format("{}/net/neoforged/{}/maven-metadata.xml", endpoints.neoforge_maven,
                                                artifact)));
    auto prefix = legacy ? fmt::format("{}-", mc_version) : neoforge_version_prefix(mc_version);
    for (auto& v : maven_metadata_versions(xml)) {
      if (!v.starts_with(prefix)) continue;
      bool stable = v.find("beta") == std::string::npos && v.find("alpha") == std::string::npos;
      out.push_back({std::move(v), stable});
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

core::Result<std::vector<LoaderVersion>> loader_versions(state::AppState& state, state::Loader loader, std::string_view mc_version) {
  switch (loader) {
    case state::Loader::Vanilla: return std::vector<LoaderVersion>{};
    case state::Loader::Fabric:
    case state::Loader::Quilt: return fabric_loader_versions(*state.http, state.endpoints, loader, mc_version);
    case state::Loader::Forge:
    case state::Loader::NeoForge: return forge_loader_versions(*state.http, state.endpoints, loader, mc_version);
  }
  return std::vector<LoaderVersion>{};
}

}  // namespace qt::install
