/*
 * Looks up versions by file hash with two POST requests that differ in path, label and optional
 * filters. Each public function builds its JSON body and leaves sending, decoding and mapping to
 * post_hashes. The result is keyed by the hashes as the reply spells them.
 */
#include "modrinth/version_files.hpp"

#include <nlohmann/json.hpp>

#include "catalogue_model/model.hpp"
#include "modrinth/versions.hpp"
#include "net/http.hpp"
#include "state/app_state.hpp"

namespace qt::modrinth {

namespace {

// nlohmann::json keeps object keys sorted by their bytes, which is the order
// both bodies are sent in.
core::Result<VersionsByHash> post_hashes(state::AppState& state, std::string_view path, const nlohmann::json& body,
                                         std::string_view label) {
  net::Request req{"POST", state.endpoints.modrinth + std::string(path)};
  req.json_body(core::json::dump(body));
  req.public_body = true;  // file hashes, nothing secret
  auto reply = catalogue_model::decode_platform_response<std::map<std::string, Version>>(*state.http, req, label);
  if (!reply) return core::fail(std::move(reply).error());
  VersionsByHash out;
  // The hash is a const map key and gets copied; the version is moved, as the reply is not used
  // again.
  for (auto& [hash, version] : *reply) out.insert_or_assign(hash, version_from_modrinth_version(std::move(version)));
  return out;
}

}  // namespace

core::Result<VersionsByHash> fetch_modrinth_versions_by_hash(state::AppState& state, const std::vector<std::string>& hashes) {
  // nlohmann::json reads a braced list of pairs that each start with a string as an object, not as
  // an array of arrays.
  nlohmann::json body = {{"algorithm", "sha1"}, {"hashes", hashes}};
  return post_hashes(state, "/version_files", body, catalogue_model::label::kModrinthIdentify);
}

core::Result<VersionsByHash> fetch_modrinth_updates_by_hash(state::AppState& state, const std::vector<std::string>& hashes,
                                                            const std::optional<std::vector<std::string>>& loaders,
                                                            const std::optional<std::vector<std::string>>& game_versions) {
  nlohmann::json body = {{"algorithm", "sha1"}, {"hashes", hashes}};
  // Only an absent list leaves the key out; a list that is present but empty is still sent, as [].
  if (loaders) body["loaders"] = *loaders;
  if (game_versions) body["game_versions"] = *game_versions;
  return post_hashes(state, "/version_files/update", body, catalogue_model::label::kModrinthUpdates);
}

}  // namespace qt::modrinth
