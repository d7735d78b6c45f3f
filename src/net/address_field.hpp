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

// The address of a file whose record names the file itself (a platform's
// file name beside its download address). When the address as written ends
// in "/" and that name, with no "?" or "#" before it, the name is the last
// path segment whatever it holds: it goes in as one encoded segment, so a
// "#" or "?" in it stays part of the name instead of starting a fragment or
// a query. Any other address (one already encoded, one naming another file,
// a name that would not be one segment) is normalised as it stands.
inline std::string file_address(std::string_view url, std::string_view file_name) {
  if (file_name.size() < url.size() && url.ends_with(file_name) && file_name.find('/') == std::string_view::npos) {
    const std::string_view head = url.substr(0, url.size() - file_name.size());
    if (head.ends_with('/') && head.find_first_of("?#") == std::string_view::npos)
      if (auto segment = url_path_segment(file_name)) return normalize_url(head) + *segment;
  }
  return normalize_url(url);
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
