#pragma once
// A loopback stand-in of the Fabric metadata service (v2), the Quilt
// metadata service (v3) and the two loaders' Maven repositories, on one
// server, for the game versions a test names:
//
//   FabricWorld world({"1.21.11"});
//   world.apply_to(state.endpoints);   // or merge world.endpoints() into an endpoints file
//
// For each named game version:
//   - the loader lists, shaped like the services' replies: the served loader
//     version first (Fabric 0.14.6, Quilt 0.17.0-beta.2), then one unstable
//     entry without a profile; any other game version gets 400, as the
//     services answer;
//   - the launch profile of the served pair: the real recorded profile with its
//     `id` and `inheritsFrom` moved to the game version and each library's
//     `url` moved to the stand-in of the repository it names; any other pair
//     gets 404.
// The Mavens serve every library the profiles name in their repository (and
// its ".sha1") as a small stand-in jar, except the loader's own jar: that is a
// stand-in entry point (loader_entry_jar), so a started game prints
// "MAIN-CLASS <the profile's mainClass>" and then the game stand-in's lines.
// Without a JDK on the machine the loader's jar is a plain stand-in too.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "state/enums.hpp"
#include "support/mock_server.hpp"

namespace qt::state {
struct Endpoints;
}

namespace qt::test {

class FabricWorld {
 public:
  // A fault's status that closes the connection after the headers, before the body.
  static constexpr int kDropConnection = -1;

  explicit FabricWorld(std::vector<std::string> game_versions);
  ~FabricWorld();
  FabricWorld(const FabricWorld&) = delete;
  FabricWorld& operator=(const FabricWorld&) = delete;

  std::string base() const { return server_.base(); }
  // {"fabricMeta", "quiltMeta", "fabricMaven", "quiltMaven"} -> base URL.
  std::map<std::string, std::string> endpoints() const;
  void apply_to(state::Endpoints& endpoints) const;

  // What is served for fabric or quilt.
  const std::string& loader_version(state::Loader loader) const;
  std::string profile_id(state::Loader loader, std::string_view game) const;
  const std::string& main_class(state::Loader loader) const;
  // The URL path of the loader's metadata service ("/fabric-meta/v2").
  std::string meta_path(state::Loader loader) const;
  // The bytes served at a URL path (empty when nothing is).
  std::string served(const std::string& url_path) const;

  // Every request's path, percent-decoded, in arrival order.
  std::vector<std::string> requests() const;
  std::vector<std::string> requests_under(std::string_view prefix) const;
  void clear_requests();

  // Every request whose path starts with `prefix` gets `status` (or kDropConnection).
  void set_fault(const std::string& prefix, int status);
  void clear_faults();

 private:
  struct Loader;
  const Loader& loader_of(state::Loader loader) const;
  void serve(const httplib::Request& req, httplib::Response& res);

  MockServer server_;
  std::vector<Loader> loaders_;
  std::map<std::string, std::string> files_;  // URL path -> body
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::vector<std::pair<std::string, int>> faults_;
};

}  // namespace qt::test
