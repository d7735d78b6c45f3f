/*
 * Reads JSON text into a tree of Node values that remember line and column, converts between that
 * tree and nlohmann values, and words the errors for values of the wrong type or range. parse runs
 * a recursive-descent Parser that tracks position, nesting and an estimate of memory, and stops at
 * the first error. The read functions turn a Node into a C++ value or an Error placed by the
 * node's positions. Apart from the tree, BoundedBuilder fills an nlohmann value from parsing
 * events and marks what lies too deep as discarded, which nested_too_deep recognises.
 */
#include "core/json.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fmt/format.h>

namespace qt::core::json {

std::string Error::display() const {
  if (line == 0) return msg;
  return fmt::format("{} at line {} column {}", msg, line, col);
}

// Lists hold nodes by value, so growth here is paid for with each item of a document.
static_assert(sizeof(Node) == 32, "a parsed value stays small");

// A string too long for the node: its length, then its bytes.
struct Node::Text {
  // The bytes follow this field in the same block, so one allocation serves both. No terminating
  // zero is stored.
  size_t size;
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  char* data() { return reinterpret_cast<char*>(this + 1); }

  // The caller owns the block and must hand it to destroy: it is raw memory from operator new with
  // room for more than a Text.
  static Text* make(std::string_view s) {
    auto* t = new (::operator new(sizeof(Text) + s.size())) Text{s.size()};
    std::memcpy(t->data(), s.data(), s.size());
    return t;
  }
  static void destroy(Text* t) { ::operator delete(t); }
};

Node::Node(const Node& o)
    : origin(o.origin), line(o.line), col(o.col), end_line(o.end_line), end_col(o.end_col) {
  copy_from(o);
}

// Takes over the storage and leaves o null, so one of the two frees it; o keeps its positions.
// Being noexcept lets std::vector move nodes when it grows, where it would otherwise copy whole
// subtrees.
Node::Node(Node&& o) noexcept
    : origin(o.origin), line(o.line), col(o.col), end_line(o.end_line), end_col(o.end_col),
      kind_(o.kind_), b_(o.b_), short_len_(o.short_len_), v_(o.v_) {
  o.kind_ = Kind::Null;
  o.v_.i = 0;
}

Node& Node::operator=(const Node& o) {
  if (this != &o) {
    // The copy is made before anything is dropped: a failed allocation leaves this node as it was,
    // and o may lie inside this node's own tree.
    Node copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Node& Node::operator=(Node&& o) noexcept {
  if (this != &o) {
    // `o` may be one of this node's own items or members, which releasing
    // this node frees: its content is taken out first.
    Node taken(std::move(o));
    release();
    origin = taken.origin;
    line = taken.line;
    col = taken.col;
    end_line = taken.end_line;
    end_col = taken.end_col;
    kind_ = taken.kind_;
    b_ = taken.b_;
    short_len_ = taken.short_len_;
    v_ = taken.v_;
    // taken is destroyed at the end of this block and would free the storage just handed over.
    taken.kind_ = Kind::Null;
    taken.v_.i = 0;
  }
  return *this;
}

Node::~Node() { release(); }

// Frees what the node holds apart (a long string, a non-empty list) and
// leaves it null.
void Node::release() {
  switch (kind_) {
    case Kind::String:
      // A short string lives inside the node and has nothing to free. With short_len_ at 0 the
      // pointer decides: null is the empty string, anything else a long one.
      if (short_len_ == 0 && v_.text) Text::destroy(v_.text);
      break;
    // Deleting the list runs the destructors of its nodes, which come back here, so the recursion
    // goes as deep as the tree.
    case Kind::Array: delete v_.items; break;
    case Kind::Object: delete v_.members; break;
    default: break;
  }
  kind_ = Kind::Null;
  // The setters rely on these zeros: for an empty string or list they write nothing more, and the
  // accessors must then find no storage.
  short_len_ = 0;
  v_.i = 0;
}

// Expects a node that owns nothing, as what it held is overwritten and not freed. Copying v_
// borrows o's pointer for a moment; the switch replaces it with a deep copy.
void Node::copy_from(const Node& o) {
  kind_ = o.kind_;
  b_ = o.b_;
  short_len_ = o.short_len_;
  v_ = o.v_;
  switch (kind_) {
    case Kind::String:
      if (short_len_ == 0 && o.v_.text) v_.text = Text::make(o.str());
      break;
    case Kind::Array:
      if (o.v_.items) v_.items = new std::vector<Node>(*o.v_.items);
      break;
    case Kind::Object:
      if (o.v_.members) v_.members = new std::vector<Member>(*o.v_.members);
      break;
    default: break;
  }
}

// The view points into the node for a short string and into the Text block for a long one. It must
// not be used after a setter has run, and a short one not after the node has moved either. Other
// kinds give an empty view.
std::string_view Node::str() const {
  if (kind_ != Kind::String) return {};
  if (short_len_ > 0) return {v_.chars, short_len_};
  if (!v_.text) return {};
  return {v_.text->data(), v_.text->size};
}

const std::vector<Node>& Node::items() const {
  // Shared by all nodes without items, so a caller can loop over any kind of node without testing
  // it first.
  static const std::vector<Node> none;
  return kind_ == Kind::Array && v_.items ? *v_.items : none;
}

const std::vector<Member>& Node::members() const {
  static const std::vector<Member> none;
  return kind_ == Kind::Object && v_.members ? *v_.members : none;
}

// The setters change content and kind but leave origin and positions alone, so the parser can mark
// the start of a node before its value is known.
void Node::set_null() { release(); }
void Node::set_bool(bool b) {
  release();
  kind_ = Kind::Bool;
  b_ = b;
}
void Node::set_int(int64_t i) {
  release();
  kind_ = Kind::Int;
  v_.i = i;
}
void Node::set_uint(uint64_t u) {
  release();
  kind_ = Kind::UInt;
  v_.u = u;
}
void Node::set_float(double f) {
  release();
  kind_ = Kind::Float;
  v_.f = f;
}
void Node::set_string(std::string_view s) {
  // The text may be this node's own: it is copied before the old one goes.
  char chars[kShortText];
  Text* text = nullptr;
  // The length is kept in short_len_ and not among the characters, so a text of exactly kShortText
  // bytes still fits.
  if (s.size() <= sizeof(chars))
    std::copy(s.begin(), s.end(), chars);
  else
    text = Text::make(s);
  release();
  kind_ = Kind::String;
  if (text) {
    v_.text = text;
  } else if (!s.empty()) {
    std::memcpy(v_.chars, chars, s.size());
    short_len_ = static_cast<uint8_t>(s.size());
  }
}
// An empty array or object holds no allocation.
void Node::set_array(std::vector<Node> items) {
  // The list came by value and is already separate from this node, so releasing the old content
  // cannot harm it.
  release();
  kind_ = Kind::Array;
  if (!items.empty()) v_.items = new std::vector<Node>(std::move(items));
}
void Node::set_object(std::vector<Member> members) {
  release();
  kind_ = Kind::Object;
  if (!members.empty()) v_.members = new std::vector<Member>(std::move(members));
}
// A node of another kind loses its content and becomes an empty array. The reference stays good
// until the array is replaced or freed. If the caller adds nothing, an empty vector remains, which
// items() reports like a missing one.
std::vector<Node>& Node::items_to_change() {
  if (kind_ != Kind::Array) set_array();
  if (!v_.items) v_.items = new std::vector<Node>();
  return *v_.items;
}
std::vector<Member>& Node::members_to_change() {
  if (kind_ != Kind::Object) set_object();
  if (!v_.members) v_.members = new std::vector<Member>();
  return *v_.members;
}

const Node* Node::find(std::string_view key) const {
  // The loop runs on after a hit because a repeated key counts with its last value. A result
  // points into the member list and ends with it.
  const Node* hit = nullptr;
  for (const auto& m : members())
    if (m.key == key) hit = &m.value;
  return hit;
}

namespace {

// Makes one pass over a document without going back. pos_ is the next unread byte; a line break
// has to be passed with advance, or the columns after it would be wrong. A failing method returns
// at once and leaves pos_ where it stood, so a parser serves for a single document.
class Parser {
 public:
  Parser(std::string_view t, size_t max_bytes) : t_(t), max_bytes_(max_bytes) {}

  Expected<Node> document() {
    skip_ws();
    if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
    auto v = value(0);
    if (!v) return v;
    skip_ws();
    // Whitespace may follow the value, nothing else: "1 2" fails at column 3.
    if (pos_ < t_.size()) return std::unexpected(err_at(pos_, "trailing characters"));
    return v;
  }

 private:
  std::string_view t_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  size_t max_bytes_;
  size_t used_ = 0;  // bytes the values read so far hold

  // The shift turns bytes into whole MiB, rounded down.
  std::string too_large() const { return fmt::format("{}: over {} MiB when read", kTooLarge, max_bytes_ >> 20); }

  // What the allocator keeps beside each block it hands out.
  static constexpr size_t kBlockOverhead = 16;

  // Counts memory the document is about to take; false past the bound.
  bool take(size_t bytes) {
    bytes += kBlockOverhead;
    // Compared against what is left: used_ stays at or below max_bytes_, so the subtraction cannot
    // wrap.
    if (bytes > max_bytes_ - used_) return false;
    used_ += bytes;
    return true;
  }
  // Needs the same size that was given to take, since the overhead is put on again here.
  void give_back(size_t bytes) { used_ -= bytes + kBlockOverhead; }
  // Appends to a list, counting its growth (old and new storage both, as
  // both are held while it moves).
  template <class T>
  bool append(std::vector<T>& list, T&& v) {
    if (list.size() == list.capacity()) {
      size_t old_cap = list.capacity();
      size_t new_cap = std::max<size_t>(2, old_cap * 2);
      // Asked before the allocation, so a refused document does not get the memory first. For
      // nodes of 32 bytes, growing from 2 to 4 takes 144 bytes while the older 80 are still
      // counted; those are given back afterwards.
      if (!take(new_cap * sizeof(T))) return false;
      list.reserve(new_cap);
      if (old_cap > 0) give_back(old_cap * sizeof(T));
    }
    list.push_back(std::move(v));
    return true;
  }
  // A finished list is moved to storage of its own size, so a document of
  // many short lists keeps no room for items that never came.
  template <class T>
  bool fit(std::vector<T>& list) {
    if (list.capacity() == list.size()) return true;
    // Three nodes in room for four: 112 bytes are taken, then the 144 of the larger storage are
    // returned.
    if (!take(list.size() * sizeof(T))) return false;
    size_t old_cap = list.capacity();
    list = std::vector<T>(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    give_back(old_cap * sizeof(T));
    return true;
  }
  // A string's own storage, beyond what its node or member holds.
  bool take_text(size_t size, size_t held_inline) { return size <= held_inline || take(size + sizeof(size_t)); }
  // A member's key is a std::string, which holds this many bytes in itself.
  static constexpr size_t kKeyHeldInline = 15;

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
    // There is no + 1 as in pos_of, because pos_ is already one past the last byte consumed. For
    // "[1" the error stands at column 2, and directly after a line break at column 0.
    Error e{std::move(msg), line_, static_cast<uint32_t>(pos_ - line_start_)};
    return e;
  }

  // Needs an unread byte at pos_. The break itself still belongs to the line it ends.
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

  // Needs an unread byte at pos_; document, array and object test for the end of the text before
  // they call. depth is the number of containers around the value.
  Expected<Node> value(size_t depth) {
    // Bounds the recursion through array and object, and with it the call stack. Scalars are
    // tested too: a number inside kMaxDepth arrays is refused, while the innermost array may be
    // empty.
    if (depth >= kMaxDepth) return std::unexpected(err_at(pos_, std::string(kTooDeep)));
    Node n;
    n.origin = Origin::Text;
    mark_start(n);
    char c = t_[pos_];
    switch (c) {
      case 'n': return literal("null", std::move(n), std::nullopt);
      case 't': return literal("true", std::move(n), true);
      case 'f': return literal("false", std::move(n), false);
      case '"': {
        size_t start = pos_;
        auto s = string();
        if (!s) return std::unexpected(std::move(s).error());
        // Charged after decoding, as escapes make the stored size differ from the size in the
        // text. A string that fits into the node costs nothing extra.
        if (!take_text(s->size(), Node::kShortText)) return std::unexpected(err_at(start, too_large()));
        n.set_string(*s);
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

  // An absent b means null. "nux" fails with "expected ident" at column 3, and "nul" with the
  // end-of-text error. Letters after a complete word are left for the caller to refuse.
  Expected<Node> literal(std::string_view word, Node n, std::optional<bool> b) {
    for (size_t k = 0; k < word.size(); ++k) {
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
      if (t_[pos_] != word[k]) return std::unexpected(err_at(pos_, k == 0 ? "expected value" : "expected ident"));
      advance();
    }
    if (b)
      n.set_bool(*b);
    else
      n.set_null();
    mark_end(n, pos_ - 1);
    return n;
  }

  // Checks the token against the JSON grammar first and converts it afterwards, because strtod
  // alone would accept forms that JSON forbids, such as hexadecimal numbers.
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
      // JSON allows no leading zeros: "01" is refused at its second digit, "0.1" goes on below.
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
      // The spelling decides, not the value: "1.0" and "1e2" become Float although they are whole
      // numbers.
      is_float = true;
      advance();
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) advance();
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
      if (!(t_[pos_] >= '0' && t_[pos_] <= '9')) return std::unexpected(err_at(pos_, "invalid number"));
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') advance();
    }
    std::string_view tok = t_.substr(start, pos_ - start);
    mark_end(n, pos_ - 1);
    // Whole numbers keep full precision, non-negative ones as UInt and negative ones as Int. One
    // that fits neither falls through to the float conversion: 18446744073709551616, one past the
    // largest uint64_t, becomes a Float.
    if (!is_float) {
      if (neg) {
        int64_t v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) {
          if (v < 0)
            n.set_int(v);
          else
            n.set_uint(0);  // "-0" is zero
          return n;
        }
      } else {
        uint64_t v = 0;
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) {
          n.set_uint(v);
          return n;
        }
      }
    }
    // strtod needs a terminated string, which a view into the text is not.
    std::string copy(tok);
    errno = 0;
    double d = std::strtod(copy.c_str(), nullptr);
    // "1e400" overflows to infinity, which JSON cannot express.
    if (std::isinf(d)) return std::unexpected(err_at(pos_ - 1, "number out of range"));
    n.set_float(d);
    return n;
  }

  // Expects pos_ just after the "u". The highest digit comes first, so "00e9" runs through 0, 0,
  // 14 and 233.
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
            // Characters above U+FFFF are written as two escapes. The second has to follow at
            // once, as half a pair is no character and has no UTF-8 form.
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (pos_ + 1 >= t_.size() || t_[pos_] != '\\' || t_[pos_ + 1] != 'u')
                return std::unexpected(err_here("unexpected end of hex escape"));
              advance();
              advance();
              auto lo = hex4();
              if (!lo) return std::unexpected(lo.error());
              if (*lo < 0xDC00 || *lo > 0xDFFF) return std::unexpected(err_here("lone leading surrogate in hex escape"));
              // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            }
            utf8::append(out, cp);
            break;
          }
          default: return std::unexpected(err_at(pos_ - 1, "invalid escape"));
        }
        continue;
      }
      // A raw line break is refused here too, so a string never spans lines.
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
        // Set directly, without advance: the run holds no line break, so line_ and line_start_
        // stay right.
        pos_ = end;
        continue;
      }
      uint32_t cp;
      size_t len = utf8::decode(t_, pos_, cp);
      if (len == 0) return std::unexpected(err_at(pos_, "invalid unicode code point"));
      // The bytes are copied as they stand; cp is needed just for the check. Multi-byte characters
      // move the column by their number of bytes.
      out.append(t_.substr(pos_, len));
      pos_ += len;
    }
  }

  // The items gather in a local list and reach the node at the closing bracket, so after an error
  // the part already read is freed on return.
  Expected<Node> array(Node n, size_t depth) {
    advance();  // [
    skip_ws();
    if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a list"));
    if (t_[pos_] == ']') {
      n.set_array();
      mark_end(n, pos_);
      advance();
      return n;
    }
    std::vector<Node> items;
    while (true) {
      auto v = value(depth + 1);
      if (!v) return v;
      if (!append(items, std::move(*v))) return std::unexpected(err_here(too_large()));
      skip_ws();
      if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a list"));
      if (t_[pos_] == ',') {
        advance();
        skip_ws();
        if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing a value"));
        // Caught here for a clearer message; value would report the bracket as "expected value".
        if (t_[pos_] == ']') return std::unexpected(err_at(pos_, "trailing comma"));
        continue;
      }
      if (t_[pos_] == ']') {
        // The second take counts the vector object itself, which set_array puts on the heap beside
        // the items. An empty array returned earlier and is charged nothing.
        if (!fit(items) || !take(sizeof(items))) return std::unexpected(err_at(pos_, too_large()));
        n.set_array(std::move(items));
        mark_end(n, pos_);
        advance();
        return n;
      }
      return std::unexpected(err_at(pos_, "expected `,` or `]`"));
    }
  }

  // Works like array, with a key and a colon before each value. Repeated keys are all kept in the
  // order of the text; which one counts is left to find and to_value.
  Expected<Node> object(Node n, size_t depth) {
    advance();  // {
    skip_ws();
    if (pos_ >= t_.size()) return std::unexpected(err_here("EOF while parsing an object"));
    if (t_[pos_] == '}') {
      n.set_object();
      mark_end(n, pos_);
      advance();
      return n;
    }
    std::vector<Member> members;
    while (true) {
      // pos_ is on an unread byte here, both on entry and after a comma.
      if (t_[pos_] != '"') return std::unexpected(err_at(pos_, "key must be a string"));
      size_t key_start = pos_;
      auto key = string();
      if (!key) return std::unexpected(key.error());
      // Charged apart from the member, whose own size append counts when the list grows.
      if (!take_text(key->size(), kKeyHeldInline)) return std::unexpected(err_at(key_start, too_large()));
      Member m;
      m.key = std::move(*key);
      // The closing quote stands for the key's position; read_variant reports an unknown name
      // there.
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
      if (!append(members, std::move(m))) return std::unexpected(err_here(too_large()));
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
        if (!fit(members) || !take(sizeof(members))) return std::unexpected(err_at(pos_, too_large()));
        n.set_object(std::move(members));
        mark_end(n, pos_);
        advance();
        return n;
      }
      return std::unexpected(err_at(pos_, "expected `,` or `}`"));
    }
  }
};

