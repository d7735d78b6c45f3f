// The game launched for real through the headless driver: a Java stand-in
// compiled here is the client jar of a version the loopback mirror serves,
// the machine's JDK runs it, and the account is seeded in the credential store.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "accounts/accounts.hpp"
#include "core/random.hpp"
#include "core/time.hpp"
#include "launch/nbt_check.hpp"
#include "launch/servers.hpp"
#include "support/standin.hpp"
#include "platform/secret_store.hpp"
#include "support/game_driver.hpp"
#include "support/mirror.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_home.hpp"

namespace qt::launch {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A mirror, a home with one signed-in account, and a driver pointed at both.
class GameLaunch : public test::GameDriverTest {
 protected:
  std::unique_ptr<test::LoopbackMirror> mirror;
  fs::path java;

  void SetUp() override {
    auto j = test::machine_java();
    if (!j) GTEST_SKIP() << "no JDK";
    java = *j;
    test::MirrorSpec spec;
    spec.versions = {test::derived_version_document(home.root())};
    spec.client_jar = test::standin_jar();
    spec.asset_count = 4;
    mirror = std::make_unique<test::LoopbackMirror>(spec);
    mirror->write_endpoints_file(endpoints_file());
  }

  std::string create_instance(const std::string& jvm_args) {
    auto c = driver->call("instances_create", {{"input", {{"name", "Stand-in Welt"}, {"mcVersion", "1.21.11"}, {"loader", "vanilla"}}}});
    EXPECT_TRUE(c.ok) << c.raw;
    std::string id = c.value["id"];
    json settings = {{"name", "Stand-in Welt"}, {"mcVersion", "1.21.11"}, {"loader", "vanilla"}, {"loaderVersion", nullptr},
                     {"javaPath", java.string()}, {"memoryMinMb", 64}, {"memoryMaxMb", 256}, {"jvmArgs", jvm_args},
                     {"width", nullptr}, {"height", nullptr}};
    auto u = driver->call("instances_update", {{"id", id}, {"settings", settings}});
    EXPECT_TRUE(u.ok) << u.raw;
    return id;
  }
  void set_settings(const std::string& id, json changes) {
    json settings = {{"name", "Stand-in Welt"}, {"mcVersion", "1.21.11"}, {"loader", "vanilla"}, {"loaderVersion", nullptr},
                     {"javaPath", java.string()}, {"memoryMinMb", 64}, {"memoryMaxMb", 256}, {"jvmArgs", ""},
                     {"width", nullptr}, {"height", nullptr}};
    settings.update(changes);
    auto u = driver->call("instances_update", {{"id", id}, {"settings", settings}});
    ASSERT_TRUE(u.ok) << u.raw;
  }

