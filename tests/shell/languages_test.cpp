#include "shell/languages.hpp"

#include <gtest/gtest.h>

namespace qt::shell {
namespace {

TEST(WebLanguages, DesktopLocaleNamesBecomeLanguageTags) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> tags;
  };
  const std::vector<Case> cases = {
      // What GLib lists for LANG=de_DE.UTF-8.
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
      // LANGUAGE with two languages, then the locale.
      {{"fr_CA", "fr", "de_AT.utf8@euro", "de_AT", "de", "C"}, {"fr-CA", "fr", "de-AT", "de"}},
      {{"pt_BR.utf8", "pt_BR", "pt"}, {"pt-BR", "pt"}},
      // A three-letter language and a numeric region.
      {{"fil_PH", "es_419"}, {"fil-PH", "es-419"}},
      // Nothing to say: the page keeps its own default.
      {{"C"}, {}},
      {{"POSIX", "C.UTF-8"}, {}},
      {{}, {}},
      // Malformed names are skipped, the good ones kept.
      {{"", "_DE", "d", "de_", "de_D-E", "x1_YY", "en_US"}, {"en-US"}},
  };
  for (const auto& c : cases) EXPECT_EQ(web_languages(c.names), c.tags) << testing::PrintToString(c.names);
}

}  // namespace
}  // namespace qt::shell
