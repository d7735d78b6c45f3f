#include "launch/mask.hpp"

namespace qt::launch {

std::string mask_secret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(secret, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(kMaskedToken);
    pos = hit + secret.size();
  }
  if (pos == 0) return std::string(text);
  out.append(text.substr(pos));
  return out;
}

}  // namespace qt::launch
