#pragma once
// An account as the accounts table holds it; secrets live in the credential
// store. Its row mapping and statements live in state/account_store.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace qt::state {

struct Account {
  std::string uuid;
  std::string username;
  std::optional<std::string> skin_url;
  int64_t mc_token_expires_at = 0;
  int64_t added_at = 0;
  std::optional<int64_t> last_used_at;
  bool active = false;
  bool demo = false;

  core::json::ordered serialize() const;
};

}  // namespace qt::state
