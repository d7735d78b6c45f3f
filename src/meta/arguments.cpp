/*
 * Reads the game and JVM argument lists from JSON and writes them back in the same form. Reading
 * goes from the record of Arguments to Read<Argument>, which takes a string as a plain entry and
 * hands an object to the conditional record, whose value goes through Read<ArgValue>. Writing goes
 * down the same levels from Arguments::serialize, and the form held by each variant decides what
 * is written.
 */
#include "meta/arguments.hpp"

namespace qt::meta {

namespace {

// The object form of a conditional entry, read from the whole element.
const core::json::Record<ConditionalArgument>& conditional_record() {
  static const core::json::Record<ConditionalArgument> r{
      "ConditionalArgument",
      {core::json::required("rules", &ConditionalArgument::rules), core::json::required("value", &ConditionalArgument::value)}};
  return r;
}

}  // namespace

const core::json::Record<Arguments>& Arguments::json_record() {
  static const core::json::Record<Arguments> r{"Arguments",
                                         {core::json::optional("game", &Arguments::game), core::json::optional("jvm", &Arguments::jvm)}};
  return r;
}

// conditional() and list() use std::get, which throws on the other form, so each is reached only
// after its form has been checked.
core::json::ordered Argument::serialize() const {
  if (is_plain()) return plain();
  const auto& c = conditional();
  core::json::ordered o = core::json::ordered::object();
  o["rules"] = Rule::serialize_list(c.rules);
  if (c.value.is_single()) {
    o["value"] = c.value.single();
  } else {
    core::json::ordered a = core::json::ordered::array();
    for (const auto& s : c.value.list()) a.push_back(s);
    o["value"] = std::move(a);
  }
  return o;
}

core::json::ordered Arguments::serialize() const {
  core::json::ordered o = core::json::ordered::object();
  auto list = [](const std::vector<Argument>& args) {
    core::json::ordered a = core::json::ordered::array();
    for (const auto& x : args) a.push_back(x.serialize());
    return a;
  };
  o["game"] = list(game);
  o["jvm"] = list(jvm);
  return o;
}

}  // namespace qt::meta

namespace qt::core::json {

// ["a","b"] gives a list of two and [] an empty list, while ["a",1] stops at the number and fails
// as a whole instead of keeping "a".
Expected<meta::ArgValue> Read<meta::ArgValue>::read(const Node& n) {
  if (n.is_string()) return meta::ArgValue{std::string(n.str())};
  if (n.is_array()) {
    std::vector<std::string> out;
    out.reserve(n.items().size());
    bool all_strings = true;
    for (const auto& item : n.items()) {
      if (!item.is_string()) {
        all_strings = false;
        break;
      }
      out.emplace_back(item.str());
    }
    if (all_strings) return meta::ArgValue{std::move(out)};
  }
  return std::unexpected(at_end(n, "data did not match any variant of untagged enum ArgValue"));
}

Expected<meta::Argument> Read<meta::Argument>::read(const Node& n) {
  if (n.is_string()) return meta::Argument{std::string(n.str())};
  // The conditional form has no array form; what made it fail is not reported.
  if (n.is_object()) {
    auto c = meta::conditional_record().read(n);
    if (c) return meta::Argument{std::move(*c)};
  }
  return std::unexpected(at_end(n, "data did not match any variant of untagged enum Argument"));
}

}  // namespace qt::core::json
