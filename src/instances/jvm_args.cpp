#include "instances/jvm_args.hpp"

#include <algorithm>
#include <array>

#include "core/utf8.hpp"

namespace qt::instances {

std::vector<std::string> split_jvm_args(std::string_view text) { return core::utf8::split_white_space(text, /*quotes=*/true); }

bool is_code_loading_jvm_arg(std::string_view arg) {
  static constexpr std::array<std::string_view, 7> kPrefixes{
      "-javaagent:", "-agentlib:", "-agentpath:", "-XX:OnError=", "-XX:OnOutOfMemoryError=",
      // Option and argument files can carry any of the above.
      "-XX:VMOptionsFile=", "-XX:Flags="};
  if (arg.starts_with('@')) return true;
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return arg.starts_with(p); });
}

std::string drop_code_loading_jvm_args(std::string_view text) {
  auto args = split_jvm_args(text);
  if (std::none_of(args.begin(), args.end(), is_code_loading_jvm_arg)) return std::string(text);
  std::string out;
  for (const auto& a : args) {
    if (is_code_loading_jvm_arg(a)) continue;
    if (!out.empty()) out += ' ';
    bool has_space = false;
    for (size_t i = 0; i < a.size();) {
      uint32_t cp;
      size_t n = core::utf8::decode(a, i, cp);
      if (n > 0 && core::utf8::is_white_space(cp)) has_space = true;
      i += n == 0 ? 1 : n;
    }
    out += has_space ? "\"" + a + "\"" : a;
  }
  return out;
}

}  // namespace qt::instances
