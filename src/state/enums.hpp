/*
 * Ties each enumeration to a table of texts, which serves parsing, printing and JSON output alike.
 * The EnumNames specialisations have to be seen before name_of is instantiated for their type,
 * which is why the to_json overloads come last.
 */
#pragma once
// The enumerations that cross every boundary by their lower-case names.

#include <array>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"

namespace qt::state {

// The position links a value to its text: Quilt is 2, and names[2] is "quilt". Insert or reorder
// values here and in the names array together.
enum class Loader { Vanilla, Fabric, Quilt, Forge, NeoForge };
enum class ContentType { Modpack, Mod, Shader, ResourcePack, DataPack, Plugin };
enum class Platform { Modrinth, CurseForge, Hangar };

// Unknown texts fail with "Unbekannter Mod-Loader: {}".
core::Result<Loader> parse_loader(std::string_view text);

template <class E>
std::string_view name_of(E e) {
  return core::json::enum_name(e);
}

}  // namespace qt::state

namespace qt::core::json {
template <>
struct EnumNames<state::Loader> {
  static constexpr std::array<std::string_view, 5> names{"vanilla", "fabric", "quilt", "forge", "neoforge"};
};
template <>
struct EnumNames<state::ContentType> {
  static constexpr std::array<std::string_view, 6> names{"modpack", "mod", "shader", "resourcepack", "datapack", "plugin"};
};
template <>
struct EnumNames<state::Platform> {
  static constexpr std::array<std::string_view, 3> names{"modrinth", "curseforge", "hangar"};
};
}  // namespace qt::core::json

// Written as their names wherever they are sent as JSON.
namespace qt::state {
// By default nlohmann writes an enum as its integer, so Fabric would become 1 instead of "fabric".
// Both json and ordered_json need an overload because they are distinct types.
inline void to_json(nlohmann::json& j, Loader v) { j = std::string(name_of(v)); }
inline void to_json(nlohmann::ordered_json& j, Loader v) { j = std::string(name_of(v)); }
inline void to_json(nlohmann::json& j, ContentType v) { j = std::string(name_of(v)); }
inline void to_json(nlohmann::ordered_json& j, ContentType v) { j = std::string(name_of(v)); }
inline void to_json(nlohmann::json& j, Platform v) { j = std::string(name_of(v)); }
inline void to_json(nlohmann::ordered_json& j, Platform v) { j = std::string(name_of(v)); }
}  // namespace qt::state
