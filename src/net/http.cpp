#include "net/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "build_settings.hpp"
#include "core/strings.hpp"

namespace qt::net {

namespace {

std::once_flag g_curl_init;

// The most of a redirect's body that is read before the redirect is taken:
// more than the short page servers put there, too little to hold a request.
constexpr size_t kRedirectBodyBytes = 64 * 1024;

struct Exchange {
  const std::function<bool(long)>* on_status = nullptr;
  const std::function<bool(std::string_view)>* sink = nullptr;
  std::string* body = nullptr;
  size_t max_body = 0;  // for a collected body
  std::vector<std::pair<std::string, std::string>> headers;
  CURL* easy = nullptr;
  bool status_seen = false;
  bool aborted = false;
  bool redirect = false;
  size_t redirect_body = 0;   // the bytes of a redirect's body seen so far
  bool redirect_cut = false;  // the rest of a redirect's body was not waited for
  bool too_large = false;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    ex->headers.clear();  // a new response (after 1xx)
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = core::strings::ascii_lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    ex->headers.emplace_back(std::move(name), std::string(value));
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * n;
  if (!ex->status_seen) {
    ex->status_seen = true;
    long status = 0;
    curl_easy_getinfo(ex->easy, CURLINFO_RESPONSE_CODE, &status);
    ex->redirect = status >= 300 && status < 400;
    if (!ex->redirect && ex->on_status && *ex->on_status && !(*ex->on_status)(status)) {
      ex->aborted = true;
      return 0;
    }
  }
  if (ex->redirect) {  // a redirect's body is dropped, and only a little of it read
    ex->redirect_body += len;
    if (ex->redirect_body <= kRedirectBodyBytes) return len;
    ex->redirect_cut = true;
    return 0;
  }
  if (ex->sink) {
    if (!(*ex->sink)(std::string_view(data, len))) {
      ex->aborted = true;
      return 0;
    }
    return len;
  }
  if (len > ex->max_body - ex->body->size()) {
    ex->too_large = true;
    ex->aborted = true;
    return 0;
  }
  ex->body->append(data, len);
  return len;
}

std::string resolve(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  std::string out = location;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK) {
      out = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(u);
  return out;
}

// The URL without its query, for error texts (a query may carry values we do not show).
std::string shown(const std::string& url) { return url.substr(0, url.find('?')); }

// One part of a parsed URL, lower-cased; "" when it has none.
std::string lower_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* v = nullptr;
  if (curl_url_get(u, part, &v, flags) != CURLUE_OK) return "";
  std::string out = core::strings::ascii_lower(v);
  curl_free(v);
  return out;
}

// "host:port" of a parsed URL, the port filled in from the scheme.
std::string host_port(CURLU* u) {
  std::string host = lower_part(u, CURLUPART_HOST);
  std::string port = lower_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return port.empty() ? host : host + ":" + port;
}

// Headers whose value is a credential whatever the caller marked.
constexpr std::string_view kSecretHeaders[] = {"authorization", "proxy-authorization", "cookie", "x-api-key"};

}  // namespace

// Idle transfer handles kept beyond this many are closed with their connections.
constexpr size_t kIdleHandles = 32;

struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  // Idle transfer handles, the last one returned on top. Each holds the
  // connections it opened (libcurl keeps them with the handle), so a request
  // that borrows one finds a connection to its host open more often than not.
  // A handle is used by one request at a time; the connections never pass
  // between threads while in use, which libcurl's shared connection cache
  // would not guarantee.
  std::mutex idle_m;
  std::vector<CURL*> idle;
};

// A transfer handle borrowed from the client for one exchange, returned
// (options reset, connections kept) when it goes out of scope.
struct HttpClient::Handle {
  Shared& shared;
  CURL* easy = nullptr;

