// Running and answering: every call gets exactly one answer, even when its
// body throws, and a command that waits open-endedly keeps out of the way of
// short work.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "support/bare_state.hpp"

namespace qt::commands {
namespace {

using namespace std::chrono_literals;

// Keeps each (ok, text) pair, so a test can check how often a call was answered as well as what
// with. Answers may arrive on pool threads, so `got` is read under `m` unless the pool is idle.
struct Answers {
  std::mutex m;
  std::vector<std::pair<bool, std::string>> got;
  // The callback holds a bare `this`, so the Answers object has to outlive each call it was handed
  // to.
  Answer handle() {
    return [this](bool ok, std::string text) {
      std::lock_guard lock(m);
      got.emplace_back(ok, std::move(text));
    };
  }
};

struct Handle {
  std::unique_ptr<state::AppState> state = test::bare_state();  // the bodies below do not touch the state
  runtime::NullEventSink events;
  runtime::TaskPool pool{1, 1000ms};
  // Built from the three members above it; members are initialised in declaration order, so this
  // one stays last.
  runtime::AppHandle app{*state, events, pool};
};

TEST(Dispatch, ABodyThatThrowsIsAnsweredWithAnErrorOnce) {
  CommandTable t;
  t.add_async("throws_std", [](runtime::AppHandle&, const Args&) -> CmdResult { throw std::runtime_error("kaputt"); });
  // An int is no std::exception, so a handler that caught only that type would miss it.
  t.add_async("throws_other", [](runtime::AppHandle&, const Args&) -> CmdResult { throw 42; });
  t.add_async_waiting("waits_throws", [](runtime::AppHandle&, const Args&) -> CmdResult { throw std::bad_alloc(); });
  t.add_sync("sync_throws", [](runtime::AppHandle&, const Args&) -> CmdResult { throw std::logic_error("x"); });
  t.add_async("fine", [](runtime::AppHandle&, const Args&) -> CmdResult { return core::json::ordered(1); });

  // Answers are JSON text, so the message is expected with its quotes.
  const std::string expected = "\"" + std::string(kUnexpectedFailure) + "\"";
  for (const char* name : {"throws_std", "throws_other", "waits_throws", "sync_throws", "fine"}) {
    SCOPED_TRACE(name);
    // A fresh handle and collector for each name, so a size of 1 counts this call alone.
    Handle h;
    Answers answers;
    EXPECT_TRUE(invoke_handler(h.app, Call{name, nlohmann::json::object(), false, answers.handle()}, t));
    // Once the pool is idle no body can still answer, so `got` is read below without the lock.
    h.pool.wait_idle();
    ASSERT_EQ(answers.got.size(), 1u);
    if (std::string(name) == "fine") {
      EXPECT_EQ(answers.got[0], std::make_pair(true, std::string("1")));
    } else {
      EXPECT_EQ(answers.got[0], std::make_pair(false, expected));
    }
  }
}

TEST(Dispatch, AWaitingCommandLeavesTheBoundToShortWork) {
  runtime::StopSignal signed_in;
  CommandTable t;
  t.add_async_waiting("poll", [&](runtime::AppHandle&, const Args&) -> CmdResult {
    return core::json::ordered(signed_in.wait_for(10s));
  });
  t.add_async("quick", [](runtime::AppHandle&, const Args&) -> CmdResult { return core::json::ordered("da"); });

  Handle h;  // one worker for short work
  Answers polls, quick;
  // The polls go in first. Run one after another on the single short-work thread, they would hold
  // `quick` back for up to 3 × 10 s.
  for (int i = 0; i < 3; ++i) invoke_handler(h.app, Call{"poll", nlohmann::json::object(), false, polls.handle()}, t);
  invoke_handler(h.app, Call{"quick", nlohmann::json::object(), false, quick.handle()}, t);
  // 5 s is shorter than one poll's 10 s, so `quick` cannot pass merely because a poll ran out.
  auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard lock(quick.m);
      if (!quick.got.empty()) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  {
    std::lock_guard lock(quick.m);
    ASSERT_EQ(quick.got.size(), 1u) << "the short call stood behind the waiting ones";
    EXPECT_EQ(quick.got[0].second, "\"da\"");
  }
  // Releases all three polls at once, so that wait_idle does not sit out their time limit.
  signed_in.fire();
  h.pool.wait_idle();
  EXPECT_EQ(polls.got.size(), 3u);
}

TEST(Dispatch, TheSignInPollIsTheWaitingCommand) {
  const auto& table = command_table();
  std::vector<std::string> waiting;
  // A name the table lacks is skipped here; if auth_finish_login were gone, the list would stay
  // empty and the comparison fail.
  for (const char* name : {"auth_finish_login", "auth_start_login", "instance_launch", "instance_install",
                           "instances_import", "modpack_install", "content_search"})
    if (table.find(name) && table.find(name)->waits) waiting.push_back(name);
  EXPECT_EQ(waiting, std::vector<std::string>{"auth_finish_login"});
}

}  // namespace
}  // namespace qt::commands
