#pragma once
// The JSON reading layer. Every record the system reads from JSON goes
// through here, so the fault texts ("missing field `x`", "invalid type: ...,
// expected ...", " at line L column C") come out the same everywhere.
//
// A document is read from text (or bytes) by our own parser, which keeps key
// order, repeated keys and positions, or from an already parsed value, which
// has neither repeated keys nor positions and hands object keys over in byte
// order. Records are declared once as a list of fields; the layer does the rest.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace qt::core::json {

using ordered = nlohmann::ordered_json;

struct Error {
  std::string msg;
  uint32_t line = 0;  // 1-based; 0 when the fault has no position
  uint32_t col = 0;
  std::string display() const;
};

template <class T>
using Expected = std::expected<T, Error>;

enum class Origin : uint8_t { Text, Value };

struct Node;
struct Member;

// One JSON value. It is kept small (32 bytes) because a large document holds
// millions of them: numbers and strings of up to eight bytes sit in the node
// itself, longer strings and non-empty arrays and objects in one allocation
// of their own, made to measure.
struct Node {
  enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

  Node() = default;
  Node(const Node& o);
  Node(Node&& o) noexcept;
  Node& operator=(const Node& o);
  Node& operator=(Node&& o) noexcept;
  ~Node();

  // The longest string a node holds in itself.
  static constexpr size_t kShortText = 8;

  Kind kind() const { return kind_; }
  Origin origin = Origin::Value;
  uint32_t line = 0, col = 0;          // first character of the value
  uint32_t end_line = 0, end_col = 0;  // last character of the value

  bool is_null() const { return kind_ == Kind::Null; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_array() const { return kind_ == Kind::Array; }

  // The value as what its kind says; other kinds give false, zero or empty.
  bool boolean() const { return kind_ == Kind::Bool && b_; }
  int64_t int_value() const { return kind_ == Kind::Int ? v_.i : 0; }     // Int: negative integers
  uint64_t uint_value() const { return kind_ == Kind::UInt ? v_.u : 0; }  // UInt: non-negative integers
  double float_value() const { return kind_ == Kind::Float ? v_.f : 0; }
  std::string_view str() const;
  const std::vector<Node>& items() const;
  const std::vector<Member>& members() const;  // document order, repeated keys kept

  // Turn the node into a value of another kind (its position stays).
  void set_null();
  void set_bool(bool b);
  void set_int(int64_t i);
  void set_uint(uint64_t u);
  void set_float(double f);
  void set_string(std::string_view s);
  void set_array(std::vector<Node> items = {});
  void set_object(std::vector<Member> members = {});
  // The items or members of an array or object, to change (a node of
  // another kind becomes an empty array or object first).
  std::vector<Node>& items_to_change();
  std::vector<Member>& members_to_change();

  // The last member with this key, or nullptr.
  const Node* find(std::string_view key) const;

 private:
  struct Text;  // a string longer than what fits in the node

  void release();
  void copy_from(const Node& o);

  Kind kind_ = Kind::Null;
  bool b_ = false;
  uint8_t short_len_ = 0;  // String: length when the text is held in v_.chars
  union {
    int64_t i;
    uint64_t u;
    double f;
    char chars[kShortText];
    Text* text;
    std::vector<Node>* items;
    std::vector<Member>* members;
  } v_{.i = 0};
};

struct Member {
  std::string key;
  Node value;
  uint32_t line = 0, col = 0;  // last character of the key
};

// The nesting limit of the JSON we read: our parser stops there with kTooDeep,
// and bounded reading cuts off arrays and objects nested deeper.
inline constexpr size_t kMaxDepth = 128;
inline constexpr std::string_view kTooDeep = "recursion limit exceeded";

// What one parsed document may take in memory (its values, strings and
// lists); a larger one fails with kTooLarge where it passes that.
inline constexpr size_t kMaxParsedBytes = size_t{160} << 20;
inline constexpr std::string_view kTooLarge = "document too large";

// Parses exactly one JSON value with optional surrounding white space.
Expected<Node> parse(std::string_view text, size_t max_bytes = kMaxParsedBytes);
// Converts a parsed value (no positions; object keys in byte order).
Node from_value(const nlohmann::json& v);
// Converts back to a plain value; a repeated key keeps its last value.
nlohmann::json to_value(const Node& n);

// ---- fault builders -------------------------------------------------------
std::string describe(const Node& n);  // serde-style "unexpected" description
Error at_end(const Node& n, std::string msg);
Error at_start(const Node& n, std::string msg);
Error invalid_type(const Node& n, std::string_view expected);
Error invalid_value(const Node& n, std::string_view expected);
Error unknown_variant(const Node& n, const std::vector<std::string_view>& names);
std::string expected_names(const std::vector<std::string_view>& names);

// ---- readers of plain types -----------------------------------------------
template <class T, class = void>
struct Read;

template <class T>
Expected<T> read(const Node& n) {
  return Read<T>::read(n);
}

template <>
struct Read<std::string> {
  static Expected<std::string> read(const Node& n);
};
template <>
struct Read<bool> {
  static Expected<bool> read(const Node& n);
};
template <>
struct Read<uint64_t> {
  static Expected<uint64_t> read(const Node& n);
};
template <>
struct Read<uint32_t> {
  static Expected<uint32_t> read(const Node& n);
};
template <>
struct Read<uint8_t> {
  static Expected<uint8_t> read(const Node& n);
};
template <>
struct Read<int64_t> {
  static Expected<int64_t> read(const Node& n);
};
template <>
struct Read<int32_t> {
  static Expected<int32_t> read(const Node& n);
};
template <>
struct Read<double> {
  static Expected<double> read(const Node& n);
};
template <>
struct Read<nlohmann::json> {
  static Expected<nlohmann::json> read(const Node& n) { return to_value(n); }
};

template <class T>
struct Read<std::optional<T>> {
  static Expected<std::optional<T>> read(const Node& n) {
    if (n.is_null()) return std::optional<T>{};
    auto v = Read<T>::read(n);
    if (!v) return std::unexpected(std::move(v).error());
    return std::optional<T>(std::move(*v));
  }
};

template <class T>
struct Read<std::vector<T>> {
  static Expected<std::vector<T>> read(const Node& n) {
    if (!n.is_array()) return std::unexpected(invalid_type(n, "a sequence"));
    std::vector<T> out;
    out.reserve(n.items().size());
    for (const auto& item : n.items()) {
      auto v = Read<T>::read(item);
      if (!v) return std::unexpected(std::move(v).error());
      out.push_back(std::move(*v));
    }
    return out;
  }
};

template <class T>
struct Read<std::map<std::string, T>> {
  static Expected<std::map<std::string, T>> read(const Node& n) {
    if (!n.is_object()) return std::unexpected(invalid_type(n, "a map"));
    std::map<std::string, T> out;
    for (const auto& m : n.members()) {
      auto v = Read<T>::read(m.value);
      if (!v) return std::unexpected(std::move(v).error());
      out.insert_or_assign(m.key, std::move(*v));
    }
    return out;
  }
};

// ---- enumerations by lower-case name ---------------------------------------
// Specialise EnumNames<E> with `static constexpr std::array names` in variant
// order; the variant's value is its index.
template <class E>
struct EnumNames;

template <class E, class = void>
struct has_enum_names : std::false_type {};
template <class E>
struct has_enum_names<E, std::void_t<decltype(EnumNames<E>::names)>> : std::true_type {};

template <class E>
std::string_view enum_name(E e) {
  return EnumNames<E>::names[static_cast<size_t>(e)];
}
template <class E>
std::optional<E> enum_from_name(std::string_view s) {
  const auto& names = EnumNames<E>::names;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == s) return static_cast<E>(i);
  return std::nullopt;
}

