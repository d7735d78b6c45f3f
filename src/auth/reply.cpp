#include "auth/reply.hpp"

namespace qt::auth {

std::string reply_decode_text(const core::json::Error& e) {
  std::string msg = e.display();
  // "invalid type: string \"...\", expected ..." names the value it met.
  const auto open = msg.find("string \"");
  const auto close = msg.rfind("\", expected");
  if (open != std::string::npos && close != std::string::npos && close > open + 7)
    msg.replace(open, close + 1 - open, "a string");
  return "error decoding response body: " + msg;
}

}  // namespace qt::auth
