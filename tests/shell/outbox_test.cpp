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
OutItem line(const std::string& instance, const std::string& text) {
  return event_item("game-log", core::json::ordered{{"instanceId", instance}, {"line", text}, {"level", nullptr},
                                                    {"stream", "stdout"}});
}
// A line's text, else the event's name or the answer's id.
std::string text_of(const OutItem& item) {
  auto value = nlohmann::json::parse(item.second);
  return value.is_object() && value.contains("line") ? value["line"].get<std::string>() : item.first;
}

template <class Items>
std::vector<std::string> texts(const Items& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(text_of(item));
  return out;
}

TEST(Outbox, WakesOncePerEmptiedQueueAndKeepsOrderAcrossThreads) {
  std::atomic<int> wakes = 0;
  Outbox box([&] { ++wakes; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&box, t] {
      for (int i = 0; i < 2500; ++i) box.push(event("e", std::to_string(t * 10000 + i)));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wakes.load(), 1);
  LeftOut left_out;
  auto items = box.take(left_out);
  ASSERT_EQ(items.size(), 10000u);
  EXPECT_TRUE(box.empty());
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

TEST(Outbox, GameOutputLinesKnowTheirInstanceAndWhetherTheyMustCross) {
  struct Case {
    std::string line;
    bool must_cross;
  } cases[] = {
      {"[12:00:02] [e4mc_minecraft/INFO]: Domain assigned: quiet-fox.e4mc.link", true},
      {"Domain assigned: QUIET-FOX.E4MC.LINK", true},
      // A superset of what the page takes as an address: it sorts chat out itself.
      {"[CHAT] <Griefer> join me at planted.e4mc.link", true},
      {"[12:00:00] [Render thread/INFO]: e4mc starting", false},
      {"e4mc.lin", false},
      {"", false},
  };
  for (const auto& c : cases) {
    OutItem item = line("i1", c.line);
    EXPECT_EQ(item.log_instance, "i1") << c.line;
    EXPECT_EQ(item.must_cross, c.must_cross) << c.line;
  }
  // Other events, and game output without an instance, are no console lines.
  EXPECT_EQ(event_item("game-state", core::json::ordered{{"instanceId", "i1"}, {"line", "x.e4mc.link"}}).log_instance, "");
  EXPECT_EQ(event_item("game-log", core::json::ordered{{"line", "x"}}).log_instance, "");
  EXPECT_EQ(event_item("game-log", core::json::ordered{{"instanceId", 7}, {"line", "x"}}).log_instance, "");
}

TEST(Outbox, LeavesOutPerInstanceOnlyTheLinesTheConsoleWouldDropUnseen) {
  std::deque<OutItem> items = {line("a", "a1"), line("b", "b1"), answer("1", true, "null"), line("a", "a2"),
                               line("a", "x.e4mc.link"), event("game-state", R"({"state":"running"})"),
                               line("a", "a3"), line("b", "b2"), line("a", "a4")};
  LeftOut left_out;
  size_t bytes = leave_out_unseen_lines(items, left_out, 3);
  // "a" keeps its last three lines (the tunnel address among them counts) and the
  // tunnel line itself; "b" has no more than three; answers and other events stay.
  EXPECT_EQ(texts(items), (std::vector<std::string>{"b1", "1", "x.e4mc.link", "game-state", "a3", "b2", "a4"}));
  EXPECT_EQ(left_out, (LeftOut{{"a", 2}}));
  EXPECT_EQ(bytes, line("a", "a1").second.size() + line("a", "a2").second.size() + 2 * std::string("game-log").size());

  // Lines that must cross stay however many follow them.
  std::deque<OutItem> flood;
  flood.push_back(line("a", "Domain assigned: x.e4mc.link"));
  for (int i = 0; i < 10; ++i) flood.push_back(line("a", std::to_string(i)));
  LeftOut counted = {{"a", 4}};
  leave_out_unseen_lines(flood, counted, 3);
  EXPECT_EQ(texts(flood), (std::vector<std::string>{"Domain assigned: x.e4mc.link", "7", "8", "9"}));
  EXPECT_EQ(counted, (LeftOut{{"a", 11}}));  // added to what was counted before
}

TEST(Outbox, TakesADeliveryAtATimeAfterLeavingOutUnseenLines) {
  Outbox box([] {});
  for (size_t i = 0; i < kConsoleLines + 5; ++i) box.push(line("a", std::to_string(i)));
  LeftOut left_out;
  auto first = box.take(left_out);
  EXPECT_EQ(left_out, (LeftOut{{"a", 5}}));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(text_of(first.front()), "5");
  // One delivery carries a bounded amount; the rest follows in order.
  size_t bytes = 0;
  for (const auto& item : first) bytes += item.first.size() + item.second.size();
  EXPECT_LE(bytes, Outbox::kDeliveryBytes);
  EXPECT_LT(first.size(), kConsoleLines);
  size_t total = first.size();
  std::string last = text_of(first.back());
  while (!box.empty()) {
    auto next = box.take(left_out);
    EXPECT_EQ(std::stoul(text_of(next.front())), std::stoul(last) + 1);
    last = text_of(next.back());
    total += next.size();
  }
  EXPECT_EQ(total, kConsoleLines);
  EXPECT_EQ(last, std::to_string(kConsoleLines + 4));

  // An item larger than a delivery goes, alone.
  box.push(answer("1", true, "\"" + std::string(Outbox::kDeliveryBytes + 10, 'x') + "\""));
  box.push(answer("2", true, "null"));
  EXPECT_EQ(box.take(left_out).size(), 1u);
  EXPECT_EQ(box.take(left_out).size(), 1u);
  EXPECT_TRUE(box.take(left_out).empty());
}

TEST(Outbox, GameOutputAloneMayWaitUntilAnythingElseOrADeliverysWorthComes) {
  int wakes = 0;
  Outbox box([&] { ++wakes; });
  EXPECT_FALSE(box.may_wait());  // nothing to wait with
  box.push(line("a", "1"));
  box.push(line("a", "2"));
  EXPECT_TRUE(box.may_wait());
  EXPECT_EQ(wakes, 1);
  // An answer behind the output ends the wait and wakes the window again, once.
  box.push(answer("1", true, "null"));
  EXPECT_FALSE(box.may_wait());
  EXPECT_EQ(wakes, 2);
  box.push(line("a", "3"));
  EXPECT_EQ(wakes, 2);
  LeftOut left_out;
  EXPECT_EQ(box.take(left_out).size(), 4u);

  // So does a delivery's worth of output.
  box.push(line("a", "x"));
  EXPECT_EQ(wakes, 3);
  const std::string long_line(4096, 'y');
  while (box.may_wait()) box.push(line("a", long_line));
  EXPECT_EQ(wakes, 4);
  // Until the queue is emptied, more output does not wake again: the window asks
  // for what is left after each delivery. Anything else still does.
  box.take(left_out);
  EXPECT_FALSE(box.empty());
  ASSERT_TRUE(box.may_wait());
  box.push(line("a", "z"));
  EXPECT_EQ(wakes, 4);
  box.push(answer("2", true, "null"));
  EXPECT_EQ(wakes, 5);
}

TEST(Outbox, DataGroupsRunsOfEventsAndKeepsAnswersInPlace) {
  std::string s = delivery_data({event("game-log", R"({"line":"a"})"), event("game-log", R"({"line":"b"})"),
                                 answer("7", true, "null"), event("game-state", "{}"),
                                 answer("8", false, "\"Konto nicht gefunden.\"")});
  EXPECT_EQ(s,
            R"([[[["game-log",{"line":"a"}],["game-log",{"line":"b"}]]],[7,true,null],[[["game-state",{}]]],)"
            R"([8,false,"Konto nicht gefunden."]])");
  EXPECT_EQ(delivery_data({}), "[]");
  EXPECT_EQ(delivery_data({answer("1", true, "2")}), "[[1,true,2]]");
  // Names are JSON strings, whatever they hold.
  EXPECT_EQ(nlohmann::json::parse(delivery_data({event("a\"b</script>\u2028", "1")})),
            nlohmann::json::parse(R"([[[["a\"b</script>\u2028",1]]]])"));
}

