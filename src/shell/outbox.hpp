#pragma once
// Everything the shell sends to the page (answers to calls and back-end
// events) queues here, from any thread, in the order it happened. The window
// takes a delivery from the queue at most once a frame, and not before the
// page has taken the previous one, and hands it over as one piece of data, so
// a burst of thousands of events costs one call per frame. Game output alone
// goes at a slower pace, and when the page falls behind, lines its console
// would drop before showing them are left out.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace qt::shell {

struct OutItem {
  enum class Kind { Answer, Event };
  Kind kind;
  std::string first;   // Answer: the call id as JSON; Event: the event name
  std::string second;  // Answer: the value as JSON; Event: the payload as JSON
  bool ok = true;      // Answer only
  uint64_t page = 0;   // Answer only: the page load the call came from
  // A line of game output ("game-log") only: the instance it belongs to, and
  // whether it must reach the page even where the console would not keep it.
  std::string log_instance;
  bool must_cross = false;
};

// The item for a back-end event.
OutItem event_item(std::string_view name, const core::json::ordered& payload);

// Lines the shell keeps from the page, per instance.
using LeftOut = std::map<std::string, size_t>;

class Outbox {
 public:
  // What one delivery carries at most, unless a single item is larger.
  static constexpr size_t kDeliveryBytes = 256 * 1024;

  // `wake` is called (from the pushing thread) when the queue turns non-empty,
  // and again when what it holds may no longer wait (see may_wait); it must
  // arrange for take() to run on the main thread.
  explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push(OutItem item);
  // Whether what is queued may wait for the console's pace: nothing but lines
  // of game output, less than a delivery's worth.
  bool may_wait();
  // The next delivery: the queue's first items, `kDeliveryBytes` of them (at
  // least one item), once the lines the console would drop unseen are left
  // out (counted into `left_out`). The rest stays for the next take; once the
  // queue is empty, the next push wakes again.
  std::vector<OutItem> take(LeftOut& left_out);
  bool empty();

 private:
  bool may_wait_locked() const { return !items_.empty() && only_output_ && bytes_ < kDeliveryBytes; }

  std::function<void()> wake_;
  std::mutex m_;
  std::deque<OutItem> items_;
  size_t bytes_ = 0;          // of the queued items' JSON
  bool only_output_ = true;   // nothing but lines of game output queued
  bool woken_ = false;
};

// Deliveries to the page go out at most once per frame (about 60 a second).
inline constexpr int64_t kFrameMicros = 16'000;
// Game output alone goes out at the console's pace: twice a second is enough
// to read along, and every delivery costs the page a new picture (without a
// graphics processor, tens of milliseconds of work). A line after a quiet
// spell goes at once.
inline constexpr int64_t kOutputPaceMicros = 500'000;

// How long (in ms, rounded up) the next delivery waits when the last one went
// out at `last_us` and the clock (monotonic, µs) says `now_us`, at one
// delivery per `pace_us`: nothing once that time has passed, so a lone answer
// is not held back.
unsigned delivery_delay_ms(int64_t last_us, int64_t now_us, int64_t pace_us = kFrameMicros);

// The lines of game output the page's console keeps per instance.
inline constexpr size_t kConsoleLines = 20000;

// The domain of the world-tunnel mod's addresses. The page reads the address
// of a world the player opened from the game's output, so a line naming it
// always crosses.
inline constexpr std::string_view kWorldTunnelDomain = "e4mc.link";

// Whether a line of game output names an address under the world-tunnel domain
// (in any case).
bool names_world_tunnel(std::string_view line);

// Takes out of a queue the lines of game output the console would drop before
// it could show them: per instance, each line followed in the queue by at
// least `kept` later lines of that instance, unless it must cross. The rest
// keeps its order. Adds how many lines were taken out, per instance, to
// `left_out`; returns their bytes.
size_t leave_out_unseen_lines(std::deque<OutItem>& items, LeftOut& left_out, size_t kept = kConsoleLines);

// A text as the JSON string an answer carries (a refusal, an error text).
std::string json_string(std::string_view text);

// A batch as the data the page takes: a JSON array in the order of the batch,
// each run of consecutive events one entry [[[name, payload], ...]], each
// answer one entry [id, ok, value].
std::string delivery_data(const std::vector<OutItem>& items);

// The body of the function the shell calls in the page with a batch's data as
// its argument `d`: it hands each run of events to
// window.__QUARRYTIDE__.events and each answer to window.__QUARRYTIDE__.resolve,
// in order, and returns the number of entries.
extern const char* const kDeliveryFunction;

}  // namespace qt::shell
