#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.hpp"
#include "net/http.hpp"
#include "support/latency_server.hpp"
#include "support/mock_server.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_home.hpp"

namespace qt::net {
namespace {

// Two loopback servers on different ports, which count as different hosts.
// `home` redirects with the status and to the place its path names and
// records what arrives at /final; `other` counts every request it sees.
struct RedirectWorld {
  struct Arrival {
    std::string method, body, content_type, authorization, api_key, user_agent;
  };
  test::MockServer home, other;
  std::mutex m;
  std::vector<Arrival> at_home;
  std::vector<std::string> at_other;  // method and body of every request

  RedirectWorld() {
    auto other_handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      at_other.push_back(req.method + " " + req.path + " " + req.body);
      res.set_content("from other", "text/plain");
    };
    other.http().Get(".*", other_handler);
    other.http().Post(".*", other_handler);
    auto final_handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(m);
      at_home.push_back({req.method, req.body, req.get_header_value("Content-Type"), req.get_header_value("Authorization"),
                         req.get_header_value("x-api-key"), req.get_header_value("User-Agent")});
      res.set_content("from home", "text/plain");
    };
    home.http().Get("/final", final_handler);
    home.http().Post("/final", final_handler);
    // /r/<status>/<where>: "same" is /final on this server by a relative
    // Location, "self" the same by an absolute one, "localhost" this server
    // under another name, "other" the other server (with a query).
    auto redirect = [this](const httplib::Request& req, httplib::Response& res) {
      const int status = std::stoi(req.matches[1]);
      const std::string where = req.matches[2];
      const std::string port = std::to_string(home.port());
      if (where == "same") res.set_redirect("/final", status);
      if (where == "self") res.set_redirect(home.base() + "/final", status);
      if (where == "localhost") res.set_redirect("http://localhost:" + port + "/final", status);
      if (where == "other") res.set_redirect(other.base() + "/target?code=leak", status);
      if (where == "hop") res.set_redirect("/r/307/other", status);  // same host first, then away
    };
    home.http().Get(R"(/r/(\d+)/(\w+))", redirect);
    home.http().Post(R"(/r/(\d+)/(\w+))", redirect);
    home.start();
    other.start();
  }
  std::string url(int status, const std::string& where) const {
    return home.base() + "/r/" + std::to_string(status) + "/" + where;
  }
};

net::Request post_form(std::string url) {
  net::Request req{"POST", std::move(url)};
  req.form({{"grant_type", "refresh_token"}, {"refresh_token", "rt-secret"}});
  return req;
}

net::Request post_json(std::string url) {
  net::Request req{"POST", std::move(url)};
  req.json_body(R"({"identityToken":"XBL3.0 x=uhs;xsts-secret"})");
  return req;
}

TEST(HttpClient, RequestWithASecretRefusesRedirectsToAnotherHost) {
  RedirectWorld w;
  const std::string refused = "Netzwerkfehler: Weiterleitung zu einem anderen Host abgelehnt (" + w.other.base() + "/target)";
  const std::string refused_localhost =
      "Netzwerkfehler: Weiterleitung zu einem anderen Host abgelehnt (http://localhost:" + std::to_string(w.home.port()) +
      "/final)";
  struct Case {
    const char* what;
    net::Request req;
    const std::string& text;
  } cases[] = {
      {"token form, 307", post_form(w.url(307, "other")), refused},
      {"token form, 308", post_form(w.url(308, "other")), refused},
      {"token form, 302 (would turn into a GET)", post_form(w.url(302, "other")), refused},
      {"login JSON, 307", post_json(w.url(307, "other")), refused},
      {"login JSON, 307 after a same-host hop", post_json(w.url(307, "hop")), refused},
      {"bearer GET, 302", net::Request::get(w.url(302, "other")).header("Authorization", "Bearer mc-secret"), refused},
      {"bearer GET, name in lower case", net::Request::get(w.url(301, "other")).header("authorization", "Bearer x"),
       refused},
      {"API key GET, 303", net::Request::get(w.url(303, "other")).header("X-Api-Key", "cf-secret"), refused},
      {"header marked secret", net::Request::get(w.url(302, "other")).header("X-Token", "t", true), refused},
      {"same port, other host name", post_form(w.url(307, "localhost")), refused_localhost},
  };
  auto client = *net::HttpClient::create();
  for (const auto& c : cases) {
    auto r = client->send(c.req);
    if (r) {
      ADD_FAILURE() << c.what << ": followed, status " << r->status << " " << r->body;
      continue;
    }
    EXPECT_EQ(r.error().kind(), core::ErrorKind::Http) << c.what;
    EXPECT_EQ(r.error().display(), c.text) << c.what;
  }
  // The stream path follows the same rule.
  auto streamed = client->stream(net::Request::get(w.url(302, "other")).header("Authorization", "Bearer s"), {},
                                 [](std::string_view) { return true; });
  EXPECT_FALSE(streamed);
  if (!streamed) {
    EXPECT_EQ(streamed.error().display(), refused);
  }

  std::lock_guard lock(w.m);
  EXPECT_EQ(w.at_other, std::vector<std::string>{});
  EXPECT_EQ(w.at_home.size(), 0u) << "this server under another name";
}

