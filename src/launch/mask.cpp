/*
 * Masks a copy of the text, so the caller's own string keeps the secret.
 */
#include "launch/mask.hpp"

#include "core/strings.hpp"

namespace qt::launch {

std::string mask_secret(std::string_view text, std::string_view secret) {
  std::string out(text);
  core::strings::replace_all(out, secret, kMaskedToken);
  return out;
}

}  // namespace qt::launch
