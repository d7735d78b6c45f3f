// The endpoint table's rule for plain-http URLs from documents.
#include <gtest/gtest.h>

#include "state/endpoints.hpp"

namespace qt::state {
namespace {

TEST(EndpointsUpgradeInsecure, PlainHttpBecomesHttpsOutsideLoopbackBases) {
  Endpoints e;
  e.forge_maven = "http://127.0.0.1:4100/forge";
  e.fabric_meta = "http://localhost:4200/v2";
  e.quilt_maven = "http://[::1]:4300/q";
  e.mojang_libraries = "https://127.0.0.1:4400/libs";  // loopback, but not plain http
  e.hangar = "http://example.org:4500";                 // plain http, but not loopback
  struct Case {
    const char* url;
    const char* fetched;
  } cases[] = {
      {"http://maven.example/a/b.jar", "https://maven.example/a/b.jar"},
      {"HTTP://maven.example/a/b.jar", "https://maven.example/a/b.jar"},
      {"https://maven.example/a/b.jar", "https://maven.example/a/b.jar"},
      {"ftp://maven.example/a/b.jar", "ftp://maven.example/a/b.jar"},
      {"", ""},
      // Under a loopback base of the table: the stand-ins answer plain http.
      {"http://127.0.0.1:4100/forge/a.jar", "http://127.0.0.1:4100/forge/a.jar"},
      {"http://127.0.0.1:4100/elsewhere/a.jar", "http://127.0.0.1:4100/elsewhere/a.jar"},
      {"http://LOCALHOST:4200/x.jar", "http://LOCALHOST:4200/x.jar"},
      {"http://[::1]:4300/q/x.jar", "http://[::1]:4300/q/x.jar"},
      // Loopback, but no entry shares the origin (another port, another name, another scheme).
      {"http://127.0.0.1:4101/forge/a.jar", "https://127.0.0.1:4101/forge/a.jar"},
      {"http://localhost:4100/forge/a.jar", "https://localhost:4100/forge/a.jar"},
      {"http://127.0.0.1:4400/libs/a.jar", "https://127.0.0.1:4400/libs/a.jar"},
      // An entry that is plain http but not loopback does not keep its URLs plain.
      {"http://example.org:4500/a.jar", "https://example.org:4500/a.jar"},
      // A user name that looks like the loopback host does not make the URL loopback.
      {"http://127.0.0.1:4100@evil.example/a.jar", "https://127.0.0.1:4100@evil.example/a.jar"},
  };
  for (const auto& c : cases) EXPECT_EQ(e.upgrade_insecure(c.url), c.fetched) << c.url;

  // The real table has no loopback entry: every plain URL is upgraded.
  EXPECT_EQ(Endpoints{}.upgrade_insecure("http://127.0.0.1:4100/forge/a.jar"), "https://127.0.0.1:4100/forge/a.jar");
}

}  // namespace
}  // namespace qt::state
