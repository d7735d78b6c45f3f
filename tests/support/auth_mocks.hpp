#pragma once
// The sign-in stand-ins (support/auth_world.hpp) and helpers to look into the
// Secret Service with secret-tool.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <sys/wait.h>

#include "support/auth_world.hpp"

namespace qt::test {

// ---- the Secret Service as other programs see it ---------------------------
struct ToolResult {
  int status = -1;
  std::string out;
};

inline ToolResult run_tool(const std::string& cmd) {
  ToolResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The stored text of one item of our service, or none.
inline std::optional<std::string> keyring_lookup(const std::string& user) {
  auto r = run_tool("secret-tool lookup service QUARRYTIDE username " + shell_quote(user) + " 2>/dev/null");
  if (r.status != 0) return std::nullopt;
  return r.out;
}

// Writes an item directly, as a damaged or foreign entry would look.
inline void keyring_put(const std::string& user, const std::string& text) {
  auto r = run_tool("printf %s " + shell_quote(text) + " | secret-tool store --label=test service QUARRYTIDE username " +
                    shell_quote(user) + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
}

inline void keyring_clear(const std::string& user) {
  run_tool("secret-tool clear service QUARRYTIDE username " + shell_quote(user) + " 2>/dev/null");
}

}  // namespace qt::test