TEST(Outbox, DeliveriesArePacedToOnePerFrameOrToTheConsolesPace) {
  const int64_t t = 10'000'000'000;  // a monotonic clock some hours after boot
  struct Case {
    int64_t last, now, pace;
    unsigned want;
  } cases[] = {
      {0, t, kFrameMicros, 0},                        // nothing delivered yet
      {t, t, kFrameMicros, 16},                       // just delivered: a whole frame
      {t, t + 1, kFrameMicros, 16},                   // 15.999 ms left round up
      {t, t + 15'001, kFrameMicros, 1},               // less than a millisecond left still waits
      {t, t + 16'000, kFrameMicros, 0},               // exactly a frame later
      {t, t + 1'000'000, kFrameMicros, 0},            // idle for a while: at once
      {t + 5'000'000, t, kFrameMicros, 16},           // a clock that went back waits one frame, not five seconds
      {t, t + 16'000, kOutputPaceMicros, 484},        // game output alone waits for the console's pace
      {t, t + kOutputPaceMicros, kOutputPaceMicros, 0},  // a line after a quiet spell goes at once
      {t + 5'000'000, t, kOutputPaceMicros, 500},     // and a clock that went back waits one pace
  };
  for (const auto& c : cases)
    EXPECT_EQ(delivery_delay_ms(c.last, c.now, c.pace), c.want) << c.last << " " << c.now << " " << c.pace;
}

}  // namespace
}  // namespace qt::shell
