#include "core/json.hpp"

#include "core/utf8.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

namespace qt::core::json {

std::string Error::display() const {
  if (line == 0) return msg;
  return fmt::format("{} at line {} column {}", msg, line, col);
}

const Node* Node::find(std::string_view key) const {
  const Node* hit = nullptr;
  for (const auto& m : members)
    if (m.key == key) hit = &m.value;
  return hit;
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  Expected<Node> document() {
    skip_ws();
    if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
    auto v = value(0);
    if (!v) return v;
    skip_ws();
    if (pos_ < t_.size()) return std::unexpected(err_at(pos_, "trailing characters"));
    return v;
  }

 private:
  std::string_view t_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;

  // Position of the byte at index i (1-based column), assuming it lies on the current line.
  void pos_of(size_t i, uint32_t& line, uint32_t& col) const {
    line = line_;
    col = static_cast<uint32_t>(i - line_start_ + 1);
  }
  Error err_at(size_t i, std::string msg) const {
    Error e{std::move(msg)};
    pos_of(i, e.line, e.col);
    return e;
  }
  // At the end of what was consumed so far.
  Error err_here(std::string msg) const {
    Error e{std::move(msg), line_, static_cast<uint32_t>(pos_ - line_start_)};
    return e;
  }

  void advance() {
    if (t_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }
  void skip_ws() {
    while (pos_ < t_.size()) {
      char c = t_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        advance();
      else
        break;
    }
  }
  void mark_start(Node& n) { pos_of(pos_, n.line, n.col); }
  void mark_end(Node& n, size_t last) { pos_of(last, n.end_line, n.end_col); }

  Expected<Node> value(size_t depth) {
    if (depth >= kMaxDepth) return std::unexpected(err_at(pos_, std::string(kTooDeep)));
    Node n;
    n.origin = Origin::Text;
    mark_start(n);
    char c = t_[pos_];
    switch (c) {
      case 'n': return literal("null", std::move(n), Node::Kind::Null, false);
      case 't': return literal("true", std::move(n), Node::Kind::Bool, true);
      case 'f': return literal("false", std::move(n), Node::Kind::Bool, false);
      case '"': {
        auto s = string();
        if (!s) return std::unexpected(std::move(s).error());
        n.kind = Node::Kind::String;
        n.s = std::move(*s);
        mark_end(n, pos_ - 1);
        return n;
      }
      case '[': return array(std::move(n), depth);
      case '{': return object(std::move(n), depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(std::move(n));
        return std::unexpected(err_at(pos_, "expected value"));
    }
  }

  Expected<Node> literal(std::string_view word, Node n, Node::Kind kind, bool b) {
    for (size_t k = 0; k < word.size(); ++k) {
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
      if (t_[pos_] != word[k]) return std::unexpected(err_at(pos_, k == 0 ? "expected value" : "expected ident"));
      advance();
    }
    n.kind = kind;
    n.b = b;
    mark_end(n, pos_ - 1);
    return n;
  }

  Expected<Node> number(Node n) {
    size_t start = pos_;
    bool neg = false;
    if (t_[pos_] == '-') {
      neg = true;
      advance();
    }
    if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
    if (!(t_[pos_] >= '0' && t_[pos_] <= '9')) return std::unexpected(err_at(pos_, "invalid number"));
    if (t_[pos_] == '0') {
      advance();
      if (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') return std::unexpected(err_at(pos_, "invalid number"));
    } else {
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') advance();
    }
    bool is_float = false;
    if (pos_ < t_.size() && t_[pos_] == '.') {
      is_float = true;
      advance();
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
      if (!(t_[pos_] >= '0' && t_[pos_] <= '9')) return std::unexpected(err_at(pos_, "invalid number"));
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') advance();
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      is_float = true;
      advance();
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) advance();
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
      if (!(t_[pos_] >= '0' && t_[pos_] <= '9')) return std::unexpected(err_at(pos_, "invalid number"));
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') advance();
    }
    std::string_view tok = t_.substr(start, pos_ - start);
    mark_end(n, pos_ - 1);
    if (!is_float) {
      if (neg) {
        int64_t v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) {
          n.kind = v < 0 ? Node::Kind::Int : Node::Kind::UInt;  // "-0" is zero
          if (v < 0) n.i = v; else n.u = 0;
          return n;
        }
      } else {
        uint64_t v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) {
          n.kind = Node::Kind::UInt;
          n.u = v;
          return n;
        }
      }
    }
    std::string copy(tok);
    errno = 0;
    double d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return std::unexpected(err_at(pos_ - 1, "number out of range"));
    n.kind = Node::Kind::Float;
    n.f = d;
    return n;
  }

  Expected<uint32_t> hex4() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a string"));
      char c = t_[pos_];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return std::unexpected(err_at(pos_, "invalid escape"));
      v = v * 16 + static_cast<uint32_t>(d);
      advance();
    }
    return v;
  }

  // Expects pos_ at the opening quote; leaves it after the closing quote.
  Expected<std::string> string() {
    advance();
    std::string out;
    while (true) {
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a string"));
      unsigned char c = static_cast<unsigned char>(t_[pos_]);
      if (c == '"') {
        advance();
        return out;
      }
      if (c == '\\') {
        advance();
        if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a string"));
        char e = t_[pos_];
        advance();
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            auto hi = hex4();
            if (!hi) return std::unexpected(hi.error());
            uint32_t cp = *hi;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(err_here("lone leading surrogate in hex escape"));
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (pos_ + 1 >= t_.size() || t_[pos_] != '\\' || t_[pos_ + 1] != 'u')
                return std::unexpected(err_here("unexpected end of hex escape"));
              advance();
              advance();
              auto lo = hex4();
              if (!lo) return std::unexpected(lo.error());
              if (*lo < 0xDC00 || *lo > 0xDFFF) return std::unexpected(err_here("lone leading surrogate in hex escape"));
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            }
            utf8::append(out, cp);
            break;
          }
          default: return std::unexpected(err_at(pos_ - 1, "invalid escape"));
        }
        continue;
      }
      if (c < 0x20) return std::unexpected(err_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string"));
      if (c < 0x80) {
        // A run of plain characters (no quote, backslash, control character
        // or line break) is copied at once.
        size_t end = pos_ + 1;
        while (end < t_.size()) {
          auto d = static_cast<unsigned char>(t_[end]);
          if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
          ++end;
        }
        out.append(t_.substr(pos_, end - pos_));
        pos_ = end;
        continue;
      }
      uint32_t cp;
      size_t len = utf8::decode(t_, pos_, cp);
      if (len == 0) return std::unexpected(err_at(pos_, "invalid unicode code point"));
      out.append(t_.substr(pos_, len));
      pos_ += len;
    }
  }

  Expected<Node> array(Node n, size_t depth) {
    n.kind = Node::Kind::Array;
    advance();  // [
    skip_ws();
    if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a list"));
    if (t_[pos_] == ']') {
      mark_end(n, pos_);
      advance();
      return n;
    }
    while (true) {
      auto v = value(depth + 1);
      if (!v) return v;
      n.items.push_back(std::move(*v));
      skip_ws();
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a list"));
      if (t_[pos_] == ',') {
        advance();
        skip_ws();
        if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
        if (t_[pos_] == ']') return std::unexpected(err_at(pos_, "trailing comma"));
        continue;
      }
      if (t_[pos_] == ']') {
        mark_end(n, pos_);
        advance();
        return n;
      }
      return std::unexpected(err_at(pos_, "expected `,` or `]`"));
    }
  }

  Expected<Node> object(Node n, size_t depth) {
    n.kind = Node::Kind::Object;
    advance();  // {
    skip_ws();
    if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing an object"));
    if (t_[pos_] == '}') {
      mark_end(n, pos_);
      advance();
      return n;
    }
    while (true) {
      if (t_[pos_] != '"') return std::unexpected(err_at(pos_, "key must be a string"));
      auto key = string();
      if (!key) return std::unexpected(key.error());
      Member m;
      m.key = std::move(*key);
      pos_of(pos_ - 1, m.line, m.col);
      skip_ws();
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing an object"));
      if (t_[pos_] != ':') return std::unexpected(err_at(pos_, "expected `:`"));
      advance();
      skip_ws();
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
      auto v = value(depth + 1);
      if (!v) return v;
      m.value = std::move(*v);
      n.members.push_back(std::move(m));
      skip_ws();
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing an object"));
      if (t_[pos_] == ',') {
        advance();
        skip_ws();
        if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
        if (t_[pos_] == '}') return std::unexpected(err_at(pos_, "trailing comma"));
        continue;
      }
      if (t_[pos_] == '}') {
        mark_end(n, pos_);
        advance();
        return n;
      }
      return std::unexpected(err_at(pos_, "expected `,` or `}`"));
    }
  }
};

