/*
 * Sends a platform request and turns its outcome into a body or an error, and writes the search
 * records as JSON. fetch_platform_body() gives the transfer two callbacks, one for the status and
 * one for each chunk, and afterwards works out from what they noted why the transfer ended. The
 * error builders put the caller's label in front of the text. The serializers fill ordered
 * objects, so the keys come out in the order of the assignments.
 */
#include "catalogue_model/model.hpp"

#include <fmt/format.h>

#include "core/strings.hpp"

namespace qt::catalogue_model {

// Meant for a status outside 200..299: there is no success case, so a 200 passed in would come
// back as a Download error.
core::AppError platform_status_error(std::string_view label, long status) {
  if (status == 401 || status == 403)
    return core::AppError::config(fmt::format("{}: Zugriff verweigert (HTTP {}). Ist der API-Key gültig?", label, status));
  if (status == 404) return core::AppError::not_found(fmt::format("{} nicht gefunden.", label));
  if (status == 429)
    return core::AppError::download(fmt::format("{}: zu viele Anfragen – bitte kurz warten und erneut versuchen.", label));
  return core::AppError::download(fmt::format("{}: HTTP {}", label, status));
}

core::Result<std::string> fetch_platform_body(const net::HttpClient& http, const net::Request& req, std::string_view label) {
  // Stays 0 when no status ever arrived, which lets the checks below tell a failed connection from
  // a refused reply.
  long status = 0;
  bool too_long = false;
  std::string body;
  auto resp = http.stream(
      req,
      [&](long s) {
        status = s;
        return s >= 200 && s <= 299;
      },
      [&](std::string_view chunk) {
        // Tested before appending, so the body never grows past the limit: a chunk that ends
        // exactly at 32 MiB is kept, one byte more stops the transfer.
        if (body.size() + chunk.size() > kMaxReplyBytes) {
          too_long = true;
          return false;
        }
        body.append(chunk);
        return true;
      });
  // A refused status stops the transfer before the body; the status decides.
  if (!resp && status != 0 && (status < 200 || status > 299)) return core::fail(platform_status_error(label, status));
  // Comes before the transfer's own result, so an oversized body is reported with its limit,
  // whatever stream() returned after the callback told it to stop.
  if (too_long)
    return core::fail(core::AppError::http(fmt::format("{}: Antwort größer als {} MiB", label, kMaxReplyBytes / (1024 * 1024))));
  // With no refusing status to go by, the transfer's own error is passed on as it is, without the
  // label.
  if (!resp) return core::fail(std::move(resp).error());
  if (!resp->ok()) return core::fail(platform_status_error(label, resp->status));
  return body;
}

core::AppError platform_decode_error(std::string_view label, const core::json::Error& e) {
  return core::AppError::http(fmt::format("{}: Antwort nicht lesbar: {}", label, e.display()));
}

bool is_web_link(std::string_view url) {
  auto starts = [&](std::string_view scheme) {
    // The strict comparison asks for at least one character after the scheme, so a bare scheme is
    // refused. Letter case is ignored, so a scheme in capitals passes.
    return url.size() > scheme.size() && core::strings::ascii_iequal(url.substr(0, scheme.size()), scheme);
  };
  return starts("https://") || starts("http://");
}

std::optional<std::string> web_link(std::optional<std::string> url) {
  if (!url || !is_web_link(*url)) return std::nullopt;
  return url;
}

const core::json::Record<SearchQuery>& SearchQuery::json_record() {
  using namespace core::json;
  // Built on the first call, which the language makes thread-safe for a local static; later calls
  // return a reference to the same object.
  static const Record<SearchQuery> r{"SearchQuery",
                                     {required("platform", &SearchQuery::platform), required("projectType", &SearchQuery::project_type),
                                      optional("query", &SearchQuery::query), optional("gameVersion", &SearchQuery::game_version),
                                      optional("loader", &SearchQuery::loader), optional("category", &SearchQuery::category),
                                      required("sort", &SearchQuery::sort), required("page", &SearchQuery::page),
                                      required("pageSize", &SearchQuery::page_size)}};
  return r;
}

void serialize_platform_entry(core::json::ordered& obj, state::Platform platform) {
  obj["platform"] = std::string(state::name_of(platform));
}

void serialize_project_type_entry(core::json::ordered& obj, state::ContentType type) {
  obj["projectType"] = std::string(state::name_of(type));
}

core::json::ordered SearchHit::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  serialize_platform_entry(o, platform);
  o["id"] = id;
  o["slug"] = slug;
  o["title"] = title;
  o["description"] = description;
  o["author"] = author;
  o["iconUrl"] = core::json::or_null(web_link(icon_url));
  o["downloads"] = downloads;
  o["updated"] = core::json::or_null(updated);
  o["categories"] = categories;
  serialize_project_type_entry(o, project_type);
  o["url"] = url;
  return o;
}

core::json::ordered SearchResult::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  // Started as an array, so a search without hits writes an empty list and not null.
  core::json::ordered list = core::json::ordered::array();
  for (const auto& h : hits) list.push_back(h.serialize());
  o["hits"] = std::move(list);
  o["total"] = total;
  o["page"] = page;
  o["pageSize"] = page_size;
  o["warnings"] = warnings;
  return o;
}

}  // namespace qt::catalogue_model
