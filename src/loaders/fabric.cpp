/*
 * Gets a launch profile for a loader and game version from the matching metadata service and
 * stores it as a version document. Both versions are first made into URL segments, then one
 * request is sent. If the service gives no usable answer, a profile stored earlier under the
 * predictable id takes its place and nothing is written. A fresh profile is parsed and its ids are
 * checked before it reaches the version store.
 */
#include "loaders/fabric.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "loaders/checks.hpp"
#include "meta/version.hpp"
#include "net/http.hpp"

namespace qt::loaders {

namespace {

constexpr std::string_view kLog = "quarrytide_lib::loaders::fabric";

struct Service {
  // A reference into the application state's endpoints, so a Service must not outlive that state.
  const std::string& base;
  std::string_view name;    // in messages
  std::string_view prefix;  // of the ids the service gives its profiles
};

Service service_of(const state::AppState& state, state::Loader loader) {
  if (loader == state::Loader::Quilt) return {state.endpoints.quilt_meta, "Quilt", "quilt-loader"};
  return {state.endpoints.fabric_meta, "Fabric", "fabric-loader"};
}

// The profile an earlier installation stored for this pair, when there is one
// that can still be read.
std::optional<std::string> stored_profile(const state::AppState& state, const Service& service, const std::string& mc_version,
                                          const std::string& loader_version) {
  // For Fabric with loader 0.15.0 and game 1.20.1 this gives "fabric-loader-0.15.0-1.20.1". The id
  // is checked before it is used to look in the version store.
  const std::string id = fmt::format("{}-{}-{}", service.prefix, loader_version, mc_version);
  if (!meta::is_plain_version_id(id)) return std::nullopt;
  auto stored = meta::load_version_json(state.data_dir, id);
  // The document must also name itself by the id it was looked up under, because the caller
  // returns this id as the installed version.
  if (!stored || stored->id != id) return std::nullopt;
  return id;
}

}  // namespace

core::Result<std::string> install_fabric_profile(state::AppState& state, const download::ProgressReporter& reporter,
                                                 state::Loader loader, const std::string& mc_version,
                                                 const std::string& loader_version) {
  download::emit_install_progress(reporter, "Loader-Profil wird geladen", 0, 0);
  const Service service = service_of(state, loader);
  auto mc_segment = net::url_path_segment(mc_version);
  if (!mc_segment) return core::fail(meta::invalid_version_id(mc_version));
  auto loader_segment = net::url_path_segment(loader_version);
  if (!loader_segment) return core::fail(meta::invalid_version_id(loader_version));
  const auto url = fmt::format("{}/versions/loader/{}/{}/profile/json", service.base, *mc_segment, *loader_segment);

  auto resp = state.http->send(net::Request::get(url));
  // A 404 is an answer: the service knows no such pair, so the stored profile is not consulted for
  // it.
  const bool unanswered = !resp || (resp->status >= 500 && resp->status <= 599);
  if (unanswered) {
    if (auto id = stored_profile(state, service, mc_version, loader_version)) {
      core::log::warn(kLog, "{}-Dienst antwortet nicht ({}); das gespeicherte Profil {} wird verwendet.", service.name,
                      resp ? fmt::format("HTTP {}", resp->status) : resp.error().display(), *id);
      return std::move(*id);
    }
  }
  // Reached without a stored profile to fall back on. A missing response keeps the client's own
  // error, while a 503, for instance, goes on to the status message below.
  if (!resp) return core::fail(std::move(resp).error());
  if (!resp->ok())
    return core::fail(core::AppError::install(fmt::format("{} {} für Minecraft {} nicht gefunden (HTTP {}).", service.name,
                                                          loader_version, mc_version, resp->status)));

  auto profile = meta::VersionJson::deserialize_str(resp->body);
  if (!profile) return core::fail(core::AppError::http("error decoding response body: " + profile.error().display()));
  // The ids are checked before the write because the profile's id decides where it is stored.
  TRY(check_version_ids(*profile));
  if (!profile->inheritsFrom) profile->inheritsFrom = mc_version;
  TRY(meta::write_version_json(state.data_dir, *profile));
  return std::move(profile->id);
}

}  // namespace qt::loaders
