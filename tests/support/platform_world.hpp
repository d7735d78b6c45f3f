#pragma once
// A loopback stand-in of the three content platforms' web APIs (Modrinth v2
// and v3, CurseForge v1, Hangar v1) and of their download hosts, on one
// server:
//
//   PlatformWorld world;
//   world.apply_to(state.endpoints);   // or merge world.endpoints() into an endpoints file
//   state.config.curseforge_api_key = PlatformWorld::kCurseForgeKey;
//
// It serves a few dozen projects of every content type (mods for Fabric,
// Quilt, Forge and NeoForge, modpacks, shaders, resource packs, data packs,
// plugins), each with a small PNG icon and at least one version for
// kGameVersion whose file (a small jar or zip with fitting metadata inside)
// is served with its real size, SHA-1 and SHA-512 in the version record.
// The recorded replies of tests/fixtures/real/{modrinth,curseforge,hangar}
// are served where they fit, their icon and file addresses moved here.
//
// Searches filter by text, type, game version, loader and category and page
// as the platforms do; version lists filter by loader and game version;
// Modrinth's POST /version_files and /version_files/update answer by the
// hashes of the files served here. CurseForge answers 403 to any API request
// without the header x-api-key: kCurseForgeKey. Unknown paths get 404.
//
// Content kept for installation tests (see the constants below): the Fabric
// API with a version for 1.21.11 and one for 1.21.1, a chain of required
// dependencies (kChainA needs kChainB needs kChainC; kChainA may use
// kChainOptional), a mod with an older and a newer version, a data pack, and
// a CurseForge mod whose file is withheld from third-party downloads
// (downloadUrl null); its bytes are not served, only handed to tests by
// withheld_file().

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/mock_server.hpp"

namespace qt::state {
struct Endpoints;
}

namespace qt::test {

class PlatformWorld {
 public:
  // The key CurseForge expects in x-api-key (the launcher reads it from
  // QUARRYTIDE_CURSEFORGE_API_KEY).
  static constexpr const char* kCurseForgeKey = "quarrytide-mocks-curseforge-key";
  static constexpr const char* kGameVersion = "1.21.11";
  // A fault's status that closes the connection after the headers, before the body.
  static constexpr int kDropConnection = -1;

  // Modrinth projects and versions.
  static constexpr const char* kFabricApi = "P7dR8mSH";
  static constexpr const char* kFabricApiVersion = "Xw3tQf9L";
  // The Fabric API also has a version for an older game version (and only it).
  static constexpr const char* kOlderGameVersion = "1.21.1";
  static constexpr const char* kFabricApiOlderVersion = "Fa116r7B";
  static constexpr const char* kChainA = "hRb4CrnA";       // "Harbor Cranes": requires B, optional D
  static constexpr const char* kChainB = "hRb4LibB";       // "Harbor Lib": requires C
  static constexpr const char* kChainC = "tDc0nfgC";       // "Tidal Config"
  static constexpr const char* kChainOptional = "cRnV1ewD";  // "Crane Recipes Viewer"
  static constexpr const char* kChainAVersion = "aV7kQ2mx";
  static constexpr const char* kChainBVersion = "bV3nR8pz";
  static constexpr const char* kChainCVersion = "cV5tW1jy";
  static constexpr const char* kChainOptionalVersion = "dV9hL4ks";
  static constexpr const char* kTwoVersions = "LnTrnLgt";  // "Lantern Lights"
  static constexpr const char* kOlderVersion = "ltOld200";  // 2.0.0
  static constexpr const char* kNewerVersion = "ltNew210";  // 2.1.0
  static constexpr const char* kDataPack = "tRcVlgDp";     // "Terraced Villages"
  static constexpr const char* kDataPackVersion = "tvDp1003";
  // CurseForge: a mod whose only file is withheld.
  static constexpr uint64_t kWithheldMod = 918273;
  static constexpr uint64_t kWithheldFile = 7123456;

  struct Withheld {
    uint64_t mod_id = 0;
    uint64_t file_id = 0;
    std::string file_name;
    std::string sha1;
    uint64_t size = 0;
    std::string bytes;
  };

  struct Seen {
    std::string method;
    std::string path;    // decoded
    std::string target;  // as sent, with its query
    std::string body;
  };

  PlatformWorld();
  ~PlatformWorld();
  PlatformWorld(const PlatformWorld&) = delete;
  PlatformWorld& operator=(const PlatformWorld&) = delete;

  std::string base() const { return server_.base(); }
  // {"modrinth", "curseforge", "hangar"} -> base URL.
  std::map<std::string, std::string> endpoints() const;
  void apply_to(state::Endpoints& endpoints) const;

  // The bytes served at a URL path (empty when nothing is).
  std::string served(const std::string& url_path) const;
  // The bytes of a Modrinth version's primary file, or of a CurseForge file
  // (also a withheld one); empty when there is no such version or file.
  std::string modrinth_file(std::string_view version_id) const;
  std::string curseforge_file(uint64_t file_id) const;
  // The withheld CurseForge file, as a user would download it by hand.
  const Withheld& withheld_file() const;
  // The Modrinth modpack "Harbor Builders" as a downloaded .mrpack file, for
  // importing a pack file by hand.
  struct PackFile {
    std::string file_name;
    std::string bytes;
  };
  PackFile modpack_file() const;
  // The number of projects served per platform ("modrinth", "curseforge", "hangar").
  size_t project_count(std::string_view platform) const;

  std::vector<Seen> requests() const;
  // Paths (decoded) of the requests below a prefix, in arrival order.
  std::vector<std::string> requests_under(std::string_view prefix) const;
  void clear_requests();

  // Every request whose path starts with `prefix` gets `status` (or kDropConnection).
  void set_fault(const std::string& prefix, int status);
  void clear_faults();

  struct Data;

 private:
  void serve(const httplib::Request& req, httplib::Response& res);

  MockServer server_;
  std::unique_ptr<Data> data_;
  mutable std::mutex m_;
  std::vector<Seen> requests_;
  std::vector<std::pair<std::string, int>> faults_;
};

}  // namespace qt::test
