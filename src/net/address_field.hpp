#pragma once
// Record members that hold an address from outside (a download address, an
// icon, a texture): read by the JSON layer's rules, then normalised with
// normalize_url(), so every check and every request after the reading sees
// the normalised form only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "net/http.hpp"

namespace qt::net {

inline void normalize_in_place(std::string& url) { url = normalize_url(url); }
inline void normalize_in_place(std::optional<std::string>& url) {
  if (url) *url = normalize_url(*url);
}
inline void normalize_in_place(std::vector<std::string>& urls) {
  for (auto& url : urls) url = normalize_url(url);
}

// The field as read by `field`, its member normalised afterwards.
template <class T, class M>
core::json::Field<T> address_field(core::json::Field<T> field, M T::*member) {
  field.read = [read = std::move(field.read), member](const core::json::Node& n, T& out) -> core::json::Expected<void> {
    auto r = read(n, out);
    if (r) normalize_in_place(out.*member);
    return r;
  };
  return field;
}

template <class T, class M>
core::json::Field<T> required_address(std::string_view key, M T::*member) {
  return address_field(core::json::required(key, member), member);
}

template <class T, class M>
core::json::Field<T> optional_address(std::string_view key, M T::*member) {
  return address_field(core::json::optional(key, member), member);
}

}  // namespace qt::net
