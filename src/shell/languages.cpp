/*
 * Reduces each locale name to a language tag and collects the tags in the order given, skipping
 * names that yield none.
 */
#include "shell/languages.hpp"

#include <algorithm>

namespace qt::shell {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

// "de_DE.UTF-8@euro" -> "de-DE"; empty when the name is no language.
std::string tag_of(std::string name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  std::string language = name.substr(0, name.find('_'));
  if (language.size() < 2 || language.size() > 3 || !std::all_of(language.begin(), language.end(), is_alpha)) return {};
  std::string tag = language;
  // The sizes differ only when a "_" was found, so the region starts one past it; "de_" gives an
  // empty region and is refused.
  if (language.size() != name.size()) {
    std::string region = name.substr(language.size() + 1);
    if (region.empty() || region.size() > 8 || !std::all_of(region.begin(), region.end(), is_alnum)) return {};
    tag += "-" + region;
  }
  return tag;
}

}  // namespace

std::vector<std::string> web_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (const auto& name : locale_names) {
    std::string tag = tag_of(name);
    // The first occurrence stays, so "de_DE.UTF-8" followed by "de_DE" gives one "de-DE".
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  return tags;
}

}  // namespace qt::shell
