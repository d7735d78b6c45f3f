#pragma once
// The game and JVM argument lists of a version document (member `arguments`).
// Each entry is a plain string or a conditional entry: rules plus one string
// or a list of strings. Strings are kept exactly as read; placeholders such
// as ${natives_directory} are the launch's business. Every value remembers
// its form (a single string stays single, a list of one stays a list).

#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "meta/library.hpp"

namespace qt::meta {

struct ArgValue {
  std::variant<std::string, std::vector<std::string>> value;  // Single, List

  bool is_single() const { return value.index() == 0; }
  const std::string& single() const { return std::get<0>(value); }
  const std::vector<std::string>& list() const { return std::get<1>(value); }
  bool operator==(const ArgValue&) const = default;
};

struct ConditionalArgument {
  std::vector<Rule> rules;
  ArgValue value;
  bool operator==(const ConditionalArgument&) const = default;
};

struct Argument {
  std::variant<std::string, ConditionalArgument> value;  // Plain, Conditional

  bool is_plain() const { return value.index() == 0; }
  const std::string& plain() const { return std::get<0>(value); }
  const ConditionalArgument& conditional() const { return std::get<1>(value); }
  bool operator==(const Argument&) const = default;
  core::json::ordered serialize() const;
};

struct Arguments {
  std::vector<Argument> game;
  std::vector<Argument> jvm;

  bool operator==(const Arguments&) const = default;
  static const core::json::Record<Arguments>& json_record();
  // Both keys always, "game" first.
  core::json::ordered serialize() const;
};

}  // namespace qt::meta

namespace qt::core::json {
// A list entry: a string, else a conditional object; anything else fails with
// "data did not match any variant of untagged enum Argument".
template <>
struct Read<meta::Argument> {
  static Expected<meta::Argument> read(const Node& n);
};
template <>
struct Read<meta::ArgValue> {
  static Expected<meta::ArgValue> read(const Node& n);
};
}  // namespace qt::core::json