// Reads a variant name given as a string, or as a one-member object naming the
// variant with the value null.
Expected<size_t> read_variant(const Node& n, const std::vector<std::string_view>& names);

template <class E>
struct Read<E, std::enable_if_t<has_enum_names<E>::value>> {
  static Expected<E> read(const Node& n) {
    const auto& arr = EnumNames<E>::names;
    std::vector<std::string_view> names(arr.begin(), arr.end());
    auto idx = read_variant(n, names);
    if (!idx) return std::unexpected(std::move(idx).error());
    return static_cast<E>(*idx);
  }
};

// ---- records ---------------------------------------------------------------
template <class T>
struct Field {
  std::string_view key;
  bool required = false;
  std::function<Expected<void>(const Node&, T&)> read;
  // Whether the array form must hold this member's position (no default there).
  bool required_in_array = false;
};

// A record: an object by keys, or an array of its members' values in order.
template <class T>
struct Record {
  std::string_view name;  // "VersionJson" -> "struct VersionJson"
  std::vector<Field<T>> fields;

  Expected<T> read(const Node& n, T init = T{}) const;
};

template <class T, class M>
Field<T> required(std::string_view key, M T::*member) {
  return {key, true,
          [member](const Node& n, T& out) -> Expected<void> {
            auto v = Read<M>::read(n);
            if (!v) return std::unexpected(std::move(v).error());
            out.*member = std::move(*v);
            return {};
          },
          true};
}

// An optional member: a missing key keeps the value the record starts with,
// in the object form and in the array form alike.
template <class T, class M>
Field<T> optional(std::string_view key, M T::*member) {
  auto f = required(key, member);
  f.required = false;
  f.required_in_array = false;
  return f;
}

