#pragma once
// The one HTTPS client of the application (libcurl). Every request carries
// the user agent. DNS answers and TLS sessions are shared by all requests;
// connections are kept and reused: each request borrows an idle transfer
// handle of the client together with the connections it holds, so requests
// made one after another, on any thread, go over the same connections, and
// requests running at once never use more handles (nor connections to one
// host) than there are requests at once. HTTP/2 is asked for over TLS.
// Redirects are followed here, so that a secret goes only to the host it was
// sent to: a request that carries one (Request::carries_secret) follows
// redirects on its own origin (scheme, host and port) only; a redirect to
// any other fails with Http "Weiterleitung zu einem anderen Host abgelehnt
// ({url})", the target without its query, before anything is sent there.
// Requests without secrets follow redirects wherever they lead. A
// redirect's body is never used: at most 64 KiB of it are read, then the
// redirect is followed (or, without a Location, answered) at once, so a host
// can't hold a request with a body that does not end.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace qt::net {

struct Header {
  std::string name;
  std::string value;
  bool secret = false;  // the value is a secret (see Request::carries_secret)
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  std::optional<std::chrono::seconds> timeout;  // whole exchange; default the client's request_timeout
  // A body of any length (a file download): no limit on the whole exchange,
  // only the stall limit (ClientOptions), which applies to every request.
  bool stall_limit_only = false;
  // A body counts as a secret (token grants and sign-in bodies carry tokens)
  // unless its sender declares it public here.
  bool public_body = false;

  static Request get(std::string url) { return Request{"GET", std::move(url)}; }
  Request& header(std::string name, std::string value, bool secret = false) {
    headers.push_back({std::move(name), std::move(value), secret});
    return *this;
  }
  // application/x-www-form-urlencoded body
  Request& form(const std::vector<std::pair<std::string, std::string>>& fields);
  Request& json_body(std::string text);

  // True when a redirect must not take the request to another host: a header
  // is marked secret or named Authorization, Proxy-Authorization, Cookie or
  // x-api-key (in any case), or it has a body not declared public.
  bool carries_secret() const;
};

struct Response {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string url;  // after redirects

  bool ok() const { return status >= 200 && status < 300; }
  std::optional<std::string> header(std::string_view lower_name) const;
};

// "QUARRYTIDE/{version} (Minecraft launcher)".
std::string default_user_agent();

struct ClientOptions {
  std::string user_agent = default_user_agent();
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds request_timeout{300};
  // A transfer that moves fewer than stall_rate bytes per second for
  // stall_time fails with Http "Übertragung stockt: weniger als {rate} Bytes/s
  // in {time} s ({url})", however long it has run before.
  std::chrono::seconds stall_time{60};
  long stall_rate = 512;
  int max_redirects = 10;
  // The longest body send() collects, counted after gzip or brotli decoding:
  // a longer one stops the transfer and fails with Http "Antwort zu groß:
  // mehr als {n} MiB ({url})".
  size_t max_body_bytes = size_t{32} << 20;
};

class HttpClient {
 public:
  static core::Result<std::unique_ptr<HttpClient>> create(ClientOptions opts = {});
  ~HttpClient();

  // Sends the request and collects the whole body, at most
  // ClientOptions::max_body_bytes of it.
  core::Result<Response> send(const Request& req) const;
  // Sends the request and hands the body to `sink` chunk by chunk; a sink that
  // returns false aborts the transfer. `on_status` sees the final status before
  // the first chunk. The returned response has an empty body.
  core::Result<Response> stream(const Request& req, const std::function<bool(long status)>& on_status,
                                const std::function<bool(std::string_view chunk)>& sink) const;

  const ClientOptions& options() const { return opts_; }

 private:
  explicit HttpClient(ClientOptions opts);
  struct Shared;
  struct Handle;
  ClientOptions opts_;
  std::unique_ptr<Shared> shared_;
};

// Percent-encoding (RFC 3986): every byte but the unreserved ASCII
// characters A-Z a-z 0-9 "-" "." "_" "~" becomes "%XX" with upper-case hex
// digits, whatever the locale. A query value or a path segment made of it
// can't add a "/", "?", "#", "&" or "=" of its own.
std::string url_encode(std::string_view s);
// An id or name from outside as one path segment of a URL: url_encode() of
// it. None for "", "." and "..": as a whole segment those name another
// resource (the folder itself, its parent) once the URL is normalised, and
// their encoded forms are equivalent to them for every normaliser, so they
// can't be made harmless; callers refuse such an id. Any other text, dots
// included ("1.20.1", "..."), stays one segment.
std::optional<std::string> url_path_segment(std::string_view s);
// application/x-www-form-urlencoded pairs: as url_encode, but a blank becomes "+".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);
// An address from outside (a platform's file record, a pack index, an icon,
// a texture) as it may be requested, applied once where it is read and before
// any check of it: in the user info, path, query and fragment every byte that
// may not stand raw in a URL becomes "%XX" (upper-case hex digits): controls,
// the blank, '"', '<', '>', '\\', '^', '`', '{', '|', '}', '[', ']', DEL, every
// non-ASCII byte, a "%" not followed by two hex digits, and a "#" inside the
// fragment. Escapes already there stay as they are, so an address encoded
// once is left unchanged. Scheme, host and port stay as written (an IPv6
// host keeps its brackets); text without "scheme://" is returned unchanged.
std::string normalize_url(std::string_view url);
// Host part of a URL ("" when it has none).
std::string url_host(std::string_view url);
// "scheme://host:port" of a URL, lower-cased, the port filled in from the
// scheme; "" when the URL has no scheme or host.
std::string url_origin(std::string_view url);
// Whether a URL's host is a loopback name: 127.0.0.1, ::1 or localhost.
bool is_loopback_url(std::string_view url);

// The client's own error for a refused request: Http "HTTP-Status {status}
// ({url})", the URL without its query, which may carry signed parameters.
core::AppError status_error(long status, std::string_view url);

}  // namespace qt::net