  std::vector<fs::path> launcher_logs(const std::string& id) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(home.data_dir() / "instances" / id / "launcher-logs")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The featured server of the build settings: with none (the default) the
  // player's list stays as it was; with one, it is on top once, after two starts.
  void check_featured_servers(const std::string& id, const fs::path& game_dir) {
    const auto fixture = test::read_file(test::fixtures_dir() / "nbt/servers.dat");
    auto featured = state::featured_servers();
    if (featured.empty()) {
      EXPECT_EQ(test::read_file(game_dir / "servers.dat"), fixture);
      EXPECT_FALSE(fs::exists(game_dir / ".quarrytide/featured-servers.json"));
      return;
    }
    ASSERT_TRUE(driver->call("instance_launch", {{"id", id}}).ok);
    ASSERT_TRUE(wait_stopped(id, 2));
    using namespace test::nbt_check;
    auto servers = servers_of(parse_file(game_dir / "servers.dat"));
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(text_of(servers[0], "name"), featured[0].name);
    EXPECT_EQ(text_of(servers[0], "ip"), featured[0].address);
    EXPECT_EQ(std::get<int64_t>(std::get<Obj>(servers[0].v).at("hidden").v), 0);
    EXPECT_EQ(text_of(servers[1], "ip"), "sv1.ensemplix.ru:25565");
    EXPECT_EQ(text_of(servers[1], "name"), "Ensemplix Sandbox");
    EXPECT_EQ(json::parse(test::read_file(game_dir / ".quarrytide/featured-servers.json")), json::array({featured[0].address}));
  }
  std::string reversed(std::string s) {
    std::reverse(s.begin(), s.end());
    return s;
  }
};

TEST_F(GameLaunch, GameRunsToItsEndWithOutputLogsAndPlayTime) {
  ASSERT_TRUE(seed_account());
  start();
  auto id = create_instance("-Dstandin.exit=3");
  // The player's own server list, and the default build's empty featured list.
  auto game_dir = home.data_dir() / "instances" / id / "minecraft";
  fs::copy_file(test::fixtures_dir() / "nbt/servers.dat", game_dir / "servers.dat");

  int64_t before = core::unix_now();
  auto launched = driver->call("instance_launch", {{"id", id}, {"join", " play.example.org:25570 "}});
  ASSERT_TRUE(launched.ok) << launched.raw;
  EXPECT_EQ(launched.value, nullptr);
  ASSERT_TRUE(wait_stopped(id));

  // "game-state": installing, launching, running, stopped with the code; progress while installing.
  std::vector<std::string> states;
  bool progress_while_installing = false;
  for (const auto& e : driver->events()) {
    if (e["event"] == "game-state" && e["payload"]["instanceId"] == id) states.push_back(e["payload"]["state"]);
    if (e["event"] == "install-progress" && states.size() == 1) progress_while_installing = true;
  }
  EXPECT_EQ(states, (std::vector<std::string>{"installing", "launching", "running", "stopped"}));
  EXPECT_TRUE(progress_while_installing);
  auto stopped = events_of(id, "game-state").back();
  EXPECT_EQ(stopped["exitCode"], 3);
  EXPECT_EQ(stopped["error"], nullptr);

  // "game-log": the three launcher lines, the game's streams in order with levels, the closing line last.
  auto logs = events_of(id, "game-log");
  ASSERT_GE(logs.size(), 10u);
  EXPECT_EQ(logs[0]["line"], "[QUARRYTIDE] Starte \"Stand-in Welt\" (1.21.11) als Stand_In");
  EXPECT_EQ(logs[1]["line"], "[QUARRYTIDE] Java: " + java.string());
  std::string command = logs[1 + 1]["line"];
  EXPECT_TRUE(command.starts_with("[QUARRYTIDE] Befehl: -Xms64M -Xmx256M -Djava.library.path=")) << command;
  EXPECT_NE(command.find(" --accessToken ******** "), std::string::npos);
  EXPECT_NE(command.find(" --server play.example.org --port 25570"), std::string::npos);
  EXPECT_NE(command.find(" -Dstandin.exit=3 net.minecraft.client.main.Main --username Stand_In "), std::string::npos);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(logs[i]["stream"], "launcher");
    EXPECT_EQ(logs[i]["level"], nullptr);
  }
  std::vector<std::string> out, err;
  json warn_line, error_levels = json::array();
  for (const auto& l : logs) {
    if (l["stream"] == "stdout") out.push_back(l["line"]);
    if (l["stream"] == "stderr") {
      err.push_back(l["line"]);
      error_levels.push_back(l["level"]);
    }
    if (l["line"].get<std::string>().ends_with("Stand-in warning")) warn_line = l;
  }
  auto at = [&](const std::string& s) { return std::find(out.begin(), out.end(), s) - out.begin(); };
  EXPECT_LT(at("ARG --accessToken"), at("ARG ********"));
  EXPECT_EQ(at("ARG --server") + 1, at("ARG play.example.org"));
  EXPECT_EQ(at("ARG --port") + 1, at("ARG 25570"));
  EXPECT_LT(at("ARG 25570"), at("TOKEN-REVERSED " + reversed(token)));  // the game got the real token
  EXPECT_LT(at("TOKEN-REVERSED " + reversed(token)), static_cast<long>(out.size()));
  EXPECT_LT(at("CWD " + fs::canonical(game_dir).string()), static_cast<long>(out.size()));
  EXPECT_EQ(out.back(), "plain stdout line");
  ASSERT_TRUE(warn_line.is_object());
  EXPECT_EQ(warn_line["level"], "WARN");
  EXPECT_EQ(warn_line["stream"], "stdout");
  EXPECT_TRUE(warn_line["line"].get<std::string>().ends_with("] [Render thread/WARN]: Stand-in warning"));
  EXPECT_EQ(err, (std::vector<std::string>{"[12:00:00] [Worker-Main-1/ERROR]: stand-in error",
                                           "Exception in thread \"Stand-in\" java.lang.IllegalStateException: stand-in",
                                           "\tat net.minecraft.client.main.Main.main(Main.java:42)", "plain stderr line"}));
  EXPECT_EQ(error_levels, json::parse(R"(["ERROR","ERROR","ERROR",null])"));
  EXPECT_EQ(logs.back()["line"], "[QUARRYTIDE] Spiel beendet (Code 3)");
  EXPECT_EQ(logs.back()["stream"], "launcher");

  // The per-launch log file: the same lines, masked, the closing line last.
  auto files = launcher_logs(id);
  ASSERT_EQ(files.size(), 1u);
  auto text = test::read_file(files[0]);
  EXPECT_TRUE(text.starts_with(logs[0]["line"].get<std::string>() + "\n" + logs[1]["line"].get<std::string>() + "\n" +
                               command + "\n"));
  EXPECT_TRUE(text.ends_with("\n[QUARRYTIDE] Spiel beendet (Code 3)\n"));
  EXPECT_NE(text.find("\nplain stderr line\n"), std::string::npos);