// Keeps a whole number recognisable as a float: 3 reads "3.0". From 1e16 on, and for fractions,
// the shortest form that reads back the same is used.
std::string float_text(double d) {
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return fmt::format("{:.1f}", d);
  return fmt::format("{}", d);
}

}  // namespace

// Nodes keep their own copies of strings and keys, so the tree may outlive the text.
Expected<Node> parse(std::string_view text, size_t max_bytes) { return Parser(text, max_bytes).document(); }

// Copies the value recursively. The origin makes read_variant choose other words than for parsed
// text; positions are not set, as there is no text to point into. Binary and discarded values
// become null.
Node from_value(const nlohmann::json& v) {
  Node n;
  n.origin = Origin::Value;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
    case nlohmann::json::value_t::binary: break;
    case nlohmann::json::value_t::boolean: n.set_bool(v.get<bool>()); break;
    case nlohmann::json::value_t::number_unsigned: n.set_uint(v.get<uint64_t>()); break;
    case nlohmann::json::value_t::number_integer: {
      int64_t i = v.get<int64_t>();
      // Follows the parser's rule that Int is for negative numbers, so the readers treat both
      // origins alike.
      if (i >= 0)
        n.set_uint(static_cast<uint64_t>(i));
      else
        n.set_int(i);
      break;
    }
    case nlohmann::json::value_t::number_float: n.set_float(v.get<double>()); break;
    case nlohmann::json::value_t::string: n.set_string(v.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
      std::vector<Node> items;
      items.reserve(v.size());
      for (const auto& item : v) items.push_back(from_value(item));
      n.set_array(std::move(items));
      break;
    }
    case nlohmann::json::value_t::object: {
      // nlohmann::json keeps object keys sorted: byte order, as required.
      std::vector<Member> members;
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) members.push_back(Member{it.key(), from_value(it.value())});
      n.set_object(std::move(members));
      break;
    }
  }
  return n;
}

