/*
 * Maps addresses of the app's own origin to paths, and request paths to embedded files, and builds
 * the policy text for them. load_asset turns a path into a table key, finds the compressed entry,
 * unpacks it and takes the content type from that same key. The policy builder reduces the service
 * address to its bare origin before putting it into the text. No function here keeps state between
 * calls.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/strings.hpp"

namespace qt::shell {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "scheme://host[:port]" of an http or https address, lower-cased, when its
// host is a name or IPv4 address in the letters, digits, dots and hyphens a
// policy's host source allows; nothing for any other address. Only these
// characters reach the policy text, so no address can add a source or a
// directive of its own.
std::optional<std::string> http_origin(std::string_view url) {
  std::string lower = core::strings::ascii_lower(url);
  std::string_view rest = lower;
  std::string_view scheme;
  // At most one of the two can match, since the fifth character is ':' in one and 's' in the
  // other.
  for (std::string_view s : {"http://", "https://"})
    if (rest.starts_with(s)) scheme = s;
  if (scheme.empty()) return std::nullopt;
  rest.remove_prefix(scheme.size());
  // Without a '/', '?' or '#' the search gives npos and substr takes the whole rest.
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view port;
  // The first colon splits host from port, so "[::1]:80" leaves "[" and ":1]:80" and fails the
  // digit test, as "user:pw@h" does.
  if (auto colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port)
      if (!is_digit(c)) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (char c : host)
    if (!(is_digit(c) || (c >= 'a' && c <= 'z') || c == '.' || c == '-')) return std::nullopt;
  return std::string(scheme) + std::string(host) + (port.empty() ? "" : ":" + std::string(port));
}

}  // namespace

std::optional<std::string> app_path_of(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return std::nullopt;
  std::string_view rest = uri.substr(kAppOrigin.size());
  // "quarrytide://app" alone, or followed by a path, query or fragment; never
  // "quarrytide://apple/..." or "quarrytide://app:1/...".
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::string("/");
  return std::string(rest);
}

bool is_own_page(std::string_view uri, std::string_view dev_url) {
  if (app_path_of(uri)) return true;
  // The empty check matters: every string starts with the empty string, so without it a release
  // build would take any address for its own.
  return !dev_url.empty() && uri.starts_with(dev_url);
}

std::string content_security_policy(const std::optional<std::string>& api_url) {
  std::string connect = "'self' http://127.0.0.1:* http://localhost:* ws://127.0.0.1:* ws://localhost:*";
  if (auto origin = api_url ? http_origin(*api_url) : std::nullopt) {
    // The service's WebSocket lives on the same host: https -> wss, http -> ws.
    connect += fmt::format(" {} ws{}", *origin, origin->substr(4));
  }
  return fmt::format(
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: https: http://127.0.0.1:* http://localhost:*; connect-src {}; "
      "frame-src 'none'; child-src 'none'; object-src 'none'; base-uri 'self'; form-action 'self'",
      connect);
}

std::string table_key(std::string_view request_path) {
  std::string key(request_path);
  // Adding the slash first also guarantees that back() below has a character to read. An empty
  // path becomes "/" and then "/index.html"; "docs/" becomes "/docs/index.html".
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  if (key.back() == '/') key += "index.html";
  return key;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // The dot must come after the last slash, or a folder name would supply the extension:
  // "/v1.2/readme" has its dot at 3 and slash at 5, so it gets the fallback type. With several
  // dots the last one counts, so "/app.js.map" is looked up as ".map".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view ext = path.substr(dot);
    // The comparison is case-sensitive: ".PNG" finds no entry.
    for (const auto& [e, type] : types)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

core::Result<std::string> inflate(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written. Data longer than the
  // recorded size makes the decoder fail; shorter data is caught by comparing the sizes.
  size_t size = out.size();
  auto r = BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size)
    return core::fail(core::AppError::shell(std::string("embedded file ") + file.path + " is damaged"));
  return out;
}

core::Result<std::optional<Asset>> load_asset(const FileTable& table, std::string_view request_path) {
  std::string key = table_key(request_path);
  const EmbeddedFile* file = table_find(table, key);
  // A missing file is a success holding nothing, so callers can tell it from an entry that fails
  // to unpack, which is an error.
  if (!file) return std::optional<Asset>{};
  auto bytes = TRY(inflate(*file));
  // The type comes from the key, not the request path: "/" has no extension, but its key
  // "/index.html" gives "text/html". The view points to constant text, so it outlives the asset.
  return std::optional<Asset>{Asset{std::move(bytes), mime_type(key)}};
}

}  // namespace qt::shell
