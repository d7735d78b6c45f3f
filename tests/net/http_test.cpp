#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qt::net