// Drops positions and origin. The recursion goes as deep as the tree.
nlohmann::json to_value(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null: return nullptr;
    case Node::Kind::Bool: return n.boolean();
    case Node::Kind::Int: return n.int_value();
    case Node::Kind::UInt: return n.uint_value();
    case Node::Kind::Float: return n.float_value();
    case Node::Kind::String: return std::string(n.str());
    case Node::Kind::Array: {
      auto a = nlohmann::json::array();
      for (const auto& i : n.items()) a.push_back(to_value(i));
      return a;
    }
    case Node::Kind::Object: {
      auto o = nlohmann::json::object();
      // Assigning lets the last value of a repeated key win, as find does.
      for (const auto& m : n.members()) o[m.key] = to_value(m.value);
      return o;
    }
  }
  return nullptr;
}

// Scalars are named with their value, containers by kind alone, which keeps a message short
// however large the container is.
std::string describe(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return n.boolean() ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Int: return fmt::format("integer `{}`", n.int_value());
    case Node::Kind::UInt: return fmt::format("integer `{}`", n.uint_value());
    case Node::Kind::Float: return fmt::format("floating point `{}`", float_text(n.float_value()));
    case Node::Kind::String: return fmt::format("string \"{}\"", n.str());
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

// For the content kind itself being wrong: true in place of a string gives "invalid type: boolean
// `true`, expected a string".
Error invalid_type(const Node& n, std::string_view expected) {
  return at_value(n, fmt::format("invalid type: {}, expected {}", describe(n), expected));
}
// For a fitting kind with unusable content, such as 300 read as a u8.
Error invalid_value(const Node& n, std::string_view expected) {
  return at_value(n, fmt::format("invalid value: {}, expected {}", describe(n), expected));
}

// Joins the names the way a sentence needs them: "`a`", "`a` or `b`", and from three on "one of
// `a`, `b`, `c`".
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

// The name comes from n.str(), so n has to be a string node or the message shows an empty name.
Error unknown_variant(const Node& n, const std::vector<std::string_view>& names) {
  return at_end(n, fmt::format("unknown variant `{}`, expected {}", n.str(), expected_names(names)));
}

// Gives the index of the name in names. Two forms are accepted: the plain string, and an object
// whose one key is the name and whose value is null.
Expected<size_t> read_variant(const Node& n, const std::vector<std::string_view>& names) {
  auto lookup = [&](const Node& at, std::string_view s) -> Expected<size_t> {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == s) return i;
    // unknown_variant takes text and position from one node, but a key is no node of its own; this
    // one stands in for it.
    Node tmp;
    tmp.end_line = at.end_line;
    tmp.end_col = at.end_col;
    tmp.set_string(s);
    return std::unexpected(unknown_variant(tmp, names));
  };
  if (n.is_string()) return lookup(n, n.str());
  if (n.is_object() && n.members().size() == 1) {
    const auto& m = n.members()[0];
    Node key_node;
    key_node.end_line = m.line;
    key_node.end_col = m.col;
    auto idx = lookup(key_node, m.key);
    if (!idx) return idx;
    // The name is looked up first, so an unknown key is reported even when its value is wrong as
    // well.
    if (!m.value.is_null()) return std::unexpected(invalid_type(m.value, "unit"));
    return idx;
  }
  // Parsed text gets one general message at the start of the value, also for an object with no key
  // or several. Other origins are told apart by kind below.
  if (n.origin == Origin::Text) return std::unexpected(at_start(n, "expected value"));
  if (n.is_object()) return std::unexpected(invalid_value(n, "map with a single key"));
  return std::unexpected(invalid_type(n, "string or map"));
}

