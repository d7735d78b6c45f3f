#include "state/enums.hpp"

namespace qt {

Result<Loader> parse_loader(std::string_view text) {
  if (auto l = json::enum_from_name<Loader>(text)) return *l;
  return fail(AppError::install("Unbekannter Mod-Loader: " + std::string(text)));
}

}  // namespace qt