std::string float_text(double d) {
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return fmt::format("{:.1f}", d);
  return fmt::format("{}", d);
}

}  // namespace

Expected<Node> parse(std::string_view text) { return Parser(text).document(); }

Node from_value(const nlohmann::json& v) {
  Node n;
  n.origin = Origin::Value;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: n.kind = Node::Kind::Null; break;
    case nlohmann::json::value_t::boolean:
      n.kind = Node::Kind::Bool;
      n.b = v.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      n.kind = Node::Kind::UInt;
      n.u = v.get<uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      int64_t i = v.get<int64_t>();
      if (i >= 0) {
        n.kind = Node::Kind::UInt;
        n.u = static_cast<uint64_t>(i);
      } else {
        n.kind = Node::Kind::Int;
        n.i = i;
      }
      break;
    }
    case nlohmann::json::value_t::number_float:
      n.kind = Node::Kind::Float;
      n.f = v.get<double>();
      break;
    case nlohmann::json::value_t::string:
      n.kind = Node::Kind::String;
      n.s = v.get<std::string>();
      break;
    case nlohmann::json::value_t::binary: n.kind = Node::Kind::Null; break;
    case nlohmann::json::value_t::array:
      n.kind = Node::Kind::Array;
      for (const auto& item : v) n.items.push_back(from_value(item));
      break;
    case nlohmann::json::value_t::object:
      n.kind = Node::Kind::Object;
      // nlohmann::json keeps object keys sorted: byte order, as required.
      for (auto it = v.begin(); it != v.end(); ++it) n.members.push_back(Member{it.key(), from_value(it.value())});
      break;
  }
  return n;
}

