#include "loaders/processors.hpp"

namespace qt::loaders {

core::Status run_forge_processors(const state::AppState&, const download::ProgressReporter&, const nlohmann::json&,
                                  const std::filesystem::path&, const std::string&, const std::filesystem::path&) {
  return {};
}

}  // namespace qt::loaders