  // The token appears nowhere: not in the protocol, the log file, or the launcher's log.
  for (const auto& l : driver->lines()) EXPECT_EQ(l.find(token), std::string::npos) << l;
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_EQ(driver->stderr_text().find(token), std::string::npos);

  // Play time on the row, idle again, the server list left as it was.
  auto list = driver->call("instances_list");
  ASSERT_TRUE(list.ok);
  json row;
  for (const auto& i : list.value)
    if (i["id"] == id) row = i;
  ASSERT_TRUE(row.is_object());
  EXPECT_GE(row["lastPlayedAt"].get<int64_t>(), before);
  EXPECT_LE(row["lastPlayedAt"].get<int64_t>(), core::unix_now());
  EXPECT_GE(row["playTimeSecs"].get<int64_t>(), 0);
  EXPECT_EQ(driver->call("instance_busy").value, json::array());
  check_featured_servers(id, game_dir);
  EXPECT_EQ(finish(), 0);
}

TEST_F(GameLaunch, StopRequestsRefusalsAndTheEndOfInput) {
  ASSERT_TRUE(seed_account());
  start();
  auto id = create_instance("-Dstandin.mode=wait");

  // A stop sent while the launch still installs is kept and ends the game right after it starts.
  for (const auto* f : mirror->content().files_of(test::MirrorFile::Kind::ClientJar))
    mirror->set_fault(f->url_path, test::Fault{0, false, false, 400, -1});
  int launch_id = driver->send("instance_launch", {{"id", id}});
  ASSERT_TRUE(wait_event([&](const json& e) { return e["event"] == "game-state" && e["payload"]["state"] == "installing"; }));
  auto kill = driver->call("instance_kill", {{"id", id}});
  ASSERT_TRUE(kill.ok) << kill.raw;
  EXPECT_EQ(driver->wait_answer(launch_id).value, nullptr);
  ASSERT_TRUE(wait_stopped(id));
  mirror->clear_faults();
  auto lines = driver->lines();
  auto line_of = [&](const std::string& needle) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; }) - lines.begin();
  };
  EXPECT_LT(line_of(kill.raw), line_of("\"state\":\"running\""));
  EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 1);

  // Running: a second launch is refused without a word to the page; the game goes on until killed.
  auto second = driver->call("instance_launch", {{"id", id}});
  ASSERT_TRUE(second.ok) << second.raw;
  ASSERT_TRUE(wait_event([&](const json& e) { return e["event"] == "game-log" && e["payload"]["line"] == "WAITING"; }));
  size_t states_before = events_of(id, "game-state").size();
  auto refused = driver->call("instance_launch", {{"id", id}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Die Instanz läuft bereits.");
  EXPECT_EQ(driver->call("instance_busy").value, json::array({id}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(events_of(id, "game-state").size(), states_before);
  EXPECT_TRUE(driver->call("instance_kill", {{"id", id}}).ok);
  ASSERT_TRUE(wait_stopped(id, 2));
  EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 1);
  EXPECT_EQ(events_of(id, "game-log").back()["line"], "[QUARRYTIDE] Spiel beendet (Code 1)");
  EXPECT_FALSE(driver->call("instance_kill", {{"id", id}}).ok);
  json row;
  for (const auto& i : driver->call("instances_list").value)
    if (i["id"] == id) row = i;
  EXPECT_GE(row["playTimeSecs"].get<int64_t>(), 1);

  // The end of the driver's input stops a running game, as instance_kill does.
  ASSERT_TRUE(driver->call("instance_launch", {{"id", id}}).ok);
  ASSERT_TRUE(wait_event([&](const json& e) { return e["event"] == "game-log" && e["payload"]["line"] == "WAITING" ; }));
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(count_states(id, "stopped"), 3u);
  EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 1);
}

TEST_F(GameLaunch, AHelperHoldingTheGamesOutputDoesNotKeepItBusy) {
  ASSERT_TRUE(seed_account());
  start();
  auto id = create_instance("-Dstandin.mode=orphan -Dstandin.exit=0");
  ASSERT_TRUE(driver->call("instance_launch", {{"id", id}}).ok);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_stopped(id));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 0);
  EXPECT_EQ(driver->call("instance_busy").value, json::array());
  for (const auto& l : events_of(id, "game-log")) {
    std::string line = l["line"];
    if (line.starts_with("HELPER ")) ::kill(std::stoi(line.substr(7)), SIGKILL);  // the helper it started, by its id
  }
}

