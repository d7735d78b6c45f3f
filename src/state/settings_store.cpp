/*
 * Reads, writes and removes single text values in a key-value table. A missing key is a normal
 * result, not an error.
 */
#include "state/settings_store.hpp"

namespace qt::state {

core::Result<std::optional<std::string>> get_setting(Db& db, std::string_view key) {
  auto st = TRY(db.prepare("SELECT value FROM settings WHERE key = ?1"));
  st.bind(1, key);
  // An empty optional means there is no row; a stored empty string comes back as a value.
  if (!TRY(st.step())) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(st.text("value")));
}

core::Status set_setting(Db& db, std::string_view key, std::string_view value) {
  // The primary key on key triggers the conflict branch, so a second write replaces the value
  // instead of failing.
  auto st = TRY(db.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)\nON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  st.bind(1, key).bind(2, value);
  return st.run();
}

core::Status delete_setting(Db& db, std::string_view key) {
  auto st = TRY(db.prepare("DELETE FROM settings WHERE key = ?1"));
  st.bind(1, key);
  return st.run();
}

}  // namespace qt::state
