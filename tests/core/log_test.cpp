/*
 * Writes records to a file in a temporary home through the log functions and reads the file back.
 * The first half checks which levels are written and how a line looks, the second that the file
 * stays within its limit.
 */
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/temp_home.hpp"

namespace qt::core {
namespace {

TEST(Logging, LevelsAndSizeLimit) {
  test::TempHome home;
  auto file = home.root() / "logs" / "QUARRYTIDE.log";
  log::init({.to_stdout = false, .to_stderr = false, .file = file, .file_limit = 400});
  log::debug("quarrytide_lib::x", "hidden {}", 1);
  log::warn("quarrytide_lib::launch", "Serverliste nicht geschrieben: {}", "x");
  auto text = test::read_file(file);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("[quarrytide_lib::launch][WARN] Serverliste nicht geschrieben: x\n"), std::string::npos);
  EXPECT_EQ(text.front(), '[');
  // Past the limit the file starts afresh with the record that did not fit.
  for (int i = 0; i < 10; ++i) log::info("quarrytide_lib", "line {} {}", i, std::string(40, 'x'));
  text = test::read_file(file);
  // The ten messages alone make 470 bytes, so the limit of 400 must be passed on the way.
  EXPECT_LE(text.size(), 400u);
  EXPECT_EQ(text.find("Serverliste"), std::string::npos);
  EXPECT_NE(text.find("line 9"), std::string::npos);
}

}  // namespace
}  // namespace qt::core
