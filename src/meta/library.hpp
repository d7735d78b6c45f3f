#pragma once
// The library entries of a version document and the rules that guard them
// (also used by conditional launch arguments). Records only: which rules
// apply here and which files a list stands for is rules.hpp's job.
//
// Reading follows the JSON layer's record rules (unknown keys dropped, a key
// twice fails, the array form in declaration order). The three maps hold
// their entries by key; a key given twice keeps the later value.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace qt::meta {

// One downloadable file of a library. `url` is empty when the document gives none.
struct Artifact {
  std::optional<std::string> path;  // relative to the library store
  std::string url;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;

  bool operator==(const Artifact&) const = default;
  static const core::json::Record<Artifact>& json_record();
  core::json::ordered serialize() const;
};

struct LibraryDownloads {
  std::optional<Artifact> artifact;                           // the library's own jar
  std::optional<std::map<std::string, Artifact>> classifiers;  // natives jars by classifier

  bool operator==(const LibraryDownloads&) const = default;
  static const core::json::Record<LibraryDownloads>& json_record();
  core::json::ordered serialize() const;
};

enum class RuleAction { Allow, Disallow };

struct OsRule {
  std::optional<std::string> name;
  std::optional<std::string> arch;

  bool operator==(const OsRule&) const = default;
  static const core::json::Record<OsRule>& json_record();
};

struct Rule {
  RuleAction action = RuleAction::Allow;
  std::optional<OsRule> os;
  std::optional<std::map<std::string, bool>> features;

  bool operator==(const Rule&) const = default;
  static const core::json::Record<Rule>& json_record();
  core::json::ordered serialize() const;

  // The member `rules` of a library: null gives none, else an array of rules.
  static core::json::Expected<std::optional<std::vector<Rule>>> deserialize_vec_str(std::string_view text);
  static core::json::Expected<std::optional<std::vector<Rule>>> deserialize_vec_slice(std::span<const uint8_t> bytes);
  static core::json::Expected<std::optional<std::vector<Rule>>> deserialize_vec_value(const nlohmann::json& value);
  static core::json::ordered serialize_list(const std::vector<Rule>& rules);
};

struct Library {
  std::string name;  // Maven coordinate; not checked when read
  std::optional<LibraryDownloads> downloads;
  std::optional<std::string> url;  // base of the repository that serves it
  std::optional<std::vector<Rule>> rules;  // absent and empty are different values
  std::optional<std::map<std::string, std::string>> natives;  // OS name -> classifier
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;

  bool operator==(const Library&) const = default;
  static const core::json::Record<Library>& json_record();
  core::json::ordered serialize() const;

  // A library list: one JSON value that must be an array (null included fails).
  static core::json::Expected<std::vector<Library>> deserialize_vec_str(std::string_view text);
  static core::json::Expected<std::vector<Library>> deserialize_vec_slice(std::span<const uint8_t> bytes);
  static core::json::Expected<std::vector<Library>> deserialize_vec_value(const nlohmann::json& value);
};

inline std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace qt::meta

namespace qt::core::json {
template <>
struct EnumNames<meta::RuleAction> {
  static constexpr std::array<std::string_view, 2> names{"allow", "disallow"};
};
}  // namespace qt::core::json