  explicit Handle(Shared& s) : shared(s) {
    {
      std::lock_guard lock(shared.idle_m);
      if (!shared.idle.empty()) {
        easy = shared.idle.back();
        shared.idle.pop_back();
      }
    }
    if (!easy) easy = curl_easy_init();
  }
  ~Handle() {
    if (!easy) return;
    curl_easy_reset(easy);
    {
      std::lock_guard lock(shared.idle_m);
      if (shared.idle.size() < kIdleHandles) {
        shared.idle.push_back(easy);
        return;
      }
    }
    curl_easy_cleanup(easy);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

Request& Request::form(const std::vector<std::pair<std::string, std::string>>& fields) {
  body = form_encode(fields);
  headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  return *this;
}

Request& Request::json_body(std::string text) {
  body = std::move(text);
  headers.push_back({"Content-Type", "application/json"});
  return *this;
}

bool Request::carries_secret() const {
  if (body && !public_body) return true;
  for (const auto& h : headers) {
    if (h.secret) return true;
    for (auto name : kSecretHeaders)
      if (core::strings::ascii_iequal(h.name, name)) return true;
  }
  return false;
}

std::optional<std::string> Response::header(std::string_view lower_name) const {
  for (const auto& [k, v] : headers)
    if (k == lower_name) return v;
  return std::nullopt;
}

HttpClient::HttpClient(ClientOptions opts) : opts_(std::move(opts)), shared_(std::make_unique<Shared>()) {}

HttpClient::~HttpClient() {
  if (!shared_) return;
  for (CURL* easy : shared_->idle) curl_easy_cleanup(easy);
  if (shared_->share) curl_share_cleanup(shared_->share);
}

core::Result<std::unique_ptr<HttpClient>> HttpClient::create(ClientOptions opts) {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<HttpClient> c(new HttpClient(std::move(opts)));
  c->shared_->share = curl_share_init();
  if (!c->shared_->share) return core::fail(core::AppError::http("HTTP-Client konnte nicht erstellt werden"));
  auto* sh = c->shared_->share;
  curl_share_setopt(sh, CURLSHOPT_USERDATA, c->shared_.get());
  curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data d, curl_lock_access, void* u) {
    static_cast<Shared*>(u)->locks[d].lock();
  });
  curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void* u) { static_cast<Shared*>(u)->locks[d].unlock(); });
  curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return c;
}

core::Result<Response> HttpClient::send(const Request& req) const { return stream(req, {}, {}); }

core::Result<Response> HttpClient::stream(const Request& req, const std::function<bool(long)>& on_status,
                                          const std::function<bool(std::string_view)>& sink) const {
  Request cur = req;
  // Decided on the request as sent, so a body dropped on the way (a 303) does
  // not open the way to another host.
  const bool keep_to_origin = req.carries_secret();
  const std::string first_origin = url_origin(req.url);
  for (int hop = 0;; ++hop) {
    Handle handle(*shared_);
    CURL* easy = handle.easy;
    if (!easy) return core::fail(core::AppError::http("HTTP-Client konnte nicht erstellt werden"));
    Response resp;
    Exchange ex;
    ex.easy = easy;
    ex.on_status = &on_status;
    ex.sink = sink ? &sink : nullptr;
    ex.body = &resp.body;
    ex.max_body = opts_.max_body_bytes;
    curl_easy_setopt(easy, CURLOPT_URL, cur.url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, opts_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts_.connect_timeout.count() * 1000));
    if (!cur.stall_limit_only) {
      auto timeout = cur.timeout.value_or(opts_.request_timeout);
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
    }
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, opts_.stall_rate);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(opts_.stall_time.count()));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
    if (cur.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (cur.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, cur.method.c_str());
    }
    if (cur.body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cur.body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, cur.body->data());
    }
    curl_slist* hdrs = nullptr;
    for (const auto& h : cur.headers) hdrs = curl_slist_append(hdrs, (h.name + ": " + h.value).c_str());
    if (!cur.body && cur.method == "POST") hdrs = curl_slist_append(hdrs, "Content-Length: 0");
    hdrs = curl_slist_append(hdrs, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, hdrs);

    CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t sent_at = 0;  // 0 while the request was not sent yet (a connect time-out)
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sent_at);
    curl_slist_free_all(hdrs);

    // A redirect whose body was cut short is complete: its status and headers are in.
    if (rc != CURLE_OK && !ex.redirect_cut) {
      if (ex.too_large)
        return core::fail(core::AppError::http(
            fmt::format("Antwort zu groß: mehr als {} MiB ({})", opts_.max_body_bytes / (1024 * 1024), shown(cur.url))));
      if (ex.aborted) return core::fail(core::AppError::http("Übertragung abgebrochen (" + shown(cur.url) + ")"));
      if (rc == CURLE_OPERATION_TIMEDOUT && cur.stall_limit_only && sent_at > 0)
        return core::fail(core::AppError::http(fmt::format("Übertragung stockt: weniger als {} Bytes/s in {} s ({})",
                                                           opts_.stall_rate, opts_.stall_time.count(), shown(cur.url))));
      return core::fail(core::AppError::http(std::string(curl_easy_strerror(rc)) + " (" + shown(cur.url) + ")"));
    }
    resp.status = status;
    resp.headers = std::move(ex.headers);
    resp.url = cur.url;
    if (!ex.status_seen && !(status >= 300 && status < 400) && on_status && !on_status(status))
      return core::fail(core::AppError::http("Übertragung abgebrochen (" + shown(cur.url) + ")"));

    if (status >= 300 && status < 400 && status != 304) {
      auto loc = resp.header("location");
      if (!loc) return resp;
      if (hop >= opts_.max_redirects) return core::fail(core::AppError::http("zu viele Weiterleitungen (" + shown(req.url) + ")"));
      std::string next = resolve(cur.url, *loc);
      if (next.rfind("http://", 0) != 0 && next.rfind("https://", 0) != 0)
        return core::fail(core::AppError::http("ungültige Weiterleitung (" + shown(cur.url) + ")"));
      if (keep_to_origin) {
        const std::string to = url_origin(next);
        if (to.empty() || to != first_origin)
          return core::fail(core::AppError::http("Weiterleitung zu einem anderen Host abgelehnt (" + shown(next) + ")"));
      }
      if (status == 303 || ((status == 301 || status == 302) && cur.method == "POST")) {
        cur.method = "GET";
        cur.body.reset();
        std::erase_if(cur.headers, [](const Header& h) { return core::strings::ascii_iequal(h.name, "content-type"); });
      }
      cur.url = std::move(next);
      continue;
    }
    return resp;
  }
}

