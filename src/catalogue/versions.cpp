/*
 * Fetches version records from the three platforms and converts them to the neutral
 * ContentVersion, as a filtered list or singly by id. Modrinth receives its filters in the request
 * and answers with one list. CurseForge and Hangar are read page by page, filtered here after
 * conversion, and the reading stops at the first page from which something is kept. Ids go through
 * path_segment or parse_curseforge_id before they enter an address. A failed step ends the call
 * with its error, even when earlier pages were read successfully.
 */
#include "catalogue/versions.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "catalogue/curseforge_version.hpp"
#include "catalogue_model/model.hpp"
#include "curseforge/access.hpp"
#include "curseforge/mod_info.hpp"
#include "curseforge/records.hpp"
#include "hangar/records.hpp"
#include "modrinth/versions.hpp"

namespace qt::catalogue {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An id from the page as one path segment; "", "." and ".." name no project
// or version and are answered as not found without a request.
core::Result<std::string> path_segment(std::string_view id, std::string_view label) {
  auto segment = net::url_path_segment(id);
  // The caller's label goes into a 404 made here, so an unusable id reads like the platform's own
  // answer for an unknown one.
  if (!segment) return core::fail(catalogue_model::platform_status_error(label, 404));
  return std::move(*segment);
}

// Expects an address without a query; without pairs it is returned as it is, with no trailing
// question mark.
std::string with_query(std::string url, const Pairs& pairs) {
  if (pairs.empty()) return url;
  return url + "?" + net::form_encode(pairs);
}

// Two loaders become one parameter value such as ["fabric","quilt"]. Quotes and brackets are
// encoded later, in with_query.
std::string json_text_array(const std::vector<std::string>& texts) {
  return core::json::dump(nlohmann::json(texts));
}

// A game version filter counts only when present and not empty.
std::optional<std::string> game_version_of(const catalogue_model::VersionFilter& filter) {
  if (filter.game_version && !filter.game_version->empty()) return filter.game_version;
  return std::nullopt;
}

// The loaders a project type narrows to: a mod widens the instance's loader
// to those it can load, a modpack keeps the loader's own name (a vanilla
// instance has none); other types are not narrowed by loader.
std::optional<std::vector<std::string>> loader_list(state::ContentType type, const catalogue_model::VersionFilter& filter) {
  // nullopt means no narrowing by loader and is not the same as an empty list: an empty list would
  // be sent to Modrinth as [] and would make the CurseForge filter drop every version that has
  // loader tags.
  if (!filter.loader) return std::nullopt;
  if (type == state::ContentType::Mod) return catalogue_model::accepted_loaders(*filter.loader, game_version_of(filter).value_or(""));
  if (type == state::ContentType::Modpack && *filter.loader != state::Loader::Vanilla)
    return std::vector<std::string>{std::string(state::name_of(*filter.loader))};
  return std::nullopt;
}

// The value for modLoaderType. A loader without a code here leaves the parameter out, and the
// filter on the converted versions does the narrowing alone.
std::optional<uint32_t> curseforge_loader_code(std::string_view loader) {
  if (loader == "forge") return 1;
  if (loader == "fabric") return 4;
  if (loader == "quilt") return 5;
  if (loader == "neoforge") return 6;
  return std::nullopt;
}

// Compares the date as text, which follows time only while the dates share one format:
// "2024-01-10" sorts before "2024-01-09". Equal dates keep their order.
void sort_newest_first(std::vector<catalogue_model::ContentVersion>& versions) {
  std::stable_sort(versions.begin(), versions.end(), [](const catalogue_model::ContentVersion& a, const catalogue_model::ContentVersion& b) { return a.date > b.date; });
}

core::Result<std::vector<catalogue_model::ContentVersion>> modrinth_versions(state::AppState& state, std::string_view id,
                                                            state::ContentType type, const catalogue_model::VersionFilter& filter) {
  const std::string segment = TRY(path_segment(id, catalogue_model::label::kModrinthVersions));
  Pairs query;
  // Data packs are asked for under their own loader name, whatever loader the filter holds. They
  // need this branch because loader_list gives nothing for their type.
  if (type == state::ContentType::DataPack) {
    query.emplace_back("loaders", json_text_array({"datapack"}));
  } else if (auto loaders = loader_list(type, filter)) {
    query.emplace_back("loaders", json_text_array(*loaders));
  }
  // Even a single game version is sent as an array with one element.
  if (auto gv = game_version_of(filter)) query.emplace_back("game_versions", json_text_array({*gv}));

  const auto req = net::Request::get(with_query(fmt::format("{}/project/{}/version", state.endpoints.modrinth, segment), query));
  auto reply = TRY(catalogue_model::decode_platform_response<std::vector<modrinth::Version>>(*state.http, req, catalogue_model::label::kModrinthVersions));
  std::vector<catalogue_model::ContentVersion> out;
  out.reserve(reply.size());
  for (auto& v : reply) out.push_back(modrinth::version_from_modrinth_version(std::move(v)));
  return out;
}

core::Result<std::vector<catalogue_model::ContentVersion>> curseforge_versions(state::AppState& state, std::string_view id,
                                                              state::ContentType type, const catalogue_model::VersionFilter& filter) {
  // A malformed id ends here before anything is requested. The summary is fetched once, ahead of
  // the loop, because each converted file needs its website.
  const uint64_t mod_id = TRY(curseforge::parse_curseforge_id(id));
  const curseforge::ModInfo info = TRY(curseforge::fetch_curseforge_mod_info(state, mod_id));
  const auto accepted = loader_list(type, filter);
  const auto game_version = game_version_of(filter);
  // Decides on the converted version, not on the raw file. A version without loader tags is kept,
  // since nothing shows that it does not fit. Otherwise one shared loader is enough: with fabric
  // and quilt accepted, a file tagged forge and fabric stays and one tagged only forge goes.
  auto keep = [&](const catalogue_model::ContentVersion& v) {
    if (!accepted) return true;
    if (v.loaders.empty()) return true;
    return std::any_of(v.loaders.begin(), v.loaders.end(), [&](const std::string& l) {
      return std::find(accepted->begin(), accepted->end(), l) != accepted->end();
    });
  };

  std::vector<catalogue_model::ContentVersion> kept;
  // Pages until the filters keep something: a picker stays empty only when
  // the first pages really hold no matching file.
  for (uint64_t page = 0; page < kMaxVersionPages && kept.empty(); ++page) {
    // The index counts files, not pages: page 2 starts at index 100.
    Pairs query{{"pageSize", std::to_string(kCurseForgeFilesPageSize)},
                {"index", std::to_string(page * kCurseForgeFilesPageSize)}};
    if (game_version) query.emplace_back("gameVersion", *game_version);
    // The request carries a single loader code. With several accepted loaders, sending one would
    // hide files for the others, so the parameter is left out and keep does the filtering.
    if (accepted && accepted->size() == 1)
      if (auto code = curseforge_loader_code(accepted->front())) query.emplace_back("modLoaderType", std::to_string(*code));
    auto req = TRY(curseforge::apply_curseforge_headers(
        state, net::Request::get(with_query(fmt::format("{}/mods/{}/files", state.endpoints.curseforge, mod_id), query))));
    auto files = TRY(send_curseforge_files_request(*state.http, req, catalogue_model::label::kCurseForgeFiles));
    // Judged by the number of files received, not by the number kept. A last page that is exactly
    // full cannot be recognised; if nothing was kept from it, one more request follows.
    const bool last_page = files.size() < kCurseForgeFilesPageSize;
    for (auto& f : files) {
      auto v = version_from_curseforge_file(std::move(f), info.website);
      if (keep(v)) kept.push_back(std::move(v));
    }
    if (last_page) break;
  }
  // Everything in kept comes from one page, because the loop ends once something is kept. The
  // order is therefore newest first within that page.
  sort_newest_first(kept);
  return kept;
}

// Takes no project type and does not look at the filter's loader; the game version is the only
// filter here.
core::Result<std::vector<catalogue_model::ContentVersion>> hangar_versions(state::AppState& state, std::string_view slug,
                                                          const catalogue_model::VersionFilter& filter) {
  const std::string segment = TRY(path_segment(slug, catalogue_model::label::kHangarVersions));
  const auto game_version = game_version_of(filter);
  std::vector<catalogue_model::ContentVersion> kept;
  // A page from which nothing is kept leads to the next one, up to kMaxVersionPages.
  for (uint64_t page = 0; page < kMaxVersionPages && kept.empty(); ++page) {
    const uint64_t offset = page * kHangarVersionsPageSize;
    const Pairs query{{"limit", std::to_string(kHangarVersionsPageSize)}, {"offset", std::to_string(offset)}};
    const auto req = net::Request::get(with_query(fmt::format("{}/projects/{}/versions", state.endpoints.hangar, segment), query));
    auto reply = TRY(catalogue_model::decode_platform_response<hangar::Paged<hangar::Version>>(*state.http, req, catalogue_model::label::kHangarVersions));
    // The total catches what the length misses: with 50 versions, the page at offset 25 is full,
    // but 50 <= 25 + 25 marks it as the last and saves an empty request.
    const bool last_page =
        reply.result.size() < kHangarVersionsPageSize || reply.pagination.count <= offset + reply.result.size();
    for (auto& hv : reply.result) {
      // The conversion gets the slug as passed in; the encoded segment is meant for the address
      // alone.
      auto v = hangar::version_from_hangar_version(slug, std::move(hv));
      // The game version is not part of the request, so it is checked here, and a page can come
      // back full and still add nothing.
      if (game_version && std::find(v.game_versions.begin(), v.game_versions.end(), *game_version) == v.game_versions.end())
        continue;
      kept.push_back(std::move(v));
    }
    if (last_page) break;
  }
  return kept;
}

}  // namespace

