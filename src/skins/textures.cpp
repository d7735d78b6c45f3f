/*
 * Downloads one texture into memory while holding it to the configured texture endpoint. The
 * address is checked once before the request and again on the address the response reports, so a
 * redirect cannot lead to an accepted image from elsewhere. The body is collected chunk by chunk
 * under a size cap.
 */
#include "skins/textures.hpp"

#include "skins/library.hpp"

namespace qt::skins {

namespace {

// Shortens addresses for error messages: "a.png?x=1" becomes "a.png". Without a query or fragment,
// cut is npos and substr keeps everything.
std::string without_query(std::string_view url) {
  auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

// Whether a URL lies under the base: the same origin (scheme, host, port)
// and a path inside the base's path.
bool under_base(std::string_view url, std::string_view base) {
  auto origin = net::url_origin(url);
  // Without the empty test, two addresses that both yield no origin would count as equal.
  if (origin.empty() || origin != net::url_origin(base)) return false;
  auto path_of = [](std::string_view u) {
    auto scheme = u.find("://");
    auto slash = u.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    return slash == std::string_view::npos ? std::string_view("/") : u.substr(slash);
  };
  // Trailing slashes go, so "/t/" and "/t" act alike; a bare "/" becomes empty and matches every
  // path starting with a slash.
  auto base_path = path_of(base);
  while (!base_path.empty() && base_path.back() == '/') base_path.remove_suffix(1);
  auto path = path_of(url);
  if (path.find("/../") != std::string_view::npos || path.ends_with("/..")) return false;
  // The prefix must end at a path boundary: base "/tex" takes "/tex/a" but not "/texture/a". The
  // size test guards the index after it.
  return path.starts_with(base_path) && (path.size() == base_path.size() || path[base_path.size()] == '/' ||
                                         path[base_path.size()] == '?');
}

core::AppError refused(std::string_view url) {
  return core::AppError::http("Bildadresse außerhalb des Textur-Servers abgelehnt (" + without_query(url) + ")");
}

}  // namespace

core::Result<std::string> download_texture(state::AppState& state, std::string_view url) {
  std::string target(url);
  if (target.starts_with("http://")) target = state.endpoints.upgrade_insecure(target);
  if (!under_base(target, state.endpoints.textures)) return core::fail(refused(target));

  std::string body;
  bool too_large = false;
  long status = 0;
  auto resp = state.http->stream(
      net::Request::get(target),
      [&](long s) {
        status = s;
        return true;
      },
      [&](std::string_view chunk) {
        if (status >= 400 && status < 600) return true;  // the error body is dropped
        // Tested before appending, so body never grows past the limit; exactly kMaxSkinBytes still
        // passes.
        if (body.size() + chunk.size() > kMaxSkinBytes) {
          too_large = true;
          return false;
        }
        body.append(chunk);
        return true;
      });
  // Comes before the resp check, so that a transfer stopped by the chunk callback is reported as
  // too large.
  if (too_large) return core::fail(core::AppError::http("Bild zu groß (über 1 MiB): " + without_query(target)));
  if (!resp) return core::fail(std::move(resp).error());
  if (!under_base(resp->url.empty() ? target : resp->url, state.endpoints.textures)) return core::fail(refused(resp->url));
  if (resp->status >= 400 && resp->status < 600) return core::fail(net::status_error(resp->status, target));
  return body;
}

}  // namespace qt::skins
