// The opener with its program replaced (QUARRYTIDE_OPENER), as on a machine
// whose desktop cannot open an address: the program's end decides the outcome,
// and a failure comes back as an error and a log line.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/opener.hpp"
#include "support/install_support.hpp"
#include "support/temp_home.hpp"

namespace qt::shell {
namespace {

// Points QUARRYTIDE_OPENER at a shell script for the test's length.
class ReplacedOpener {
 public:
  ReplacedOpener(const std::filesystem::path& dir, const std::string& body) : script_(dir / "opener.sh") {
    test::write_file(script_, "#!/bin/sh\n" + body + "\n");
    ::chmod(script_.c_str(), 0755);
    if (const char* before = std::getenv("QUARRYTIDE_OPENER")) saved_ = before;
    ::setenv("QUARRYTIDE_OPENER", script_.c_str(), 1);
  }
  ~ReplacedOpener() {
    if (saved_) ::setenv("QUARRYTIDE_OPENER", saved_->c_str(), 1);
    else ::unsetenv("QUARRYTIDE_OPENER");
  }

 private:
  std::filesystem::path script_;
  std::optional<std::string> saved_;
};

// A folder of its own for each log capture, so that no capture sees another's records.
std::filesystem::path capture_dir(const test::TempHome& home) {
  static int n = 0;
  auto dir = home.root() / ("log-" + std::to_string(++n));
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs the default main context, where the outcome arrives, until it has arrived.
// The program ends by itself, so the loop ends with it.
template <class Start>
core::Status outcome_of(Start start) {
  std::optional<core::Status> outcome;
  start([&](core::Status st) { outcome = std::move(st); });
  while (!outcome) g_main_context_iteration(nullptr, TRUE);
  return *outcome;
}

TEST(Opener, TheProgramsEndDecidesWhetherTheAddressWasOpened) {
  test::TempHome home;
  struct Case {
    std::string body;
    bool opened;
  } cases[] = {
      {"echo \"$@\" > \"$(dirname \"$0\")/args\"; exit 0", true},
      {"exit 3", false},                // no handler for the address
      {"kill -TERM $$", false},         // ended by a signal
      {"echo 'no browser' >&2; exit 1", false},
  };
  for (const auto& c : cases) {
    ReplacedOpener opener(home.root(), c.body);
    test::LogCapture log(capture_dir(home));
    core::Status st = outcome_of([](auto done) { open_url("https://example.org/a?b=c", done); });
    EXPECT_EQ(st.has_value(), c.opened) << c.body;
    auto logged = log.lines_with({"could not open https://example.org/a?b=c"});
    EXPECT_EQ(logged.size(), c.opened ? 0u : 1u) << c.body << "\n" << log.text();
    if (!c.opened) {
      EXPECT_FALSE(st.error().payload().empty()) << c.body;
    }
  }
  EXPECT_EQ(test::read_file(home.root() / "args"), "https://example.org/a?b=c\n");
}

TEST(Opener, AFolderThatCannotBeShownIsAnErrorAndALogLine) {
  test::TempHome home;
  auto folder = home.root() / "instances" / "Survival";
  std::filesystem::create_directories(folder);

  {
    ReplacedOpener opener(home.root(), "echo \"$@\" > \"$(dirname \"$0\")/args\"");
    EXPECT_TRUE(outcome_of([&](auto done) { reveal_item(folder.string(), done); }).has_value());
    EXPECT_EQ(test::read_file(home.root() / "args"), "--reveal " + folder.string() + "\n");
  }
  {
    ReplacedOpener opener(home.root(), "exit 4");
    test::LogCapture log(capture_dir(home));
    EXPECT_FALSE(outcome_of([&](auto done) { reveal_item(folder.string(), done); }).has_value());
    EXPECT_EQ(log.lines_with({"could not open " + folder.string()}).size(), 1u) << log.text();
  }
  {
    // A program that cannot be started, and a path that is not there, fail at once.
    ReplacedOpener opener(home.root(), "exit 0");
    ::setenv("QUARRYTIDE_OPENER", (home.root() / "missing-opener").c_str(), 1);
    test::LogCapture log(capture_dir(home));
    EXPECT_FALSE(outcome_of([&](auto done) { open_url("https://example.org/", done); }).has_value());
    EXPECT_FALSE(outcome_of([&](auto done) { reveal_item((home.root() / "gone").string(), done); }).has_value());
    EXPECT_EQ(log.lines_with({"could not open "}).size(), 2u) << log.text();
  }
}

}  // namespace
}  // namespace qt::shell
