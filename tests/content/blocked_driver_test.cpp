// The three commands of withheld files by name through the headless driver.
#include <gtest/gtest.h>

#include "support/driver_process.hpp"
#include "support/temp_home.hpp"

namespace qt::content {
namespace {

TEST(BlockedThroughDriver, ThreeCommandsByName) {
  test::TempHome home;
  test::write_file(home.root() / "x.jar", "x");
  test::DriverProcess d(home.env());

  EXPECT_EQ(d.call("blocked_list").raw, R"({"id":1,"ok":[]})");
  auto pick = d.call("blocked_pick", {{"batchId", "b"}, {"fileId", "f"}, {"path", (home.root() / "x.jar").string()}});
  EXPECT_EQ(pick.raw, R"({"id":2,"err":"Download-Liste nicht gefunden."})");
  auto missing = d.call("blocked_pick", {{"batchId", "b"}, {"fileId", "f"}});
  EXPECT_EQ(missing.raw,
            R"({"id":3,"err":"invalid args `path` for command `blocked_pick`: command blocked_pick missing required key path"})");
  EXPECT_EQ(d.call("blocked_dismiss", {{"batchId", "b"}}).raw, R"({"id":4,"ok":null})");
  EXPECT_EQ(d.finish(), 0);

  // A failed pick sends nothing; the dismissal sends the (empty) list.
  std::vector<std::string> sent;
  for (const auto& e : d.events())
    if (e["event"] == "blocked-files") sent.push_back(e["payload"].dump());
  EXPECT_EQ(sent, (std::vector<std::string>{"[]"}));
}

}  // namespace
}  // namespace qt::content
