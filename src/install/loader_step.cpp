#include "install/loader_step.hpp"

#include <fmt/format.h>

#include "java/runtime.hpp"
#include "loaders/fabric.hpp"

namespace qt::install {

namespace {

// Stands where the Fabric/Quilt profile and the Forge/NeoForge installer are
// called; the mod-loader installation replaces it with those calls.
core::AppError loader_not_available(state::Loader loader) {
  return core::AppError::install(fmt::format("Mod-Loader {} kann noch nicht installiert werden.", state::name_of(loader)));
}

}  // namespace

core::Result<std::string> require_loader_version(const std::optional<std::string>& loader_version) {
  if (!loader_version) return core::fail(core::AppError::install("Keine Loader-Version gewählt."));
  return *loader_version;
}

core::Result<std::string> install_loader(state::AppState& state, const download::ProgressReporter& reporter, const meta::VersionJson& merged,
                                         const std::string& mc_version, state::Loader loader,
                                         const std::optional<std::string>& loader_version) {
  switch (loader) {
    case state::Loader::Vanilla:
      return mc_version;
    case state::Loader::Fabric:
    case state::Loader::Quilt: {
      auto version = TRY(require_loader_version(loader_version));
      return loaders::install_fabric_profile(state, reporter, loader, mc_version, version);
    }
    case state::Loader::Forge:
    case state::Loader::NeoForge: {
      // The runtime comes first: the loader version is looked at only once Java is in place.
      const uint32_t major = merged.javaVersion ? merged.javaVersion->majorVersion : 8;
      [[maybe_unused]] auto java = TRY(java::ensure_java_runtime(state, major, reporter));
      [[maybe_unused]] auto version = TRY(require_loader_version(loader_version));
      // install_forge(state, reporter, loader, mc_version, version, java) goes here.
      return core::fail(loader_not_available(loader));
    }
  }
  return mc_version;
}

}  // namespace qt::install