// An optional member without a default in the array form: a missing key
// keeps the starting value, but an array that ends before its position fails
// with "invalid length" (its position may still hold null).
template <class T, class M>
Field<T> optional_positional(std::string_view key, M T::*member) {
  auto f = required(key, member);
  f.required = false;
  return f;
}

// A member with its own reader.
template <class T>
Field<T> custom(std::string_view key, bool is_required, std::function<Expected<void>(const Node&, T&)> fn) {
  return {key, is_required, std::move(fn), is_required};
}

template <class T, class = void>
struct has_record : std::false_type {};
template <class T>
struct has_record<T, std::void_t<decltype(T::json_record())>> : std::true_type {};

template <class T>
struct Read<T, std::enable_if_t<has_record<T>::value>> {
  static Expected<T> read(const Node& n) { return T::json_record().read(n); }
};

template <class T>
Expected<T> Record<T>::read(const Node& n, T init) const {
  T out = std::move(init);
  const std::string struct_name = "struct " + std::string(name);
  if (n.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& m : n.members()) {
      size_t idx = fields.size();
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].key == m.key) {
          idx = i;
          break;
        }
      if (idx == fields.size()) continue;  // unknown keys are skipped
      if (seen[idx]) {
        Error e{"duplicate field `" + m.key + "`", m.line, m.col};
        return std::unexpected(e);
      }
      seen[idx] = true;
      auto r = fields[idx].read(m.value, out);
      if (!r) return std::unexpected(std::move(r).error());
    }
    for (size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].required)
        return std::unexpected(at_end(n, "missing field `" + std::string(fields[i].key) + "`"));
    return out;
  }
  if (n.is_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= n.items().size()) {
        if (fields[i].required_in_array)
          return std::unexpected(at_end(n, "invalid length " + std::to_string(i) + ", expected " + struct_name +
                                               " with " + std::to_string(fields.size()) + " elements"));
        continue;
      }
      auto r = fields[i].read(n.items()[i], out);
      if (!r) return std::unexpected(std::move(r).error());
    }
    if (n.items().size() > fields.size()) {
      if (n.origin == Origin::Text) return std::unexpected(at_start(n.items()[fields.size()], "trailing characters"));
      return std::unexpected(
          Error{"invalid length " + std::to_string(n.items().size()) + ", expected fewer elements in array", 0, 0});
    }
    return out;
  }
  return std::unexpected(invalid_type(n, struct_name));
}

// ---- entry points ----------------------------------------------------------
template <class T>
Expected<T> read_text_as(std::string_view text) {
  auto n = parse(text);
  if (!n) return std::unexpected(std::move(n).error());
  return Read<T>::read(*n);
}
template <class T>
Expected<T> read_value_as(const nlohmann::json& v) {
  return Read<T>::read(from_value(v));
}

inline AppError to_app_error(const Error& e) { return AppError::json(e.display()); }

// Reads T from JSON text; faults become the Json error.
template <class T>
Result<T> from_text(std::string_view text) {
  auto r = read_text_as<T>(text);
  if (!r) return fail(to_app_error(r.error()));
  return std::move(*r);
}
template <class T>
Result<T> from_json_value(const nlohmann::json& v) {
  auto r = read_value_as<T>(v);
  if (!r) return fail(to_app_error(r.error()));
  return std::move(*r);
}

// Parses text into a plain value (with the same fault texts).
Result<nlohmann::json> parse_value(std::string_view text);

// Parses text from outside into a plain value with nlohmann's parser (its
// fault texts), which reads without recursion; every array or object nested
// deeper than `max_depth` is read past without being built and stands as a
// discarded value, so nothing that copies, compares or writes the value ever
// recurses deeper than that. Text that is no JSON at all fails, however deep.
Expected<nlohmann::json> parse_value_bounded(std::string_view text, size_t max_depth);

// Whether arrays and objects in `v` nest deeper than `max_depth` ([] is one
// level, a bare number none), or `v` holds a part that parse_value_bounded
// cut off. Looks no deeper than that, so a value of any depth may be asked.
bool nested_too_deep(const nlohmann::json& v, size_t max_depth = kMaxDepth);

// Compact text (no blanks between tokens); invalid UTF-8 replaced.
std::string dump(const ordered& v);
std::string dump(const nlohmann::json& v);
// Two-space indentation.
std::string dump_pretty(const ordered& v);

// An optional value for writing: the value, or null when there is none.
template <class T>
ordered or_null(const std::optional<T>& v) {
  return v ? ordered(*v) : ordered(nullptr);
}

}  // namespace qt::core::json