Expected<std::string> Read<std::string>::read(const Node& n) {
  if (!n.is_string()) return std::unexpected(invalid_type(n, "a string"));
  return std::string(n.str());
}

Expected<bool> Read<bool>::read(const Node& n) {
  if (n.kind() != Node::Kind::Bool) return std::unexpected(invalid_type(n, "a boolean"));
  return n.boolean();
}

namespace {
// Goes by the stored kind, so 1.0 is an invalid type even though it is whole. A UInt above the
// range of U and any Int are invalid values: the kind fits, the number does not.
template <class U>
Expected<U> read_unsigned(const Node& n, std::string_view name) {
  if (n.kind() == Node::Kind::UInt) {
    if (n.uint_value() > std::numeric_limits<U>::max()) return std::unexpected(invalid_value(n, name));
    return static_cast<U>(n.uint_value());
  }
  if (n.kind() == Node::Kind::Int) return std::unexpected(invalid_value(n, name));
  return std::unexpected(invalid_type(n, name));
}
template <class S>
Expected<S> read_signed(const Node& n, std::string_view name) {
  if (n.kind() == Node::Kind::UInt) {
    // The limit is cast to unsigned before comparing. Casting the value to S first could turn a
    // large number negative and let it pass.
    if (n.uint_value() > static_cast<uint64_t>(std::numeric_limits<S>::max()))
      return std::unexpected(invalid_value(n, name));
    return static_cast<S>(n.uint_value());
  }
  if (n.kind() == Node::Kind::Int) {
    // Needed for narrow types: -3000000000 fits an Int but not an i32.
    if (n.int_value() < std::numeric_limits<S>::min()) return std::unexpected(invalid_value(n, name));
    return static_cast<S>(n.int_value());
  }
  return std::unexpected(invalid_type(n, name));
}
}  // namespace