nlohmann::json to_value(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return nullptr;
    case Node::Kind::Bool: return n.b;
    case Node::Kind::Int: return n.i;
    case Node::Kind::UInt: return n.u;
    case Node::Kind::Float: return n.f;
    case Node::Kind::String: return n.s;
    case Node::Kind::Array: {
      auto a = nlohmann::json::array();
      for (const auto& i : n.items) a.push_back(to_value(i));
      return a;
    }
    case Node::Kind::Object: {
      auto o = nlohmann::json::object();
      for (const auto& m : n.members) o[m.key] = to_value(m.value);
      return o;
    }
  }
  return nullptr;
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return n.b ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Int: return fmt::format("integer `{}`", n.i);
    case Node::Kind::UInt: return fmt::format("integer `{}`", n.u);
    case Node::Kind::Float: return fmt::format("floating point `{}`", float_text(n.f));
    case Node::Kind::String: return fmt::format("string \"{}\"", n.s);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
}

Error at_end(const Node& n, std::string msg) { return Error{std::move(msg), n.end_line, n.end_col}; }
Error at_start(const Node& n, std::string msg) { return Error{std::move(msg), n.line, n.col}; }

namespace {
// Scalars report where their token ends, containers where they start.
Error at_value(const Node& n, std::string msg) {
  if (n.is_array() || n.is_object()) return at_start(n, std::move(msg));
  return at_end(n, std::move(msg));
}
}  // namespace

Error invalid_type(const Node& n, std::string_view expected) {
  return at_value(n, fmt::format("invalid type: {}, expected {}", describe(n), expected));
}
Error invalid_value(const Node& n, std::string_view expected) {
  return at_value(n, fmt::format("invalid value: {}, expected {}", describe(n), expected));
}

std::string expected_names(const std::vector<std::string_view>& names) {
  if (names.empty()) return "no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

Error unknown_variant(const Node& n, const std::vector<std::string_view>& names) {
  return at_end(n, fmt::format("unknown variant `{}`, expected {}", n.s, expected_names(names)));
}

Expected<size_t> read_variant(const Node& n, const std::vector<std::string_view>& names) {
  auto lookup = [&](const Node& at, const std::string& s) -> Expected<size_t> {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == s) return i;
    Node tmp = at;
    tmp.s = s;
    return std::unexpected(unknown_variant(tmp, names));
  };
  if (n.is_string()) return lookup(n, n.s);
  if (n.is_object() && n.members.size() == 1) {
    const auto& m = n.members[0];
    Node key_node;
    key_node.end_line = m.line;
    key_node.end_col = m.col;
    auto idx = lookup(key_node, m.key);
    if (!idx) return idx;
    if (!m.value.is_null()) return std::unexpected(invalid_type(m.value, "unit"));
    return idx;
  }
  if (n.origin == Origin::Text) return std::unexpected(at_start(n, "expected value"));
  if (n.is_object()) return std::unexpected(invalid_value(n, "map with a single key"));
  return std::unexpected(invalid_type(n, "string or map"));
}

Expected<std::string> Read<std::string>::read(const Node& n) {
  if (!n.is_string()) return std::unexpected(invalid_type(n, "a string"));
  return n.s;
}

Expected<bool> Read<bool>::read(const Node& n) {
  if (n.kind != Node::Kind::Bool) return std::unexpected(invalid_type(n, "a boolean"));
  return n.b;
}

