/*
 * Builds the list once, on the first call, and keeps it in a function-local static so that the
 * returned span stays valid afterwards.
 */
#include "state/featured_servers.hpp"

#include <vector>

#include "build_settings.hpp"

namespace qt::state {

std::span<const FeaturedServer> featured_servers() {
  static const std::vector<FeaturedServer> list = [] {
    std::vector<FeaturedServer> v;
    std::string name = build::kFeaturedServerName, address = build::kFeaturedServerAddress;
    if (!name.empty() && !address.empty()) v.push_back({name, address});
    return v;
  }();
  return list;
}

}  // namespace qt::state
