#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "build_settings.hpp"
#include "net/http.hpp"
#include "support/mock_server.hpp"

namespace qt::net {
namespace {

TEST(HttpClient, UserAgentAndSecretHeadersAcrossRedirects) {
  test::MockServer a, b;
  std::string seen_ua, key_on_a, key_on_b, auth_on_b;
  b.http().Get("/target", [&](const httplib::Request& req, httplib::Response& res) {
    key_on_b = req.get_header_value("x-api-key");
    auth_on_b = req.get_header_value("Authorization");
    res.set_content("from b", "text/plain");
  });
  a.http().Get("/same", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final"); });
  a.http().Get("/final", [&](const httplib::Request& req, httplib::Response& res) {
    seen_ua = req.get_header_value("User-Agent");
    key_on_a = req.get_header_value("x-api-key");
    res.set_content("from a", "text/plain");
  });
  const std::string to_b = b.base() + "/target";
  a.http().Get("/away", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(to_b); });
  a.start();
  b.start();

  auto client = net::HttpClient::create();
  ASSERT_TRUE(client);
  auto same = (*client)->send(net::Request::get(a.base() + "/same").header("x-api-key", "k1", true));
  ASSERT_TRUE(same) << same.error().display();
  EXPECT_EQ(same->body, "from a");
  EXPECT_EQ(seen_ua, std::string("QUARRYTIDE/") + build::kVersion + " (Minecraft launcher)");
  EXPECT_EQ(key_on_a, "k1");

  auto away = (*client)->send(
      net::Request::get(a.base() + "/away").header("x-api-key", "k2", true).header("Authorization", "Bearer t", true));
  ASSERT_TRUE(away);
  EXPECT_EQ(away->body, "from b");
  EXPECT_EQ(key_on_b, "");
  EXPECT_EQ(auth_on_b, "");
  EXPECT_EQ(away->url, to_b);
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