namespace {
template <class U>
Expected<U> read_unsigned(const Node& n, std::string_view name) {
  if (n.kind == Node::Kind::UInt) {
    if (n.u > std::numeric_limits<U>::max()) return std::unexpected(invalid_value(n, name));
    return static_cast<U>(n.u);
  }
  if (n.kind == Node::Kind::Int) return std::unexpected(invalid_value(n, name));
  return std::unexpected(invalid_type(n, name));
}
template <class S>
Expected<S> read_signed(const Node& n, std::string_view name) {
  if (n.kind == Node::Kind::UInt) {
    if (n.u > static_cast<uint64_t>(std::numeric_limits<S>::max())) return std::unexpected(invalid_value(n, name));
    return static_cast<S>(n.u);
  }
  if (n.kind == Node::Kind::Int) {
    if (n.i < std::numeric_limits<S>::min()) return std::unexpected(invalid_value(n, name));
    return static_cast<S>(n.i);
  }
  return std::unexpected(invalid_type(n, name));
}
}  // namespace

Expected<uint64_t> Read<uint64_t>::read(const Node& n) { return read_unsigned<uint64_t>(n, "u64"); }
Expected<uint32_t> Read<uint32_t>::read(const Node& n) { return read_unsigned<uint32_t>(n, "u32"); }
Expected<uint8_t> Read<uint8_t>::read(const Node& n) { return read_unsigned<uint8_t>(n, "u8"); }
Expected<int64_t> Read<int64_t>::read(const Node& n) { return read_signed<int64_t>(n, "i64"); }
Expected<int32_t> Read<int32_t>::read(const Node& n) { return read_signed<int32_t>(n, "i32"); }
Expected<double> Read<double>::read(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Float: return n.f;
    case Node::Kind::UInt: return static_cast<double>(n.u);
    case Node::Kind::Int: return static_cast<double>(n.i);
    default: return std::unexpected(invalid_type(n, "f64"));
  }
}

Result<nlohmann::json> parse_value(std::string_view text) {
  auto n = parse(text);
  if (!n) return fail(to_app_error(n.error()));
  return to_value(*n);
}

namespace {

// Builds a plain value from nlohmann's parsing events, up to a nesting limit.
// An array or object that would open deeper is put down as a discarded value;
// the events inside it are only counted until it closes.
class BoundedBuilder {
 public:
  using json = nlohmann::json;

  BoundedBuilder(json& root, size_t max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  bool number_integer(json::number_integer_t i) { return put(i); }
  bool number_unsigned(json::number_unsigned_t u) { return put(u); }
  bool number_float(json::number_float_t f, const json::string_t&) { return put(f); }
  bool string(json::string_t& s) { return put(std::move(s)); }
  bool binary(json::binary_t& b) { return put(json::binary(std::move(b))); }
  bool start_object(size_t) { return open(json::object()); }
  bool start_array(size_t) { return open(json::array()); }
  bool key(json::string_t& k) {
    if (skipped_ == 0) key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const json::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Stores a value where the parser stands; returns where it landed.
  json* place(json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    json& slot = parent[key_];  // a repeated key keeps its last value
    slot = std::move(v);
    return &slot;
  }
  bool put(json v) {
    if (skipped_ == 0) place(std::move(v));
    return true;
  }
  bool open(json container) {
    if (skipped_ == 0 && open_.size() < max_depth_) {
      // Only the innermost open container grows, so the pointers below it stay valid.
      open_.push_back(place(std::move(container)));
      return true;
    }
    if (skipped_++ == 0) place(json(json::value_t::discarded));
    return true;
  }
  bool close() {
    if (skipped_ > 0)
      --skipped_;
    else
      open_.pop_back();
    return true;
  }

  json& root_;
  size_t max_depth_;
  std::vector<json*> open_;
  size_t skipped_ = 0;  // containers open inside the one being read past
  std::string key_;
  std::string error_;
};

}  // namespace

Expected<nlohmann::json> parse_value_bounded(std::string_view text, size_t max_depth) {
  nlohmann::json root;
  BoundedBuilder builder(root, max_depth);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::unexpected(Error{builder.error()});
  return root;
}

bool nested_too_deep(const nlohmann::json& v, size_t max_depth) {
  // Each value with the number of arrays and objects around it.
  std::vector<std::pair<const nlohmann::json*, size_t>> todo{{&v, 0}};
  while (!todo.empty()) {
    auto [value, around] = todo.back();
    todo.pop_back();
    if (value->is_discarded()) return true;
    if (!value->is_structured()) continue;
    if (around + 1 > max_depth) return true;
    for (const auto& item : *value) todo.emplace_back(&item, around + 1);
  }
  return false;
}

std::string dump(const ordered& v) { return v.dump(-1, ' ', false, ordered::error_handler_t::replace); }
std::string dump(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
std::string dump_pretty(const ordered& v) { return v.dump(2, ' ', false, ordered::error_handler_t::replace); }

}  // namespace qt::core::json
