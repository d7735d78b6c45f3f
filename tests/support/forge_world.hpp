#pragma once
// Loopback stand-ins of the Forge and NeoForge repositories, with synthetic
// installers shaped like the real ones:
//
//   LoopbackMirror mirror(game);                  // the game's files first
//   ForgeWorld forge({{modern_forge("1.21.11", "1.21.11-61.0.3"), ...}}, mirror);
//   forge.write_endpoints_file(mirror, dir / "endpoints.json");
//
// One loopback server answers for three endpoint entries: forgeMaven (the
// root: maven-metadata.xml, installers, libraries, each with ".sha1" and
// ".sha256" siblings), forgeFiles (the root as well: promotions_slim.json)
// and neoforgeMaven ("/releases": the "forge" and "neoforge" artifacts).
//
// Installer kinds:
//   Modern        install_profile.json with data values and processors, a
//                 version.json with `arguments`, `maven/` and `data/` entries.
//                 The processors are the stand-in processor jar served under
//                 the tool coordinates of the repository, with a class path of
//                 stand-in jars. One processor is server-only and must never
//                 run; five serve the client, each with outputs and their
//                 SHA-1 (apostrophe-quoted or bare, one upper-case), and each
//                 appends its arguments to the installer's run log.
//   NoProcessors  the 1.12.2 layout: a profile with empty "data" and
//                 "processors", a version.json with `minecraftArguments`, the
//                 Forge jar only inside the installer (its artifact URL empty).
//   Legacy        the old layout: "install" + "versionInfo"; library URLs on
//                 the old file-server bases ("http://<forgeFiles>/maven/" and
//                 its https twin), which the launcher rewrites to forgeMaven;
//                 nothing is served below "/maven".
// Each version.json keeps the loader's real main class and lists a library
// holding a jar of that class (test::loader_entry_jar), so a started game
// prints "MAIN-CLASS <main>" and then runs the game stand-in. Libraries of the
// game vendor's repository (the launch wrapper, a processor's class-path
// jar) are placed into the mirror's folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "state/enums.hpp"
#include "support/mirror.hpp"
#include "support/mock_server.hpp"

namespace qt::test {

// A real version document of the fixtures under another id, for a game
// version the fixtures lack (1.21.11's as 1.20.1, 1.12.2's as 1.8.9).
std::filesystem::path renamed_version_document(const std::filesystem::path& folder, const std::string& fixture_id,
                                               const std::string& id);

enum class ForgeFormat { Modern, NoProcessors, Legacy };

struct ForgeInstallerOptions {
  state::Loader loader = state::Loader::Forge;  // Forge or NeoForge
  ForgeFormat format = ForgeFormat::Modern;
  std::string mc_version;  // "1.21.11"
  std::string version;     // as versions_loader lists it: "1.21.11-61.0.3", "21.11.42"
  std::string version_id;  // id of its version JSON; empty: derived as the real installers name it
  bool recommended = true;  // Forge: named "<mc>-recommended" in promotions_slim.json
  // Further stand-in libraries of the version JSON, downloaded from the repository.
  size_t extra_libraries = 0;
  std::function<uint64_t(const std::string& coordinate)> library_size;  // default: small
  // One client processor exits 0 without writing its output.
  bool output_left_unwritten = false;
};

inline ForgeInstallerOptions modern_forge(std::string mc, std::string version) {
  return {state::Loader::Forge, ForgeFormat::Modern, std::move(mc), std::move(version)};
}
inline ForgeInstallerOptions modern_neoforge(std::string mc, std::string version) {
  return {state::Loader::NeoForge, ForgeFormat::Modern, std::move(mc), std::move(version)};
}

// A file a client processor makes: its place below meta/libraries and the bytes it holds.
struct ForgeOutput {
  std::string task;        // the processor's "--task" value
  std::string key;         // the data value naming it: "MC_SLIM"
  std::string coordinate;  // "net.minecraft:client:1.21.11-20251209.120000:slim"
  std::string library_path;
  std::string content;
};

// One library a finished installation has placed, and how it got there.
struct ForgeLibrary {
  enum class Source { Repository, Installer, Mojang };
  std::string coordinate;
  std::string library_path;  // below meta/libraries
  std::string url_path;      // below the server that serves it ("" when only the installer has it)
  std::string bytes;
  Source source = Source::Repository;
  bool in_profile = false;   // listed by install_profile.json rather than version.json
};

struct ForgeInstaller {
  ForgeInstallerOptions options;
  std::string group;      // "net.minecraftforge", "net.neoforged"
  std::string artifact;   // "forge", "neoforge"
  std::string repository; // base URL of its repository
  std::string url_path;   // of the installer on the world's server
  std::string url;
  std::string file_name;  // "forge-1.21.11-61.0.3-installer.jar"
  std::string bytes;
  std::string version_id;
  std::string main_class;
  std::string profile;       // install_profile.json
  std::string version_json;  // version.json (versionInfo for Legacy)
  std::string binpatch;      // data/client.lzma (Modern)
  std::vector<ForgeOutput> outputs;       // in processor order (Modern)
  std::vector<ForgeLibrary> libraries;    // every library it brings
  std::filesystem::path run_log;          // one line per processor run
  size_t client_processors = 0;

  const ForgeOutput& output(std::string_view key) const;
  const ForgeLibrary& library(std::string_view coordinate) const;
};

struct ForgeWorldOptions {
  std::vector<ForgeInstallerOptions> installers;
  // Versions listed in the metadata before the served ones, though not served.
  std::vector<std::string> forge_listed;
  std::vector<std::string> neoforge_listed;        // artifact "neoforge"
  std::vector<std::string> neoforge_forge_listed;  // artifact "forge" (NeoForge for 1.20.1)
};

class ForgeWorld {
 public:
  // Builds every installer for the game files `mirror` serves and starts serving.
  ForgeWorld(const ForgeWorldOptions& options, const LoopbackMirror& mirror);
  ~ForgeWorld();
  ForgeWorld(const ForgeWorld&) = delete;
  ForgeWorld& operator=(const ForgeWorld&) = delete;

  const std::string& base() const { return base_; }
  // forgeFiles, forgeMaven and neoforgeMaven.
  std::map<std::string, std::string> endpoints() const;
  // The mirror's entries and these in one endpoints file.
  void write_endpoints_file(const LoopbackMirror& mirror, const std::filesystem::path& file) const;

  const std::vector<ForgeInstaller>& installers() const { return installers_; }
  const ForgeInstaller& installer(state::Loader loader, std::string_view version) const;
  // Lines of the installer's run log: one per processor run, its arguments joined by " ".
  std::vector<std::string> processor_runs(const ForgeInstaller& installer) const;
  void clear_processor_runs();

  void set_fault(const std::string& url_path, Fault fault);
  void clear_faults();
  // Every request path, in arrival order.
  std::vector<std::string> requests() const;
  size_t request_count(std::string_view path) const;
  size_t requests_starting_with(std::string_view prefix) const;
  void clear_requests();
  // Added latency: before each request, and before the first request of each new connection.
  void set_latency(int per_request_ms, int per_connection_ms);

 private:
  void serve();
  void add_file(const std::string& url_path, const std::string& bytes);

  MockServer server_;
  std::string base_;
  std::filesystem::path folder_;
  std::vector<ForgeInstaller> installers_;
  std::map<std::string, std::string> files_;
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::map<std::string, Fault> faults_;
  std::set<std::pair<std::string, int>> connections_;
  int request_delay_ms_ = 0;
  int connection_delay_ms_ = 0;
};

}  // namespace qt::test
