#pragma once
// Reads one document through the text, bytes and parsed-value readers of a
// record, so a test can check that the three agree.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace qt::test {

template <class T>
struct ThreeWays {
  json::Expected<T> text;
  json::Expected<T> bytes;
  std::optional<json::Expected<T>> value;  // none when the text is no JSON for the value parser
};

inline std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

template <class T, class FromText, class FromBytes, class FromValue>
ThreeWays<T> read_three_ways(std::string_view doc, FromText from_text, FromBytes from_bytes, FromValue from_value) {
  ThreeWays<T> r{from_text(doc), from_bytes(as_bytes(doc)), std::nullopt};
  auto v = nlohmann::json::parse(doc, nullptr, false);
  if (!v.is_discarded()) r.value = from_value(v);
  return r;
}

// "ok" or the fault message without its position.
template <class T>
std::string outcome(const json::Expected<T>& r) {
  return r ? std::string("ok") : r.error().msg;
}

}  // namespace qt::test
