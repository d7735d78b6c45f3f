#pragma once
// Reads one document through the text, bytes and parsed-value readers of a
// record, so a test can check that the three agree.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace qt::test {

template <class T>
struct ThreeWays {
  core::json::Expected<T> text;
  core::json::Expected<T> bytes;
  std::optional<core::json::Expected<T>> value;  // none when the text is no JSON for the value parser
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

// The same through a record's own three readers (deserialize_str, _slice, _value).
template <class T>
ThreeWays<T> read_three_ways(std::string_view doc) {
  return read_three_ways<T>(
      doc, [](std::string_view t) { return T::deserialize_str(t); },
      [](std::span<const uint8_t> b) { return T::deserialize_slice(b); },
      [](const nlohmann::json& v) { return T::deserialize_value(v); });
}

// "ok" or the fault message without its position.
template <class T>
std::string outcome(const core::json::Expected<T>& r) {
  return r ? std::string("ok") : r.error().msg;
}

// The outcomes of one document: `text` ("ok" or the message) from the text
// and bytes readers, `value` (`text` when null) from the value reader when the
// document parses as a value.
template <class T>
void expect_outcomes(const ThreeWays<T>& r, std::string_view doc, const std::string& text, const char* value) {
  EXPECT_EQ(outcome(r.text), text) << doc;
  EXPECT_EQ(outcome(r.bytes), text) << doc;
  if (r.value) {
    EXPECT_EQ(outcome(*r.value), value ? std::string(value) : text) << "value: " << doc;
  }
}

}  // namespace qt::test
