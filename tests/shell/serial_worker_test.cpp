/*
 * Checks a worker that runs posted jobs one after another on a thread other than the poster's. The
 * two ways to end it differ: destroying it runs what is still queued, while `close` waits for the
 * running job and drops the rest. Promises and futures fix the moments at which jobs start and
 * finish, and the short sleeps only give a wrong order time to show.
 */
#include "shell/serial_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qt::shell {
namespace {

using namespace std::chrono_literals;

TEST(SerialWorker, RunsJobsOneAtATimeInPostOrderOffThePostersThread) {
  std::vector<int> order;  // written by the worker only
  // Each job raises `running` on entry and lowers it on exit, so an overlap would make `now` 2 and
  // leave `most` above 1.
  std::atomic<int> running = 0, most = 0;
  std::atomic<bool> on_poster = false;
  const auto poster = std::this_thread::get_id();
  {
    // The inner scope destroys the worker before the checks, so `order` is complete and no longer
    // written when it is read.
    SerialWorker worker;
    for (int i = 0; i < 200; ++i)
      worker.post([&, i] {
        int now = ++running;
        most = std::max(most.load(), now);
        if (std::this_thread::get_id() == poster) on_poster = true;
        // Every few jobs take a while, so a second thread would overtake them.
        if (i % 50 == 0) std::this_thread::sleep_for(5ms);
        order.push_back(i);
        --running;
      });
  }  // the destructor runs what is queued
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(most.load(), 1) << "two jobs ran at the same time";
  EXPECT_FALSE(on_poster.load());
}

TEST(SerialWorker, PostReturnsWhileALongJobRunsAndLaterJobsWaitForIt) {
  SerialWorker worker;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> long_done = false;
  std::promise<bool> second;
  worker.post([&] {
    gate.wait();
    long_done = true;
  });
  // Posting does not block on the job in front.
  auto t0 = std::chrono::steady_clock::now();
  // `long_done` is read when this job runs, not when it is posted, so the answer is true only if
  // the first job has ended.
  worker.post([&] { second.set_value(long_done.load()); });
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  auto answer = second.get_future();
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout) << "a later job overtook the long one";
  release.set_value();
  EXPECT_TRUE(answer.get()) << "the later job ran before the long one had finished";
}

TEST(SerialWorker, AThrowingJobDoesNotStopTheOnesBehindIt) {
  std::promise<int> after;
  SerialWorker worker;
  worker.post([] { throw std::runtime_error("kaputt"); });
  // An int is no `std::exception`, so a handler for that type alone would not stop it.
  worker.post([] { throw 42; });
  worker.post([&] { after.set_value(7); });
  auto f = after.get_future();
  // The bounded wait turns a dead worker into a failure; `get` alone would block.
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), 7);
}

TEST(SerialWorker, CloseLetsTheRunningJobEndWholeAndDropsTheRest) {
  SerialWorker worker;
  std::promise<void> started;
  std::atomic<bool> first_done = false, others_ran = false;
  worker.post([&] {
    started.set_value();
    std::this_thread::sleep_for(100ms);
    first_done = true;
  });
  worker.post([&] { others_ran = true; });
  // `close` must find the first job already running, otherwise it could be dropped like the
  // second.
  started.get_future().wait();
  worker.close();
  EXPECT_TRUE(first_done.load()) << "close returned before the running job had finished";
  // A post after `close` is accepted without an error, but its job must not run.
  worker.post([&] { others_ran = true; });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(others_ran.load());
}

}  // namespace
}  // namespace qt::shell
