#include "instances/edit.hpp"

#include "core/utf8.hpp"
#include "instances/busy.hpp"
#include "instances/copy.hpp"
#include "instances/records.hpp"

namespace qt {

namespace {

// Empty or white space only counts as no Java path; anything else is kept as written.
std::optional<std::string> java_path_setting(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const std::string& p = *path;
  for (size_t i = 0; i < p.size();) {
    uint32_t cp;
    size_t n = utf8::decode(p, i, cp);
    if (n == 0 || !utf8::is_white_space(cp)) return p;
    i += n;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<Instance>> instances_list(AppState& state) {
  auto db = state.db.lock();
  auto st = TRY(db->prepare("SELECT * FROM instances ORDER BY COALESCE(last_played_at, created_at) DESC"));
  auto rows = instance_rows_collect(state.data_dir, st);
  if (!rows) return fail(AppError::db(rows.error().payload()));
  return rows;
}

Result<Instance> instances_update(AppState& state, std::string_view id, const InstanceSettings& s) {
  TRY(ensure_not_busy(state, id));
  auto current = TRY(load_instance(state, id));
  auto name = TRY(instance_name(s.name));
  if (s.memory_min_mb > s.memory_max_mb)
    return fail(AppError::install("Minimaler RAM darf nicht größer als maximaler RAM sein."));
  bool game_changed = s.mc_version != current.mc_version || s.loader != current.loader ||
                      s.loader_version != current.loader_version;
  auto java_path = java_path_setting(s.java_path);
  {
    auto db = state.db.lock();
    auto st = TRY(db->prepare(
        "UPDATE instances SET name = ?1, mc_version = ?2, loader = ?3, loader_version = ?4,\n"
        "             java_path = ?5, memory_min_mb = ?6, memory_max_mb = ?7, jvm_args = ?8,\n"
        "             width = ?9, height = ?10\n"
        "         WHERE id = ?11"));
    st.bind(1, name).bind(2, s.mc_version).bind(3, name_of(s.loader)).bind(4, s.loader_version);
    st.bind(5, java_path).bind(6, s.memory_min_mb).bind(7, s.memory_max_mb).bind(8, s.jvm_args);
    st.bind(9, s.width).bind(10, s.height).bind(11, id);
    TRY(st.run());
    if (game_changed) {
      auto reset = TRY(db->prepare("UPDATE instances SET version_id = NULL WHERE id = ?1"));
      reset.bind(1, id);
      TRY(reset.run());
    }
  }
  return load_instance(state, id);
}

Result<Instance> instances_duplicate(AppState& state, std::string_view id) {
  TRY(ensure_not_busy(state, id));
  auto source = TRY(load_instance(state, id));
  auto settings = source.to_settings();
  settings.name = source.name + " (Kopie)";
  auto copy = TRY(create_instance(state, settings));
  TRY(copy_dir_all(instance_game_dir(state.data_dir, source.id), instance_game_dir(state.data_dir, copy.id)));
  {
    auto db = state.db.lock();
    auto rows = TRY(db->prepare(
        "INSERT INTO instance_content (instance_id, path, project_type, platform, project_id,\n"
        "             version_id, title, version_name, icon_url, installed_at)\n"
        "         SELECT ?1, path, project_type, platform, project_id, version_id, title, version_name,\n"
        "             icon_url, installed_at FROM instance_content WHERE instance_id = ?2"));
    rows.bind(1, copy.id).bind(2, source.id);
    TRY(rows.run());
    // The copy was made without a version or icon: both come from the source row read above.
    auto row = TRY(db->prepare("UPDATE instances SET version_id = ?2, icon_url = ?3 WHERE id = ?1"));
    row.bind(1, copy.id).bind(2, source.version_id).bind(3, source.icon_url);
    TRY(row.run());
  }
  return load_instance(state, copy.id);
}

}  // namespace qt
