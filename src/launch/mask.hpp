#pragma once
// The access token never leaves the launch in the clear: every text that goes
// to the launch log, the page or the application log passes through here.

#include <string>
#include <string_view>

namespace qt::launch {

inline constexpr std::string_view kMaskedToken = "********";

// Every occurrence of `secret` replaced by "********", scanning left to right
// past each replacement, so a secret that the mask itself contains cannot
// make it loop. An empty secret occurs nowhere: the text comes back as it is.
std::string mask_secret(std::string_view text, std::string_view secret);

}  // namespace qt::launch
