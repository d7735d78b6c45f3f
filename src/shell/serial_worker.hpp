#pragma once
// One thread of its own that runs jobs one after another, in the order they
// were posted. The window hands it the synchronous commands: they keep their
// call order, and a long one (copying gigabytes) no longer stops the window's
// thread from painting and answering everything else.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qt::shell {

class SerialWorker {
 public:
  SerialWorker();
  // Runs what is queued to the end, then ends the thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `job` behind every job posted before it; callable from any thread.
  // A job that throws is logged and the next one runs.
  void post(std::function<void()> job);
  // Drops the jobs that have not started and waits for the one running, if
  // any; later posts are dropped too. The window calls it when it closes, so a
  // copy under way ends whole, as it did when it held the window.
  void close();

 private:
  void loop();

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  bool closed_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace qt::shell