TEST(HttpClient, RequestWithASecretFollowsRedirectsOnItsHost) {
  RedirectWorld w;
  auto client = *net::HttpClient::create();
  const std::string ua = std::string("QUARRYTIDE/") + build::kVersion + " (Minecraft launcher)";
  struct Case {
    const char* what;
    net::Request req;
    RedirectWorld::Arrival expected;
  } cases[] = {
      {"token form, 307", post_form(w.url(307, "same")),
       {"POST", "grant_type=refresh_token&refresh_token=rt-secret", "application/x-www-form-urlencoded", "", "", ua}},
      {"token form, 308, absolute Location", post_form(w.url(308, "self")),
       {"POST", "grant_type=refresh_token&refresh_token=rt-secret", "application/x-www-form-urlencoded", "", "", ua}},
      {"login JSON, 307", post_json(w.url(307, "same")),
       {"POST", R"({"identityToken":"XBL3.0 x=uhs;xsts-secret"})", "application/json", "", "", ua}},
      {"bearer GET, 302", net::Request::get(w.url(302, "same")).header("Authorization", "Bearer mc-secret"),
       {"GET", "", "", "Bearer mc-secret", "", ua}},
      {"API key GET, 301", net::Request::get(w.url(301, "self")).header("x-api-key", "cf-secret"),
       {"GET", "", "", "", "cf-secret", ua}},
  };
  for (const auto& c : cases) {
    auto r = client->send(c.req);
    ASSERT_TRUE(r) << c.what << ": " << r.error().display();
    EXPECT_EQ(r->status, 200) << c.what;
    EXPECT_EQ(r->body, "from home") << c.what;
    EXPECT_EQ(r->url, w.home.base() + "/final") << c.what;
    std::lock_guard lock(w.m);
    ASSERT_EQ(w.at_home.size(), 1u) << c.what;
    const auto& got = w.at_home.back();
    EXPECT_EQ(got.method, c.expected.method) << c.what;
    EXPECT_EQ(got.body, c.expected.body) << c.what;
    EXPECT_EQ(got.content_type, c.expected.content_type) << c.what;
    EXPECT_EQ(got.authorization, c.expected.authorization) << c.what;
    EXPECT_EQ(got.api_key, c.expected.api_key) << c.what;
    EXPECT_EQ(got.user_agent, c.expected.user_agent) << c.what;
    w.at_home.clear();
  }
  std::lock_guard lock(w.m);
  EXPECT_TRUE(w.at_other.empty());
}

TEST(HttpClient, RequestWithoutSecretsFollowsRedirectsAnywhere) {
  RedirectWorld w;
  auto client = *net::HttpClient::create();
  // A library download sent on to a CDN, plain headers and all.
  auto plain = client->send(net::Request::get(w.url(302, "other")).header("Accept", "application/json"));
  ASSERT_TRUE(plain) << plain.error().display();
  EXPECT_EQ(plain->body, "from other");
  EXPECT_EQ(plain->url, w.other.base() + "/target?code=leak");
  std::string streamed;
  auto via_stream = client->stream(net::Request::get(w.url(308, "hop")), {}, [&](std::string_view chunk) {
    streamed += chunk;
    return true;
  });
  ASSERT_TRUE(via_stream) << via_stream.error().display();
  EXPECT_EQ(streamed, "from other");
  // A body its sender declared public goes along with a 307.
  net::Request upload{"POST", w.url(307, "other")};
  upload.json_body(R"({"public":true})");
  upload.public_body = true;
  auto posted = client->send(upload);
  ASSERT_TRUE(posted) << posted.error().display();
  EXPECT_EQ(posted->body, "from other");
  std::lock_guard lock(w.m);
  EXPECT_EQ(w.at_other, (std::vector<std::string>{"GET /target ", "GET /target ", R"(POST /target {"public":true})"}));
}