Expected<uint64_t> Read<uint64_t>::read(const Node& n) { return read_unsigned<uint64_t>(n, "u64"); }
Expected<uint32_t> Read<uint32_t>::read(const Node& n) { return read_unsigned<uint32_t>(n, "u32"); }
Expected<uint8_t> Read<uint8_t>::read(const Node& n) { return read_unsigned<uint8_t>(n, "u8"); }
Expected<int64_t> Read<int64_t>::read(const Node& n) { return read_signed<int64_t>(n, "i64"); }
Expected<int32_t> Read<int32_t>::read(const Node& n) { return read_signed<int32_t>(n, "i32"); }
// Accepts whole numbers as well, since 2 is a usual way to write 2.0. Above 2 to the 53rd the
// nearest double is taken: 9007199254740993 becomes 9007199254740992.
Expected<double> Read<double>::read(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Float: return n.float_value();
    case Node::Kind::UInt: return static_cast<double>(n.uint_value());
    case Node::Kind::Int: return static_cast<double>(n.int_value());
    default: return std::unexpected(invalid_type(n, "f64"));
  }
}

// Goes through parse and not nlohmann's own parser, so its limits and its error texts with
// positions apply here too.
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

  // The handlers answer true to keep the parser going, even while a container is skipped;
  // parse_error is the one that answers false.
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
    // Keys inside a skipped container belong to nothing that is stored.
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
    // Nothing is open before the first value, so that value is the document itself.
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
    // With a limit of 1, "[[1]]" opens the outer array, puts a discarded value in place of the
    // inner one and ignores the 1. With a limit of 0 the root itself is discarded.
    if (skipped_ == 0 && open_.size() < max_depth_) {
      // Only the innermost open container grows, so the pointers below it stay valid.
      open_.push_back(place(std::move(container)));
      return true;
    }
    // The outermost skipped container leaves one discarded value behind; those inside it merely
    // raise the count.
    if (skipped_++ == 0) place(json(json::value_t::discarded));
    return true;
  }
  bool close() {
    // Mirrors open: a skipped container was never pushed, so its end must not pop one that was.
    if (skipped_ > 0)
      --skipped_;
    else
      open_.pop_back();
    return true;
  }

  json& root_;
  size_t max_depth_;
  // The way from the root to the container being filled, so its size is the current depth. The
  // containers belong to root_.
  std::vector<json*> open_;
  size_t skipped_ = 0;  // containers open inside the one being read past
  // One key is enough for all levels: place uses it as soon as its value begins, before a nested
  // object can bring keys of its own.
  std::string key_;
  std::string error_;
};

}  // namespace

