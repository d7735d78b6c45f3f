#include "shell/outbox.hpp"

#include "core/json.hpp"

namespace qt::shell {

void Outbox::push(OutItem item) {
  bool wake = false;
  {
    std::lock_guard lock(m_);
    items_.push_back(std::move(item));
    if (!woken_) woken_ = wake = true;
  }
  if (wake) wake_();
}

std::vector<OutItem> Outbox::drain() {
  std::lock_guard lock(m_);
  woken_ = false;
  return std::exchange(items_, {});
}

unsigned delivery_delay_ms(int64_t last_us, int64_t now_us) {
  int64_t wait = last_us + kFrameMicros - now_us;
  if (wait <= 0) return 0;
  // A clock that went back (or a bogus `last_us`) waits no longer than a frame.
  if (wait > kFrameMicros) wait = kFrameMicros;
  return static_cast<unsigned>((wait + 999) / 1000);
}

std::string json_string(std::string_view text) { return core::json::dump(nlohmann::json(std::string(text))); }

std::string delivery_script(const std::vector<OutItem>& items) {
  // A failing page callback must not keep the rest of the batch from the page.
  std::string s = "(function(q){if(!q)return;";
  bool in_events = false;
  auto close_events = [&] {
    if (in_events) s += "]);}catch(e){console.error(e)}";
    in_events = false;
  };
  for (const auto& item : items) {
    if (item.kind == OutItem::Kind::Event) {
      s += in_events ? "," : "try{q.events([";
      in_events = true;
      s += "[";
      s += json_string(item.first);
      s += ",";
      s += item.second;
      s += "]";
    } else {
      close_events();
      s += "try{q.resolve(" + item.first + "," + (item.ok ? "true" : "false") + "," + item.second +
           ")}catch(e){console.error(e)}";
    }
  }
  close_events();
  s += "})(window.__QUARRYTIDE__);";
  return s;
}

}  // namespace qt::shell
