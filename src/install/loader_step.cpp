/*
 * Picks the installer that fits the chosen loader and passes on the version id it returns. TRY
 * leaves at the first error, so a failed step keeps the later ones from starting.
 */
#include "install/loader_step.hpp"

#include "java/runtime.hpp"
#include "loaders/fabric.hpp"
#include "loaders/forge.hpp"

namespace qt::install {

core::Result<std::string> require_loader_version(const std::optional<std::string>& loader_version) {
  // Only an absent version is refused; a present text is passed on unchecked, even an empty one.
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
      // A game version that names no Java version gets major 8. The runtime found or installed
      // here is then handed to the Forge installer.
      auto java = TRY(java::ensure_java_runtime(state, major, reporter));
      auto version = TRY(require_loader_version(loader_version));
      return loaders::install_forge(state, reporter, loader, mc_version, version, java);
    }
  }
  // Each case above returns, so this is reached only by a value outside them.
  return mc_version;
}

}  // namespace qt::install
