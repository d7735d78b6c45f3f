// quarrytide-mocks: loopback stand-ins for the services the launcher talks to,
// so that it can be tried from sign-in to a running game without the internet:
//
//   - the game vendor's hosts (manifest, version documents, libraries, natives,
//     assets), built from real version documents; when a JDK is installed, every
//     version's client jar is a small Java program that prints a few lines of
//     game-like output and exits;
//   - Adoptium's assets API, with runtimes that hand over to the machine's JDK;
//   - the Fabric and Quilt metadata services and Mavens, with a loader version
//     for each served game version whose entry point starts the game stand-in;
//   - Microsoft sign-in, Xbox Live, XSTS and the Minecraft services, where each
//     device code counts as approved after two polls (player "Steve");
//   - when a JDK is installed and the mirror serves 1.21.11, the Forge and
//     NeoForge repositories with one installer each for it (their processors
//     and entry points are small Java programs too);
//   - the content platforms Modrinth, CurseForge and Hangar: a few dozen
//     projects of every content type with icons and downloadable files for
//     1.21.11 (see support/platform_world.hpp); CurseForge wants the API key
//     PlatformWorld::kCurseForgeKey, which scripts/start.sh --mocks exports as
//     QUARRYTIDE_CURSEFORGE_API_KEY.
//
//   quarrytide-mocks ENDPOINTS_FILE [VERSION_JSON...]
//
// Writes the endpoints file (for QUARRYTIDE_ENDPOINTS_FILE or the driver's
// --endpoints), prints one line per service and serves until its standard
// input ends or it receives SIGINT or SIGTERM.
//
// The CurseForge file that is withheld from launchers is not served; a person
// (or a test) who wants to "download it by hand" finds its bytes in the folder
// withheld-files/ next to the endpoints file, under the file's own name. The
// Modrinth pack "Harbor Builders" lies in modpack-files/ beside it as a
// downloaded .mrpack, for importing a pack file.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "support/auth_world.hpp"
#include "support/fabric_world.hpp"
#include "support/forge_world.hpp"
#include "support/mirror.hpp"
#include "support/platform_world.hpp"
#include "support/skins_world.hpp"
#include "support/standin.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using qt::test::fixtures_dir;

// The game version the Forge and NeoForge stand-ins serve installers for.
constexpr const char* kForgeGame = "1.21.11";
constexpr const char* kForgeVersion = "1.21.11-61.0.3";
constexpr const char* kNeoForgeVersion = "21.11.42";

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// The Java major versions the documents ask for (8 where they name none).
std::set<uint32_t> java_majors(const std::vector<fs::path>& documents) {
  std::set<uint32_t> majors;
  for (const auto& doc : documents) {
    auto j = nlohmann::json::parse(qt::test::read_file(doc), nullptr, false);
    uint32_t major = 8;
    if (j.is_object() && j.contains("javaVersion") && j["javaVersion"].contains("majorVersion"))
      major = j["javaVersion"]["majorVersion"].get<uint32_t>();
    majors.insert(major);
  }
  return majors;
}

