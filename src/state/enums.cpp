/*
 * Maps a loader text to its enum value through the EnumNames table, failing with an install error.
 */
#include "state/enums.hpp"

namespace qt::state {

core::Result<Loader> parse_loader(std::string_view text) {
  if (auto l = core::json::enum_from_name<Loader>(text)) return *l;
  return core::fail(core::AppError::install("Unbekannter Mod-Loader: " + std::string(text)));
}

}  // namespace qt::state