// Text that is not JSON gives an error, but nesting past the limit does not: the result then holds
// discarded values, and the caller has to ask nested_too_deep.
Expected<nlohmann::json> parse_value_bounded(std::string_view text, size_t max_depth) {
  nlohmann::json root;
  BoundedBuilder builder(root, max_depth);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::unexpected(Error{builder.error()});
  return root;
}

// Walks with a list of its own and not by recursion, so deep nesting cannot use up the call stack.
// Scalars add no level: with a limit of 1, "[1]" passes and "[[1]]" does not.
bool nested_too_deep(const nlohmann::json& v, size_t max_depth) {
  // Each value with the number of arrays and objects around it.
  std::vector<std::pair<const nlohmann::json*, size_t>> todo{{&v, 0}};
  while (!todo.empty()) {
    // Copied out of the list, as the entry is gone after pop_back and the loop below may move the
    // storage.
    auto [value, around] = todo.back();
    todo.pop_back();
    // parse_value_bounded leaves this mark where it cut the document off.
    if (value->is_discarded()) return true;
    if (!value->is_structured()) continue;
    if (around + 1 > max_depth) return true;
    for (const auto& item : *value) todo.emplace_back(&item, around + 1);
  }
  return false;
}

// Invalid UTF-8 is replaced by U+FFFD, where the library's default would throw. -1 means a single
// line without spaces, and the false keeps non-ASCII characters unescaped.
std::string dump(const ordered& v) { return v.dump(-1, ' ', false, ordered::error_handler_t::replace); }
std::string dump(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
// Indents by two spaces a level and keeps the members in the order they were inserted.
std::string dump_pretty(const ordered& v) { return v.dump(2, ' ', false, ordered::error_handler_t::replace); }

}  // namespace qt::core::json
