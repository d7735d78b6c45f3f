/*
 * Queues answers and events under a mutex and turns them into batches for the page. push() adds an
 * item and wakes the consumer only when needed; take() drops console lines that would go unseen,
 * then removes items from the front up to the size limit. delivery_data() writes such a batch as
 * JSON, which kDeliveryFunction unpacks in the page. The byte count and the flags describe the
 * queue, so they change under the same lock.
 */
#include "shell/outbox.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/strings.hpp"

namespace qt::shell {

// Only a "game-log" event with a non-empty string `instanceId` counts as output; without one it is
// an ordinary event and is not left out.
OutItem event_item(std::string_view name, const core::json::ordered& payload) {
  OutItem item{OutItem::Kind::Event, std::string(name), core::json::dump(payload)};
  if (name != "game-log" || !payload.is_object()) return item;
  if (auto id = payload.find("instanceId"); id != payload.end() && id->is_string())
    item.log_instance = id->get<std::string>();
  if (auto line = payload.find("line"); line != payload.end() && line->is_string())
    item.must_cross = names_world_tunnel(line->get_ref<const std::string&>());
  return item;
}

namespace {

bool is_output(const OutItem& item) { return item.kind == OutItem::Kind::Event && !item.log_instance.empty(); }
size_t bytes_of(const OutItem& item) { return item.first.size() + item.second.size(); }

}  // namespace

void Outbox::push(OutItem item) {
  bool wake = false;
  {
    std::lock_guard lock(m_);
    // Judged before the item goes in, to notice the change: an answer joining a few waiting log
    // lines ends their wait and wakes again.
    const bool could_wait = items_.empty() || may_wait_locked();
    if (items_.empty()) only_output_ = true;
    only_output_ = only_output_ && is_output(item);
    bytes_ += bytes_of(item);
    items_.push_back(std::move(item));
    // Woken once per emptied queue, and again when what waited for the console's
    // pace may wait no longer.
    if (!woken_ || (could_wait && !may_wait_locked())) woken_ = wake = true;
  }
  // Called after the lock is released, so the callback may itself use the outbox without
  // deadlocking on the mutex.
  if (wake) wake_();
}

bool Outbox::may_wait() {
  std::lock_guard lock(m_);
  return may_wait_locked();
}

bool Outbox::empty() {
  std::lock_guard lock(m_);
  return items_.empty();
}

std::vector<OutItem> Outbox::take(LeftOut& left_out) {
  std::lock_guard lock(m_);
  bytes_ -= leave_out_unseen_lines(items_, left_out);
  std::vector<OutItem> out;
  size_t taken = 0;
  // A first item of 300 KiB goes alone; without the exception for the first item it would block
  // the queue.
  while (!items_.empty() && (out.empty() || taken + bytes_of(items_.front()) <= kDeliveryBytes)) {
    taken += bytes_of(items_.front());
    out.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  bytes_ -= taken;
  only_output_ = std::all_of(items_.begin(), items_.end(), is_output);
  // While items remain the flag stays set, so the consumer must come back for them without
  // counting on a new wake.
  if (items_.empty()) woken_ = false;
  return out;
}

unsigned delivery_delay_ms(int64_t last_us, int64_t now_us, int64_t pace_us) {
  int64_t wait = last_us + pace_us - now_us;
  if (wait <= 0) return 0;
  // A clock that went back (or a bogus `last_us`) waits no longer than the pace.
  if (wait > pace_us) wait = pace_us;
  // With 11500 µs left this gives 12 ms; rounding down would deliver early.
  return static_cast<unsigned>((wait + 999) / 1000);
}

bool names_world_tunnel(std::string_view line) {
  const size_t n = kWorldTunnelDomain.size();
  for (size_t at = 0; at + n <= line.size(); ++at)
    if (core::strings::ascii_iequal(line.substr(at, n), kWorldTunnelDomain)) return true;
  return false;
}

size_t leave_out_unseen_lines(std::deque<OutItem>& items, LeftOut& left_out, size_t kept) {
  // From the end: a line is unseen once `kept` later lines of its instance came.
  std::unordered_map<std::string_view, size_t> later;
  // Drops are only marked in this pass, because the map's keys are views into the items and
  // nothing may move yet. With `kept` 2, four ordinary lines of one instance lose the first two.
  std::vector<bool> drop(items.size(), false);
  bool any = false;
  size_t bytes = 0;
  for (size_t i = items.size(); i-- > 0;) {
    const OutItem& item = items[i];
    if (!is_output(item)) continue;
    size_t& count = later[item.log_instance];
    if (count >= kept && !item.must_cross) {
      drop[i] = any = true;
      bytes += bytes_of(item);
    } else {
      ++count;
    }
  }
  if (!any) return 0;
  size_t out = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (drop[i]) {
      ++left_out[items[i].log_instance];
    } else {
      if (out != i) items[out] = std::move(items[i]);
      ++out;
    }
  }
  items.resize(out);
  return bytes;
}

std::string json_string(std::string_view text) { return core::json::dump(nlohmann::json(std::string(text))); }

std::string delivery_data(const std::vector<OutItem>& items) {
  size_t size = 2;
  for (const auto& item : items) size += item.first.size() + item.second.size() + 16;
  std::string s;
  s.reserve(size);
  s += '[';
  bool in_events = false;
  // Events a and b followed by answer 7 give [[[["a",1],["b",2]]],[7,true,null]]; an entry's
  // length, 1 or 3, tells the page which kind it is.
  for (const auto& item : items) {
    if (item.kind == OutItem::Kind::Event) {
      if (in_events) {
        s += ',';
      } else {
        if (s.size() > 1) s += ',';
        s += "[[";
        in_events = true;
      }
      s += '[';
      s += json_string(item.first);
      s += ',';
      s += item.second;
      s += ']';
    } else {
      if (in_events) s += "]]";
      in_events = false;
      if (s.size() > 1) s += ',';
      s += '[';
      s += item.first;
      s += item.ok ? ",true," : ",false,";
      s += item.second;
      s += ']';
    }
  }
  if (in_events) s += "]]";
  s += ']';
  return s;
}

// A failing page callback must not keep the rest of the batch from the page.
const char* const kDeliveryFunction =
    "const q = window.__QUARRYTIDE__;"
    "if (!q) return 0;"
    "const batch = JSON.parse(d);"
    "for (const x of batch) {"
    "  try { if (x.length === 1) q.events(x[0]); else q.resolve(x[0], x[1], x[2]); } catch (e) { console.error(e); }"
    "}"
    "return batch.length;";

}  // namespace qt::shell