int serve(int argc, char** argv) {
  qt::test::MirrorSpec spec;
  // A person picks versions from the manifest: it lists only what is served.
  spec.list_only_served = true;
  for (int i = 2; i < argc; ++i) spec.versions.emplace_back(argv[i]);
  if (spec.versions.empty()) spec.versions.push_back(fixtures_dir() / "mojang/versions/1.21.11.json");
  for (const auto& v : spec.versions) {
    if (!fs::is_regular_file(v)) {
      std::fprintf(stderr, "quarrytide-mocks: no such version document: %s\n", v.c_str());
      return 2;
    }
  }

  bool game = false;
  if (qt::test::machine_java()) {
    spec.client_jar = qt::test::standin_jar();
    auto majors = java_majors(spec.versions);
    spec.java_runtimes.assign(majors.begin(), majors.end());
    game = true;
  } else {
    std::fprintf(stderr, "quarrytide-mocks: no JDK found; the game files are served, but the game cannot start\n");
  }

  qt::test::LoopbackMirror mirror(spec);
  qt::test::AuthWorld sign_in;
  sign_in.interval = 1;
  sign_in.pending_polls = 2;

  // Forge and NeoForge for the default game version.
  std::unique_ptr<qt::test::ForgeWorld> forge;
  if (game && mirror.content().version(kForgeGame)) {
    qt::test::ForgeWorldOptions forge_options;
    forge_options.installers = {qt::test::modern_forge(kForgeGame, kForgeVersion), qt::test::modern_neoforge(kForgeGame, kNeoForgeVersion)};
    forge = std::make_unique<qt::test::ForgeWorld>(forge_options, mirror);
  }

  nlohmann::json endpoints = nlohmann::json::object();
  for (const auto& [name, base] : mirror.content().endpoints()) endpoints[name] = base;
  endpoints.update(sign_in.endpoints_json());

  // Fabric and Quilt for every served game version.
  std::vector<std::string> games;
  for (const auto& v : mirror.content().versions) games.push_back(v.id);
  qt::test::FabricWorld fabric_quilt(games);
  for (const auto& [name, base] : fabric_quilt.endpoints()) endpoints[name] = base;

  if (forge)
    for (const auto& [name, base] : forge->endpoints()) endpoints[name] = base;

  // Skins and capes: the services' entry points at the skin stand-in, which
  // passes the sign-in paths on and accepts the signed-in player's token.
  qt::test::SkinsWorldOptions skin_options;
  skin_options.token = sign_in.mc_access;
  skin_options.uuid = sign_in.uuid;
  skin_options.name = sign_in.name;
  skin_options.forward_base = sign_in.base();
  qt::test::SkinsWorld skins(skin_options);
  // Real images, so that the skins page can draw them: Steve's own skin and capes
  // replace the stand-in's placeholders under the same names.
  skins.add_texture("steve-skin", qt::test::skin_texture({40, 170, 190, 255}, {50, 60, 140, 255}, true));
  skins.add_texture("cape-migrator", qt::test::cape_texture({200, 20, 20, 255}));
  skins.add_texture("cape-vanilla", qt::test::cape_texture({20, 60, 220, 255}));
  skins.add_player("Alex", "00112233445566778899aabbccddeeff",
                   skins.add_texture("alex-skin", qt::test::skin_texture({40, 220, 60, 255}, {120, 80, 40, 255}, true)), true);
  endpoints.update(skins.endpoints_json());

  // The content platforms.
  qt::test::PlatformWorld platforms;
  for (const auto& [name, base] : platforms.endpoints()) endpoints[name] = base;
  auto written = qt::core::files::write_atomic(argv[1], endpoints.dump(2) + "\n");
  if (!written) {
    std::fprintf(stderr, "quarrytide-mocks: %s\n", written.error().display().c_str());
    return 1;
  }

  // Files a person picks by hand, in folders next to the endpoints file.
  const auto place = [&](const char* folder, const std::string& file_name, const std::string& bytes) -> std::optional<fs::path> {
    const fs::path dir = fs::path(argv[1]).parent_path() / folder;
    std::error_code dir_error;
    fs::create_directories(dir, dir_error);
    if (dir_error) {
      std::fprintf(stderr, "quarrytide-mocks: %s: %s\n", dir.c_str(), dir_error.message().c_str());
      return std::nullopt;
    }
    if (auto written = qt::core::files::write_atomic(dir / file_name, bytes); !written) {
      std::fprintf(stderr, "quarrytide-mocks: %s\n", written.error().display().c_str());
      return std::nullopt;
    }
    return dir / file_name;
  };
  const auto& withheld = platforms.withheld_file();
  const auto withheld_path = place("withheld-files", withheld.file_name, withheld.bytes);
  const auto pack = platforms.modpack_file();
  const auto pack_path = place("modpack-files", pack.file_name, pack.bytes);
  if (!withheld_path || !pack_path) return 1;

  std::printf("game files and Java: %s%s\n", mirror.base().c_str(), game ? "" : " (no game stand-in)");
  std::printf("Fabric and Quilt:    %s (loader %s and %s)\n", fabric_quilt.base().c_str(),
              fabric_quilt.loader_version(qt::state::Loader::Fabric).c_str(),
              fabric_quilt.loader_version(qt::state::Loader::Quilt).c_str());
  std::printf("sign-in services:    %s (player %s)\n", sign_in.base().c_str(), sign_in.name.c_str());
  if (forge)
    std::printf("Forge and NeoForge:  %s (Forge %s, NeoForge %s for %s)\n", forge->base().c_str(), kForgeVersion, kNeoForgeVersion,
                kForgeGame);
  std::printf("content platforms:   %s (Modrinth %zu, CurseForge %zu, Hangar %zu projects; CurseForge key %s)\n",
              platforms.base().c_str(), platforms.project_count("modrinth"), platforms.project_count("curseforge"),
              platforms.project_count("hangar"), qt::test::PlatformWorld::kCurseForgeKey);
  std::printf("skins and capes:     %s (players %s and Alex)\n", skins.base().c_str(), sign_in.name.c_str());
  std::printf("withheld file:       %s\n", withheld_path->c_str());
  std::printf("modpack file:        %s\n", pack_path->c_str());
  std::printf("endpoints file:      %s\n", argv[1]);
  std::fflush(stdout);

  // The end of standard input counts as a stop request, like a signal.
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  sigset_t stop = stop_signals();
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ENDPOINTS_FILE [VERSION_JSON...]\n", argv[0]);
    return 2;
  }
  // Blocked before any server thread starts, so that only sigwait takes them
  // and the servers and the mirror's folder are cleaned up on the way out.
  sigset_t stop = stop_signals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    return serve(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarrytide-mocks: %s\n", e.what());
    return 1;
  }
}