TEST(HttpClient, StatusBodyAndConnectionFailure) {
  test::MockServer s;
  s.http().Post("/form", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 418;
    res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
  });
  s.start();
  auto client = *net::HttpClient::create();
  net::Request req;
  req.method = "POST";
  req.url = s.base() + "/form";
  req.form({{"a b", "c&d"}, {"x", "ü"}});
  auto r = client->send(req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 418);
  EXPECT_EQ(r->body, "application/x-www-form-urlencoded|a+b=c%26d&x=%C3%BC");
  int port = s.port();
  s.stop();
  auto closed = client->send(net::Request::get("http://127.0.0.1:" + std::to_string(port) + "/x?token=secret"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), core::ErrorKind::Http);
  EXPECT_EQ(closed.error().display().find("secret"), std::string::npos);
}

// The platform clients' requests keep their connections: one after another
// they use one, from several threads at once no more than there are threads.
TEST(HttpClient, RequestsReuseConnectionsAcrossCallsAndThreads) {
  test::TempHome home;
  test::write_file(home.root() / "served" / "project.json", R"({"id":"abc"})");
  test::LatencyServer server(home.root() / "served");
  auto client = *net::HttpClient::create();
  const std::string url = server.base() + "/project.json";

  for (int i = 0; i < 20; ++i) {
    auto r = client->send(net::Request::get(url));
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->body, R"({"id":"abc"})");
  }
  EXPECT_EQ(server.connections(), 1u);

  constexpr int kThreads = 4;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
        if (auto r = client->send(net::Request::get(url)); !r || r->status != 200) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server.requests(), 120u);
  EXPECT_LE(server.connections(), static_cast<uint64_t>(kThreads));
}

TEST(HttpClient, StatusErrorLeavesOutTheQuery) {
  auto plain = net::status_error(404, "https://host/mc/game/version_manifest_v2.json");
  EXPECT_EQ(plain.kind(), core::ErrorKind::Http);
  EXPECT_EQ(plain.display(), "Netzwerkfehler: HTTP-Status 404 (https://host/mc/game/version_manifest_v2.json)");
  EXPECT_EQ(net::status_error(503, "https://host/jre.tar.gz?X-Signature=abc").payload(),
            "HTTP-Status 503 (https://host/jre.tar.gz)");
}

TEST(UrlEncode, OnlyUnreservedAsciiStays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"1.20.1", "1.20.1"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"1.14 Pre-Release 1", "1.14%20Pre-Release%201"},
      {"a/b\\c", "a%2Fb%5Cc"},
      {"?#%&=+", "%3F%23%25%26%3D%2B"},
      {":@!$'()*,;[]", "%3A%40%21%24%27%28%29%2A%2C%3B%5B%5D"},
      {std::string("a\0b\n\x7F", 5), "a%00b%0A%7F"},
      {"\xC3\xA4\xFF", "%C3%A4%FF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(url_encode(in), out) << in;
}

