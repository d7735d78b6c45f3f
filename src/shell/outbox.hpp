#pragma once
// Everything the shell sends to the page (answers to calls and back-end
// events) queues here, from any thread, in the order it happened. The window
// drains the queue at most once a frame and evaluates the whole batch as one
// script, so a burst of thousands of events costs one evaluation per frame.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qt::shell {

struct OutItem {
  enum class Kind { Answer, Event };
  Kind kind;
  std::string first;   // Answer: the call id as JSON; Event: the event name
  std::string second;  // Answer: the value as JSON; Event: the payload as JSON
  bool ok = true;      // Answer only
  uint64_t page = 0;   // Answer only: the page load the call came from
};

class Outbox {
 public:
  // `wake` is called (from the pushing thread) when the queue turns non-empty;
  // it must arrange for drain() to run on the main thread.
  explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push(OutItem item);
  // Takes everything queued so far; the next push wakes again.
  std::vector<OutItem> drain();

 private:
  std::function<void()> wake_;
  std::mutex m_;
  std::vector<OutItem> items_;
  bool woken_ = false;
};

// Deliveries to the page go out at most once per frame (about 60 a second).
inline constexpr int64_t kFrameMicros = 16'000;

// How long (in ms, rounded up) the next delivery waits when the last one went
// out at `last_us` and the clock (monotonic, µs) says `now_us`: nothing once a
// frame has passed, so a lone answer is not held back.
unsigned delivery_delay_ms(int64_t last_us, int64_t now_us);

// A text as the JSON string an answer carries (a refusal, an error text).
std::string json_string(std::string_view text);

// The script that delivers a batch: consecutive events go in one
// window.__QUARRYTIDE__.events([...]) call, answers in resolve(id, ok, value)
// calls, all in the order of the batch.
std::string delivery_script(const std::vector<OutItem>& items);

}  // namespace qt::shell
