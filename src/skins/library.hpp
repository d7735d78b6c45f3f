#pragma once
// The skin library: PNG images of skins with a display name and a model,
// stored once per content under data folder/skins/{sha1}.png, one row of the
// skins table per entry.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "state/app_state.hpp"

namespace qt::skins {

enum class SkinVariant { Classic, Slim };

std::string_view variant_name(SkinVariant v);
// A stored variant text: slim when it is "slim" in any case, else classic.
SkinVariant variant_from_stored(std::string_view text);
// A texture's model as the services write it: "slim" in any case is slim.
inline bool is_slim_variant(std::string_view text) { return variant_from_stored(text) == SkinVariant::Slim; }

// Largest image the library takes.
inline constexpr uint64_t kMaxSkinBytes = 1024 * 1024;

struct Skin {
  std::string id;
  std::string name;
  SkinVariant variant = SkinVariant::Classic;
  std::string sha1;
  int64_t created_at = 0;
  std::optional<int64_t> last_used_at;
  std::string data_url;
  std::filesystem::path image_path;  // never sent

  core::json::ordered serialize() const;
  std::string to_json_string() const { return serialize().dump(); }
};

// "data:image/png;base64,…" of the bytes.
std::string png_data_url(std::string_view bytes);

// data folder/skins/{sha1}.png
std::filesystem::path skin_file_path(const std::filesystem::path& data_dir, std::string_view sha1);

// Trimmed, cut to 48 characters, "Skin" when empty.
std::string sanitize_skin_name(std::string_view name);

// The checks of an image from its first bytes and its whole length: the PNG
// signature with an IHDR chunk first, at most kMaxSkinBytes, 64×64 or 64×32.
// When `head` is the whole file, its image data may inflate to no more than
// an image of its size, colour type, bit depth and interlacing needs ("Das
// ist keine PNG-Datei." otherwise).
core::Status check_skin_png(std::string_view head, uint64_t total_size);

// Adds an image, or answers the entry that already holds the same bytes
// (writing its file again when it has gone).
core::Result<Skin> import_skin_png(state::AppState& state, std::string_view name, SkinVariant variant,
                                   std::string_view bytes);
core::Result<std::optional<std::string>> find_skin_by_sha1(state::AppState& state, std::string_view sha1);
// The entry with its data URL; NotFound "Skin nicht gefunden." / "Die Skin-Datei fehlt.".
core::Result<Skin> load_skin(state::AppState& state, std::string_view id);

// The library, newest use first; entries whose image is gone are left out.
core::Result<std::vector<Skin>> list_skins(state::AppState& state);
// Reads a PNG file (only its head when it is too large) and imports it; a
// null name takes the file's stem.
core::Result<Skin> add_skin_file(state::AppState& state, const std::filesystem::path& path,
                                 const std::optional<std::string>& name, SkinVariant variant);
core::Result<Skin> update_skin(state::AppState& state, std::string_view id, std::string_view name, SkinVariant variant);
// Deletes the entry, also one whose image has gone; the image goes with the
// last entry naming it.
core::Status delete_skin(state::AppState& state, std::string_view id);
core::Status export_skin(state::AppState& state, std::string_view id, const std::filesystem::path& dest);

}  // namespace qt::skins

namespace qt::core::json {
template <>
struct EnumNames<skins::SkinVariant> {
  static constexpr std::array<std::string_view, 2> names{"classic", "slim"};
};
}  // namespace qt::core::json