std::string default_user_agent() { return std::string("QUARRYTIDE/") + build::kVersion + " (Minecraft launcher)"; }

std::string url_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  // Spelled out rather than std::isalnum, which in a single-byte locale
  // counts letters such as 0xE4 as alphanumeric.
  auto unreserved = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  };
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> url_path_segment(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return std::nullopt;
  return url_encode(s);
}

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters that stand raw in user info, path, query and fragment
// (RFC 3986: unreserved, sub-delims, ":", "@", "/", "?"; "%" is handled apart).
bool stands_raw(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

// Appends `part` with every byte that may not stand raw percent-encoded;
// `also` names one more character to encode.
void append_normalized(std::string& out, std::string_view part, char also = '\0') {
  static const char* hex = "0123456789ABCDEF";
  for (size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    const bool escape = c == '%' && i + 2 < part.size() && is_hex_digit(part[i + 1]) && is_hex_digit(part[i + 2]);
    if (escape || (stands_raw(c) && c != static_cast<unsigned char>(also))) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
}

// The length of "scheme://" at the start of a URL, or 0 when it has none.
size_t scheme_prefix(std::string_view url) {
  size_t i = 0;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (url.empty() || !alpha(url[0])) return 0;
  while (i < url.size() && (alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' || url[i] == '-' || url[i] == '.'))
    ++i;
  return url.substr(i).starts_with("://") ? i + 3 : 0;
}

}  // namespace

std::string normalize_url(std::string_view url) {
  const size_t start = scheme_prefix(url);
  if (start == 0) return std::string(url);
  std::string out(url.substr(0, start));
  // The authority ends at the first "/", "?" or "#"; its user info, if any,
  // before the last "@" in it. Host and port are left as they stand.
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    append_normalized(out, authority.substr(0, at), '@');
    out += authority.substr(at);
  } else {
    out += authority;
  }
  const std::string_view rest = url.substr(end);
  const size_t hash = rest.find('#');
  append_normalized(out, rest.substr(0, hash));
  if (hash != std::string_view::npos) {
    out += '#';
    append_normalized(out, rest.substr(hash + 1), '#');
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  // application/x-www-form-urlencoded: a blank becomes "+", the rest is percent-encoded.
  auto enc = [](std::string_view s) {
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || s[i] == ' ') {
        out += url_encode(s.substr(start, i - start));
        if (i < s.size()) out += '+';
        start = i + 1;
      }
    return out;
  };
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += enc(k) + "=" + enc(v);
  }
  return out;
}

std::string url_host(std::string_view url) {
  CURLU* u = curl_url();
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) out = host_port(u);
  curl_url_cleanup(u);
  return out;
}

std::string url_origin(std::string_view url) {
  CURLU* u = curl_url();
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    std::string scheme = lower_part(u, CURLUPART_SCHEME);
    std::string host = lower_part(u, CURLUPART_HOST);
    if (!scheme.empty() && !host.empty()) out = scheme + "://" + host_port(u);
  }
  curl_url_cleanup(u);
  return out;
}

bool is_loopback_url(std::string_view url) {
  CURLU* u = curl_url();
  std::string host;
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) host = lower_part(u, CURLUPART_HOST);
  curl_url_cleanup(u);
  return host == "127.0.0.1" || host == "[::1]" || host == "::1" || host == "localhost";
}

core::AppError status_error(long status, std::string_view url) {
  return core::AppError::http(fmt::format("HTTP-Status {} ({})", status, url.substr(0, url.find('?'))));
}

}  // namespace qt::net
