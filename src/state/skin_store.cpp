/*
 * Keeps the records of the skin library: listing, lookup by id or digest, and changes to single
 * rows. Rows are read through one mapping function, which needs a statement already stepped onto a
 * row. A lookup that finds nothing gives an empty optional, so callers can tell it from a database
 * failure, which arrives as an error.
 */
#include "state/skin_store.hpp"

namespace qt::state {

namespace {

core::Result<SkinRow> skin_from_row(const Stmt& row) {
  SkinRow s;
  s.sha1 = TRY(row.text("sha1"));
  s.variant = TRY(row.text("variant"));
  s.id = TRY(row.text("id"));
  s.name = TRY(row.text("name"));
  s.created_at = TRY(row.i64("created_at"));
  s.last_used_at = TRY(row.opt_i64("last_used_at"));
  return s;
}

}  // namespace

core::Result<std::vector<SkinRow>> list_skin_rows(Db& db) {
  // A skin never used sorts by its creation time, so a newly added one can stand ahead of skins
  // used earlier.
  auto st = TRY(db.prepare("SELECT * FROM skins ORDER BY COALESCE(last_used_at, created_at) DESC"));
  std::vector<SkinRow> rows;
  while (TRY(st.step())) rows.push_back(TRY(skin_from_row(st)));
  return rows;
}

core::Result<std::optional<SkinRow>> load_skin_row(Db& db, std::string_view id) {
  auto st = TRY(db.prepare("SELECT * FROM skins WHERE id = ?1"));
  st.bind(1, id);
  if (!TRY(st.step())) return std::optional<SkinRow>{};
  return std::optional<SkinRow>(TRY(skin_from_row(st)));
}

core::Result<std::optional<std::string>> find_skin_id_by_sha1(Db& db, std::string_view sha1) {
  // The schema does not make sha1 unique. If several rows share a digest, one of them is returned,
  // and without an ORDER BY which one is not defined.
  auto st = TRY(db.prepare("SELECT id FROM skins WHERE sha1 = ?1 LIMIT 1"));
  st.bind(1, sha1);
  if (!TRY(st.step())) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(st.text_at(0)));
}

core::Status insert_skin_row(Db& db, const SkinRow& row) {
  // The row's last_used_at is not written, even if set; the column stays NULL until
  // touch_skin_last_used fills it.
  auto st = TRY(db.prepare("INSERT INTO skins (id, name, variant, sha1, created_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
  st.bind(1, row.id).bind(2, row.name).bind(3, row.variant).bind(4, row.sha1).bind(5, row.created_at);
  return st.run();
}

core::Status update_skin_row(Db& db, std::string_view id, std::string_view name, std::string_view variant) {
  // The digest stays fixed: this changes how a skin is named and worn, not which image it refers
  // to.
  auto st = TRY(db.prepare("UPDATE skins SET name = ?1, variant = ?2 WHERE id = ?3"));
  st.bind(1, name).bind(2, variant).bind(3, id);
  return st.run();
}

core::Status delete_skin_row(Db& db, std::string_view id) {
  auto st = TRY(db.prepare("DELETE FROM skins WHERE id = ?1"));
  st.bind(1, id);
  return st.run();
}

core::Status touch_skin_last_used(Db& db, std::string_view id, int64_t at) {
  // Besides recording the use, this changes the sort value in list_skin_rows, so a skin with the
  // latest time moves to the front.
  auto st = TRY(db.prepare("UPDATE skins SET last_used_at = ?1 WHERE id = ?2"));
  st.bind(1, at).bind(2, id);
  return st.run();
}

}  // namespace qt::state
