/*
 * Turns config.json and the environment into the settings the program runs with. load_app_config
 * drives it: read_file_config supplies the raw file values, then env_or_config settles each one
 * separately, so one setting may come from the environment and its neighbour from the file. A file
 * that can't be read or parsed stops the load, even if the environment would have supplied the
 * values.
 */
#include "state/config.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "build_settings.hpp"
#include "core/files.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"

namespace qt::state {

const std::string_view kDefaultConfigText =
    "{\n  \"msClientId\": \"\",\n  \"curseforgeApiKey\": \"\",\n  \"apiUrl\": \"\"\n}\n";

const core::json::Record<FileConfig>& FileConfig::json_record() {
  static const core::json::Record<FileConfig> r{"FileConfig",
                                          {
                                              core::json::optional("msClientId", &FileConfig::ms_client_id),
                                              core::json::optional("curseforgeApiKey", &FileConfig::curseforge_api_key),
                                              core::json::optional("apiUrl", &FileConfig::api_url),
                                          }};
  return r;
}

core::Result<FileConfig> read_file_config(const std::filesystem::path& config_dir) {
  auto path = config_dir / "config.json";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    TRY(core::files::write_atomic(path, kDefaultConfigText));
    // The text just written holds only blank values, which env_or_config skips like absent ones,
    // so an empty record gives the same result as parsing it.
    return FileConfig{};
  }
  auto text = TRY(core::files::read(path));
  if (!core::utf8::valid(text)) return core::fail(core::AppError::io("stream did not contain valid UTF-8"));
  auto parsed = core::json::read_text_as<FileConfig>(text);
  if (!parsed) return core::fail(core::AppError::config(path.string() + " ist kein gültiges JSON: " + parsed.error().display()));
  return std::move(*parsed);
}

namespace {

// A value sent as a request header: a control character would break the
// header (a line break starts one of its own), so such a value counts as none.
bool usable_header_value(std::string_view value) { return !core::strings::has_control_character(value); }

}  // namespace

std::optional<std::string> env_or_config(const char* var, std::optional<std::string> file_value,
                                         std::optional<std::string> default_value, bool (*usable)(std::string_view)) {
  // Applied after trimming and to each source separately, so a blank or refused variable falls
  // through to the file: with the variable "  " and the file value " abc ", the result is "abc".
  auto counts = [&](std::string_view t) { return !t.empty() && (!usable || usable(t)); };
  if (const char* v = std::getenv(var); v && core::utf8::valid(v)) {
    auto t = core::utf8::trim(v);
    if (counts(t)) return std::string(t);
  }
  if (file_value) {
    auto t = core::utf8::trim(*file_value);
    if (counts(t)) return std::string(t);
  }
  // The default is only trimmed; neither the blank test nor `usable` is applied to it.
  if (default_value) return std::string(core::utf8::trim(*default_value));
  return std::nullopt;
}

bool ms_client_id_in_effect(const AppConfig& config) {
  if (!config.ms_client_id) return false;
  // "00000000-0000-0000-0000-000000000000" and its brace-wrapped form: all zeros.
  return config.ms_client_id->find_first_not_of("0-{}") != std::string::npos;
}

core::Result<AppConfig> load_app_config(const std::filesystem::path& config_dir) {
  auto file = TRY(read_file_config(config_dir));
  AppConfig c;
  c.config_path = config_dir / "config.json";
  c.ms_client_id = env_or_config("QUARRYTIDE_MS_CLIENT_ID", std::move(file.ms_client_id), std::string(build::kDefaultMsClientId));
  // A key with a control character in the variable still lets the file's key be used; with neither
  // usable, the key stays unset.
  c.curseforge_api_key = env_or_config("QUARRYTIDE_CURSEFORGE_API_KEY", std::move(file.curseforge_api_key), std::nullopt,
                                       usable_header_value);
  c.api_url = env_or_config("QUARRYTIDE_API_URL", std::move(file.api_url));
  // Removes every trailing slash, so "host//" becomes "host". The empty test must come first, as
  // back() on an empty string is undefined.
  if (c.api_url)
    while (!c.api_url->empty() && c.api_url->back() == '/') c.api_url->pop_back();
  return c;
}

}  // namespace qt::state
