#include "instances/records.hpp"

#include <algorithm>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/random.hpp"
#include "core/time.hpp"
#include "core/utf8.hpp"
#include "instances/busy.hpp"

namespace qt {

std::filesystem::path instance_dir(const std::filesystem::path& data_dir, std::string_view id) {
  return data_dir / "instances" / std::string(id);
}

std::filesystem::path launcher_logs_dir(const std::filesystem::path& data_dir, std::string_view id) {
  return instance_dir(data_dir, id) / "launcher-logs";
}

std::string truncate_chars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    uint32_t cp;
    size_t len = utf8::decode(text, i, cp);
    i += len == 0 ? 1 : len;
  }
  return std::string(text.substr(0, i));
}

Result<std::string> instance_name(std::string_view name) {
  auto trimmed = utf8::trim(name);
  if (trimmed.empty()) return fail(AppError::install("Die Instanz braucht einen Namen."));
  return truncate_chars(trimmed, 64);
}

std::string new_instance_id() {
  auto id = random::uuid_v4();
  std::erase(id, '-');
  return id;
}

Result<Instance> create_new_instance(AppState& state, const NewInstance& input) {
  if (!input.loader_version && input.loader != Loader::Vanilla)
    return fail(AppError::install("Bitte wähle eine Loader-Version."));
  return create_instance(state, settings_from_new(input));
}

Result<Instance> create_instance(AppState& state, const InstanceSettings& s) {
  auto id = new_instance_id();
  auto name = TRY(instance_name(s.name));
  auto game_dir = instance_game_dir(state.data_dir, id);
  for (const char* sub : {"mods", "resourcepacks", "shaderpacks", "saves", "config"})
    TRY(files::create_dirs(game_dir / sub));
  TRY(files::create_dirs(launcher_logs_dir(state.data_dir, id)));
  auto stored = s;
  stored.name = std::move(name);
  {
    auto db = state.db.lock();
    TRY(insert_instance(*db, id, stored, unix_now()));
  }
  return load_instance(state, id);
}

Status delete_instance(AppState& state, std::string_view id) {
  TRY(ensure_not_busy(state, id));
  if (paths::is_portable_name(id)) {
    auto dir = instance_dir(state.data_dir, id);
    std::error_code ec;
    auto st = std::filesystem::symlink_status(dir, ec);
    if (!ec && std::filesystem::exists(st)) {
      std::filesystem::remove_all(dir, ec);
      if (ec) return fail(io_error(ec));
    }
  }
  auto db = state.db.lock();
  return delete_instance_row(*db, id);
}

}  // namespace qt
