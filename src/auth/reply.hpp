#pragma once
// Reading the JSON replies of the sign-in services. A success reply that
// cannot be decoded counts as a network failure ("Netzwerkfehler: ..."); its
// text never quotes a string value of the reply, since those may be tokens.

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace qt::auth {

// The decode fault of a reply, with any quoted string value left out.
std::string reply_decode_text(const core::json::Error& e);

template <class T>
core::Result<T> decode_reply(std::string_view body) {
  auto r = core::json::read_text_as<T>(body);
  if (!r) return core::fail(core::AppError::http(reply_decode_text(r.error())));
  return std::move(*r);
}

}  // namespace qt::auth
