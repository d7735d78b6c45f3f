#include "state/account_row.hpp"

namespace qt {

json::ordered Account::serialize() const {
  json::ordered j;
  j["uuid"] = uuid;
  j["username"] = username;
  j["skinUrl"] = json::or_null(skin_url);
  j["mcTokenExpiresAt"] = mc_token_expires_at;
  j["addedAt"] = added_at;
  j["lastUsedAt"] = json::or_null(last_used_at);
  j["active"] = active;
  j["demo"] = demo;
  return j;
}

}  // namespace qt
