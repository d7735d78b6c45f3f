#include "shell/outbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qt::shell {
namespace {

OutItem event(std::string name, std::string payload) { return {OutItem::Kind::Event, std::move(name), std::move(payload)}; }
OutItem answer(std::string id, bool ok, std::string value) {
  return {OutItem::Kind::Answer, std::move(id), std::move(value), ok, 0};
}

TEST(Outbox, WakesOncePerBatchAndKeepsOrderAcrossThreads) {
  std::atomic<int> wakes = 0;
  Outbox box([&] { ++wakes; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&box, t] {
      for (int i = 0; i < 2500; ++i) box.push(event("e", std::to_string(t * 10000 + i)));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wakes.load(), 1);
  auto items = box.drain();
  ASSERT_EQ(items.size(), 10000u);
  // Each thread's events stay in the order that thread emitted them.
  std::vector<int> last(4, -1);
  for (const auto& it : items) {
    int v = std::stoi(it.second);
    EXPECT_GT(v % 10000, last[v / 10000]);
    last[v / 10000] = v % 10000;
  }
  box.push(event("e", "1"));
  EXPECT_EQ(wakes.load(), 2);
}

TEST(Outbox, ScriptGroupsRunsOfEventsAndKeepsAnswersInPlace) {
  std::string s = delivery_script({event("game-log", R"({"line":"a"})"), event("game-log", R"({"line":"b"})"),
                                   answer("7", true, "null"), event("game-state", "{}"),
                                   answer("8", false, "\"Konto nicht gefunden.\"")});
  EXPECT_EQ(s,
            "(function(q){if(!q)return;"
            "try{q.events([[\"game-log\",{\"line\":\"a\"}],[\"game-log\",{\"line\":\"b\"}]]);}catch(e){console.error(e)}"
            "try{q.resolve(7,true,null)}catch(e){console.error(e)}"
            "try{q.events([[\"game-state\",{}]]);}catch(e){console.error(e)}"
            "try{q.resolve(8,false,\"Konto nicht gefunden.\")}catch(e){console.error(e)}"
            "})(window.__QUARRYTIDE__);");
}

TEST(Outbox, EventNamesAreQuotedAsJson) {
  std::string s = delivery_script({event("a\"b</script>", "1")});
  EXPECT_NE(s.find(R"(["a\"b</script>",1])"), std::string::npos) << s;
}

TEST(Outbox, DeliveriesArePacedToOnePerFrame) {
  const int64_t t = 10'000'000'000;  // a monotonic clock some hours after boot
  struct Case {
    int64_t last, now;
    unsigned want;
  } cases[] = {
      {0, t, 0},                        // nothing delivered yet
      {t, t, 16},                       // just delivered: a whole frame
      {t, t + 1, 16},                   // 15.999 ms left round up
      {t, t + 15'001, 1},               // less than a millisecond left still waits
      {t, t + 16'000, 0},               // exactly a frame later
      {t, t + 1'000'000, 0},            // idle for a while: at once
      {t + 5'000'000, t, 16},           // a clock that went back waits one frame, not five seconds
  };
  for (const auto& c : cases) EXPECT_EQ(delivery_delay_ms(c.last, c.now), c.want) << c.last << " " << c.now;
}

}  // namespace
}  // namespace qt::shell
