#pragma once
// The featured servers this build recommends, from its build settings.

#include <span>
#include <string>

namespace qt::state {

struct FeaturedServer {
  std::string name;
  std::string address;  // host, optionally ":" and a port, as the game takes it
};

// The built-in list from the build settings: one entry, or none while the
// name or the address is empty (the default).
std::span<const FeaturedServer> featured_servers();

}  // namespace qt::state