core::Result<std::vector<curseforge::File>> send_curseforge_files_request(const net::HttpClient& http,
                                                                        const net::Request& req, std::string_view label) {
  auto reply = TRY(catalogue_model::decode_platform_response<curseforge::Data<std::vector<curseforge::File>>>(http, req, label));
  // A member of a local is not moved implicitly on return; without the move the whole file list
  // would be copied.
  return std::move(reply.data);
}

core::Result<std::vector<catalogue_model::ContentVersion>> list_project_versions(state::AppState& state, state::Platform platform,
                                                                std::string_view id, state::ContentType project_type,
                                                                const catalogue_model::VersionFilter& filter) {
  switch (platform) {
    case state::Platform::Modrinth: return modrinth_versions(state, id, project_type, filter);
    case state::Platform::CurseForge: return curseforge_versions(state, id, project_type, filter);
    case state::Platform::Hangar: return hangar_versions(state, id, filter);
  }
  // Only a value outside the three enumerators gets here, and it yields an empty list rather than
  // an error.
  return std::vector<catalogue_model::ContentVersion>{};
}

core::Result<catalogue_model::ContentVersion> fetch_project_version(state::AppState& state, state::Platform platform,
                                                   std::string_view project_id, std::string_view version_id) {
  switch (platform) {
    case state::Platform::Modrinth: {
      // Only the version id is checked and used here, so a wrong project_id goes unnoticed.
      const std::string segment = TRY(path_segment(version_id, catalogue_model::label::kModrinthVersion));
      auto v = TRY(catalogue_model::decode_platform_response<modrinth::Version>(
          *state.http, net::Request::get(fmt::format("{}/version/{}", state.endpoints.modrinth, segment)), catalogue_model::label::kModrinthVersion));
      return modrinth::version_from_modrinth_version(std::move(v));
    }
    case state::Platform::CurseForge: {
      // Both ids are parsed before the summary is fetched, so a malformed version id costs no
      // request either.
      const uint64_t mod_id = TRY(curseforge::parse_curseforge_id(project_id));
      const uint64_t file_id = TRY(curseforge::parse_curseforge_id(version_id));
      const curseforge::ModInfo info = TRY(curseforge::fetch_curseforge_mod_info(state, mod_id));
      auto req = TRY(curseforge::apply_curseforge_headers(
          state, net::Request::get(fmt::format("{}/mods/{}/files/{}", state.endpoints.curseforge, mod_id, file_id))));
      auto reply = TRY(catalogue_model::decode_platform_response<curseforge::Data<curseforge::File>>(*state.http, req, catalogue_model::label::kCurseForgeFile));
      return version_from_curseforge_file(std::move(reply.data), info.website);
    }
    case state::Platform::Hangar: {
      // Slug and version name are encoded separately, so a slash inside either cannot add a path
      // level. Both fail under the same label.
      const std::string slug = TRY(path_segment(project_id, catalogue_model::label::kHangarVersion));
      const std::string name = TRY(path_segment(version_id, catalogue_model::label::kHangarVersion));
      auto v = TRY(catalogue_model::decode_platform_response<hangar::Version>(
          *state.http, net::Request::get(fmt::format("{}/projects/{}/versions/{}", state.endpoints.hangar, slug, name)),
          catalogue_model::label::kHangarVersion));
      return hangar::version_from_hangar_version(project_id, std::move(v));
    }
  }
  // Unlike the list, a single version has no empty answer, so a platform value outside the
  // enumerators is reported as not found.
  return core::fail(catalogue_model::platform_status_error(catalogue_model::label::kModrinthVersion, 404));
}

}  // namespace qt::catalogue
