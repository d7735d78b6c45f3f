// Files the user picks in a dialog, through the headless driver: a named pipe
// or a device is no file to read or write. Each command refuses it at once,
// and the commands behind it are not held up. A file is read no further than
// the size it states.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

#include "support/driver_process.hpp"
#include "support/instances_support.hpp"
#include "support/temp_home.hpp"

namespace qt::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(UserChosenFiles, APipeOrADeviceIsRefusedAtOnce) {
  TempHome home;
  const auto pipe = home.root() / "pick.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  DriverProcess d(home.env());
  auto created = d.call("instances_create", {{"input", {{"name", "Welt"}, {"mcVersion", "1.21.1"}, {"loader", "fabric"}, {"loaderVersion", "0.16.0"}}}});
  ASSERT_TRUE(created.ok) << created.raw;
  const std::string id = created.value["id"];

  struct Case {
    std::string cmd, path;
    std::function<json(const std::string&)> args;
  };
  auto skin = [](const std::string& p) { return json{{"path", p}, {"variant", "classic"}}; };
  auto content = [&](const std::string& p) { return json{{"instanceId", id}, {"projectType", "mod"}, {"files", {p}}}; };
  auto archive = [](const std::string& p) { return json{{"path", p}}; };
  test::write_file(home.data_dir() / "instances" / id / "launcher-logs" / "a.log", "[QUARRYTIDE] Start\n");
  auto log_copy = [&](const std::string& p) { return json{{"id", id}, {"name", "a.log"}, {"dest", p}}; };
  const Case cases[] = {
      {"skins_add_file", pipe.string(), skin},      {"skins_add_file", "/dev/null", skin},
      {"content_add_local", pipe.string(), content}, {"content_add_local", "/dev/null", content},
      {"instances_import", pipe.string(), archive}, {"modpack_import", pipe.string(), archive},
      {"modpack_import", "/dev/null", archive},     {"logs_export", pipe.string(), log_copy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.path);
    const auto start = std::chrono::steady_clock::now();
    const int asked = d.send(c.cmd, c.args(c.path));
    DriverAnswer answer;
    try {
      answer = d.wait_answer(asked, 10s);
    } catch (const std::exception&) {
      // Stalled on the pipe: give it a writer that leaves at once, so the
      // command sees the end and the next case can run.
      int fd = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      answer = d.wait_answer(asked, 60s);
      ADD_FAILURE() << "the command waited for the pipe";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_FALSE(answer.ok) << answer.raw;
    EXPECT_EQ(answer.value, "Dateifehler: " + c.path + " ist keine reguläre Datei.");
  }
  // Nothing was taken in.
  EXPECT_EQ(d.call("skins_list").value, json::array());
  auto listed = d.call("content_list", {{"instanceId", id}});
  EXPECT_EQ(listed.value, json::array()) << listed.raw;
  auto instances = d.call("instances_list");
  EXPECT_EQ(instances.value.size(), 1u) << instances.raw;
  EXPECT_EQ(d.finish(), 0);
}

// A kernel file that claims to be a regular file of 0 bytes and yields
// without end (the driver's own page map: 8 bytes for every page of its
// address space) is refused as changed while read, and no copy of it is left
// behind. The driver may write no file beyond 256 MiB, so a copy that ran on
// ends it instead of filling the disk.
TEST(UserChosenFiles, AFileThatYieldsMoreThanItStatesIsRefused) {
  TempHome home;
  const std::string pagemap = "/proc/self/pagemap";
  struct stat st {};
  if (::stat(pagemap.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) GTEST_SKIP() << "no page map";
  constexpr rlim_t kMaxFile = rlim_t{256} << 20;
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit bounded = before;
  bounded.rlim_cur = std::min(before.rlim_max, kMaxFile);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &bounded), 0);
  DriverProcess d(home.env());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);

  auto created = d.call("instances_create", {{"input", {{"name", "Welt"}, {"mcVersion", "1.21.1"}, {"loader", "fabric"}, {"loaderVersion", "0.16.0"}}}});
  ASSERT_TRUE(created.ok) << created.raw;
  const std::string id = created.value["id"];
  const auto mods = home.data_dir() / "instances" / id / "minecraft" / "mods";
  auto answer = d.call("content_add_local", {{"instanceId", id}, {"projectType", "mod"}, {"files", {pagemap}}}, 120s);
  ASSERT_FALSE(answer.ok) << answer.raw;
  EXPECT_EQ(answer.value, "Dateifehler: " + pagemap + " hat sich beim Lesen verändert.");
  EXPECT_EQ(test::tree(mods), std::set<std::string>{});
  EXPECT_EQ(d.call("content_list", {{"instanceId", id}}).value, json::array());
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace qt::test
