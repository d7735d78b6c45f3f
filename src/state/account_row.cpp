/*
 * Writes an account as JSON with camelCase keys; an unset skin address or last use becomes null,
 * not a missing key.
 */
#include "state/account_row.hpp"

namespace qt::state {

core::json::ordered Account::serialize() const {
  core::json::ordered j;
  j["uuid"] = uuid;
  j["username"] = username;
  j["skinUrl"] = core::json::or_null(skin_url);
  j["mcTokenExpiresAt"] = mc_token_expires_at;
  j["addedAt"] = added_at;
  j["lastUsedAt"] = core::json::or_null(last_used_at);
  j["active"] = active;
  j["demo"] = demo;
  return j;
}

}  // namespace qt::state