TEST(UrlEncode, PathSegmentRefusesOnlyDotSegments) {
  for (const char* dots : {"", ".", ".."}) EXPECT_FALSE(url_path_segment(dots)) << dots;
  const std::pair<const char*, const char*> cases[] = {
      {"...", "..."},         {".a", ".a"},       {"b1.7.3", "b1.7.3"},       {"../x", "..%2Fx"},
      {"%2e%2e", "%252e%252e"}, {" ..", "%20.."}, {"a/../b", "a%2F..%2Fb"}, {"..?", "..%3F"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(url_path_segment(in), std::optional<std::string>(out)) << in;
}

// Addresses as the platforms write them: what may not stand raw in a URL is
// encoded where it stands, escapes already there are kept, and the result is
// a fixed point (an address encoded once stays as it is).
TEST(NormalizeUrl, EncodesWhatMayNotStandRawAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://edge.forgecdn.net/files/3611/633/Better Minecraft Server Pack [FABRIC] v11.5.zip",
       "https://edge.forgecdn.net/files/3611/633/Better%20Minecraft%20Server%20Pack%20%5BFABRIC%5D%20v11.5.zip"},
      // Escapes stay as written, in either letter case: no double encoding.
      {"https://h/a%20b%5bc%2F", "https://h/a%20b%5bc%2F"},
      // A "%" that starts no escape is a percent sign.
      {"https://h/100%/a%zz/b%2", "https://h/100%25/a%25zz/b%252"},
      {R"(https://h/p?q=a b&x={1}|^"<>`)", "https://h/p?q=a%20b&x=%7B1%7D%7C%5E%22%3C%3E%60"},
      {"https://h/a\\b\t\x7F", "https://h/a%5Cb%09%7F"},
      {"https://h/\xC3\x84 \xC3\xB6.jar", "https://h/%C3%84%20%C3%B6.jar"},
      // Reserved characters keep their meaning.
      {"https://h/a+b;c=d,e!$&'()*:@/~?x=1&y=/?", "https://h/a+b;c=d,e!$&'()*:@/~?x=1&y=/?"},
      // The fragment stays a fragment; a second "#" in it is encoded.
      {"https://h/p q#frag ment#2", "https://h/p%20q#frag%20ment%232"},
      // Host and port are left alone: IPv6 brackets stay.
      {"http://[::1]:8080/a [b]", "http://[::1]:8080/a%20%5Bb%5D"},
      {"http://127.0.0.1:1/a b?c d", "http://127.0.0.1:1/a%20b?c%20d"},
      // User info is encoded up to the last "@".
      {"https://us er:p@ss@host/x y", "https://us%20er:p%40ss@host/x%20y"},
      {"https://host", "https://host"},
      // Not an address with an authority: left for the checks to refuse.
      {"javascript:alert('a b')", "javascript:alert('a b')"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normalize_url(in), out) << in;
    EXPECT_EQ(normalize_url(out), out) << out;
  }
  // The checks read the normalised form with the same parser that fetches it.
  EXPECT_FALSE(is_loopback_url("http://127.0.0.1:1/a b"));
  EXPECT_TRUE(is_loopback_url(normalize_url("http://127.0.0.1:1/a b")));
  EXPECT_EQ(url_origin(normalize_url("https://Edge.forgecdn.net/files/Pack [FABRIC].zip")), "https://edge.forgecdn.net:443");
}

// A reply held in memory is bounded by what it decodes to, not by what
// crosses the wire: a small gzip body that inflates to 800 MB is refused
// once the bound is passed, long before it is whole.
TEST(HttpClient, CollectedBodyIsBoundedAfterDecoding) {
  constexpr size_t kMiB = 1024 * 1024;
  constexpr size_t kInflated = 800'000'000;
  std::string gzip;
  {
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string zeros(16 * kMiB, '\0');
    std::string out(64 * 1024, '\0');
    for (size_t fed = 0; fed < kInflated;) {
      const size_t n = std::min(zeros.size(), kInflated - fed);
      fed += n;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      z.avail_in = static_cast<uInt>(n);
      const int flush = fed == kInflated ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        gzip.append(out.data(), out.size() - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  ASSERT_LT(gzip.size(), kMiB);
  test::MockServer srv;
  srv.http().Get("/versions", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzip, "application/octet-stream");
  });
  srv.http().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kMiB, 'x'), "application/octet-stream");
  });
  srv.start();
  auto http = std::move(*HttpClient::create());
  EXPECT_EQ(http->options().max_body_bytes, 32 * kMiB);
  test::reset_peak_memory();
  auto r = http->send(Request::get(srv.base() + "/versions?page=1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::ErrorKind::Http);
  EXPECT_EQ(r.error().display(), "Netzwerkfehler: Antwort zu groß: mehr als 32 MiB (" + srv.base() + "/versions)");
  // The process never held the inflated body: its resident high-water mark,
  // set back before the request so that earlier tests in the same process
  // don't count, stays far below it.
  const uint64_t peak_kib = test::peak_memory_kib();
  EXPECT_GT(peak_kib, 0u);
  if (test::kMemoryMeasurable) {
    EXPECT_LT(peak_kib * 1024, 256 * kMiB);
  }
  RecordProperty("gzip_bytes", std::to_string(gzip.size()));
  RecordProperty("peak_rss_kib", std::to_string(peak_kib));

  // Up to the bound a body is collected whole.
  auto small = std::move(*HttpClient::create([] {
    ClientOptions o;
    o.max_body_bytes = 1 * kMiB;
    return o;
  }()));
  auto exact = small->send(Request::get(srv.base() + "/exact"));
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(exact->body.size(), kMiB);
}

// A redirect's body is read only so far, then the redirect is followed (or,
// without a Location, answered as it stands): a host answering 302 with a
// body without end holds neither a collected nor a streamed request. The
// mock stops on its own after 128 MiB; its bodies are of a type it does not
// compress, so what it sends is what the client would have to read.
TEST(HttpClient, RedirectBodiesAreReadOnlyALittle) {
  constexpr size_t kMiB = 1024 * 1024;
  constexpr size_t kServed = 128 * kMiB;
  // Declared before the server, whose workers use them until it stops.
  std::atomic<uint64_t> sent{0};
  const auto endless = test::endless_body(kServed, sent);
  test::MockServer srv;
  srv.http().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/final");
    res.set_chunked_content_provider("application/octet-stream", endless);
  });
  srv.http().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 301;
    res.set_header("Location", "/final");
    res.set_content_provider(kServed, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) { return endless(offset, sink); });
  });
  srv.http().Get("/nowhere", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_chunked_content_provider("application/octet-stream", endless);
  });
  srv.http().Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("arrived", "text/plain"); });
  srv.start();
  auto http = std::move(*HttpClient::create());

  struct Case {
    const char* path;
    bool streamed;
    long status;
    std::string body;
  } cases[] = {{"/chunked", false, 200, "arrived"}, {"/chunked", true, 200, "arrived"}, {"/sized", false, 200, "arrived"},
               {"/sized", true, 200, "arrived"},    {"/nowhere", false, 302, ""}};
  std::string figures;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.streamed ? " streamed" : " collected"));
    sent = 0;
    std::string streamed_body;
    auto r = c.streamed ? http->stream(
                              Request::get(srv.base() + c.path), [](long) { return true; },
                              [&](std::string_view piece) {
                                streamed_body += piece;
                                return true;
                              })
                        : http->send(Request::get(srv.base() + c.path));
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(c.streamed ? streamed_body : r->body, c.body);
    // The client reads 64 KiB; the loopback's socket buffers take far more
    // before it closes (receive buffers grow up to 32 MiB on these machines).
    EXPECT_LT(sent.load(), 48 * kMiB);
    figures += std::to_string(sent.load()) + " ";
  }
  RecordProperty("redirect_body_bytes_sent", figures);
}

// In a single-byte locale the C classification counts letters such as 0xE4
// ("ä" in Latin-1) as alphanumeric; the encoder must not follow it.
TEST(UrlEncode, IgnoresTheLocale) {
  const auto dir = std::filesystem::temp_directory_path() / ("qt-locale-" + std::to_string(::getpid()));
  const std::string cmd = "localedef -i de_DE -f ISO-8859-1 '" + (dir / "de_DE.ISO-8859-1").string() + "' >/dev/null 2>&1";
  std::filesystem::create_directories(dir);
  const bool built = std::system(cmd.c_str()) == 0;
  const char* old_path = std::getenv("LOCPATH");
  const std::optional<std::string> saved = old_path ? std::optional<std::string>(old_path) : std::nullopt;
  ::setenv("LOCPATH", dir.c_str(), 1);
  const bool latin1 = built && std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1") != nullptr;
  const bool alnum = latin1 && std::isalnum(0xE4);
  const std::string encoded = url_encode("\xE4\xDF");
  std::setlocale(LC_CTYPE, "C");
  if (saved) ::setenv("LOCPATH", saved->c_str(), 1);
  else ::unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
  if (!alnum) GTEST_SKIP() << "no single-byte locale could be made here (localedef)";
  EXPECT_EQ(encoded, "%E4%DF");
}

}  // namespace
}  // namespace qt::net