// One line of 300 MiB without a line feed: the driver holds a bounded piece
// of it at a time and passes each on as a line, the log file gets every byte
// in order (a line feed after each piece), and the game's end comes as always.
TEST_F(GameLaunch, AnEndlessLineGoesOnInBoundedPieces) {
  constexpr uint64_t kMiB = uint64_t{1} << 20, kLine = 300 * kMiB;
  ASSERT_TRUE(seed_account());
  start();
  auto id = create_instance("-Dstandin.mode=longline -Dstandin.bytes=" + std::to_string(kLine));
  // The pieces are checked as they come and not kept.
  uint64_t seen = 0, pieces = 0, out_of_turn = 0;
  size_t longest = 0;
  driver->keep_events_if([&](const json& e) {
    if (e["event"] != "game-log" || e["payload"]["stream"] != "stdout") return true;
    const auto& line = e["payload"]["line"].get_ref<const std::string&>();
    for (char c : line) out_of_turn += c != static_cast<char>('a' + seen++ % 26);
    longest = std::max(longest, line.size());
    ++pieces;
    return false;
  });
  ASSERT_TRUE(driver->call("instance_launch", {{"id", id}}).ok);
  ASSERT_TRUE(wait_stopped(id, 1, std::chrono::seconds(600)));
  const uint64_t peak_kib = test::peak_memory_kib(driver->pid());
  EXPECT_EQ(events_of(id, "game-state").back()["exitCode"], 0);
  EXPECT_EQ(seen, kLine);
  EXPECT_EQ(out_of_turn, 0u);
  EXPECT_LE(longest, kMiB);
  EXPECT_GE(pieces, kLine / kMiB);
  EXPECT_GT(peak_kib, 0u);
  if (test::kMemoryMeasurable) {
    EXPECT_LT(peak_kib * 1024, 128 * kMiB);
  }
  ::testing::Test::RecordProperty("driver_peak_kib", std::to_string(peak_kib));

  // The log file: the launcher's lines, the pieces, the closing line.
  auto files = launcher_logs(id);
  ASSERT_EQ(files.size(), 1u);
  std::ifstream log(files[0], std::ios::binary);
  uint64_t logged = 0, logged_out_of_turn = 0, game_lines = 0;
  std::string last;
  for (std::string line; std::getline(log, line); last = line) {
    if (line.starts_with("[QUARRYTIDE] ")) continue;
    for (char c : line) logged_out_of_turn += c != static_cast<char>('a' + logged++ % 26);
    ++game_lines;
  }
  EXPECT_EQ(logged, kLine);
  EXPECT_EQ(logged_out_of_turn, 0u);
  EXPECT_EQ(game_lines, pieces);
  EXPECT_EQ(last, "[QUARRYTIDE] Spiel beendet (Code 0)");
  EXPECT_EQ(finish(), 0);
}

TEST_F(GameLaunch, FailuresBeforeTheGameRuns) {
  start();
  // No account: only "stopped" with the text, idle afterwards.
  auto id = create_instance("");
  auto r = driver->call("instance_launch", {{"id", id}, {"join", nullptr}});
  EXPECT_EQ(r.value, "Kein Konto angemeldet. Melde dich unter \"Konten\" an.");
  auto states = events_of(id, "game-state");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(json(states[0]).dump(), json({{"instanceId", id}, {"state", "stopped"}, {"exitCode", nullptr},
                                          {"error", "Kein Konto angemeldet. Melde dich unter \"Konten\" an."}})
                                        .dump());
  EXPECT_EQ(driver->call("instance_busy").value, json::array());
  auto missing = driver->call("instance_launch", {{"id", "no-such-id"}});
  EXPECT_EQ(missing.value, "Instanz nicht gefunden.");
  EXPECT_EQ(events_of("no-such-id", "game-state").back()["error"], "Instanz nicht gefunden.");
  finish();

  ASSERT_TRUE(seed_account());
  start();
  // A folder as Java: refused after "installing", before "launching".
  set_settings(id, {{"javaPath", home.root().string()}});
  r = driver->call("instance_launch", {{"id", id}});
  EXPECT_EQ(r.value, "Java nicht gefunden: " + home.root().string());
  std::vector<std::string> seen;
  for (const auto& s : events_of(id, "game-state")) seen.push_back(s["state"]);
  EXPECT_EQ(seen, (std::vector<std::string>{"installing", "stopped"}));

  // A file that cannot be run: the system's reason, and a log file with the three launcher lines.
  auto not_java = home.root() / "not-java";
  test::write_file(not_java, "plain text");
  set_settings(id, {{"javaPath", not_java.string()}});
  r = driver->call("instance_launch", {{"id", id}});
  EXPECT_EQ(r.value, "Java konnte nicht gestartet werden: Permission denied (os error 13)");
  auto files = launcher_logs(id);
  ASSERT_EQ(files.size(), 1u);
  auto text = test::read_file(files[0]);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_TRUE(text.starts_with("[QUARRYTIDE] Starte "));
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_EQ(driver->call("instance_busy").value, json::array());
}

}  // namespace
}  // namespace qt::launch
