/*
 * Decodes uncompressed NBT bytes into a tree of plain values that tests can look into. parse_file
 * reads a file whole and lets Parse walk it once from front to back, with value calling itself for
 * nested lists and compounds. All reads move one shared position, so fields must be taken in the
 * order they are stored. Short input, an unknown tag or bytes left over throw, which fails the
 * test.
 */
#pragma once
// An NBT reader written for the tests, apart from the launcher's own: just
// enough of the format to see a server list the way the game would.

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "support/temp_home.hpp"

namespace qt::test::nbt_check {

struct Value;
using Obj = std::map<std::string, Value>;
struct Value {
  int type = 0;
  std::variant<int64_t, std::string, std::vector<Value>, Obj, std::vector<int64_t>> v;
};

struct Parse {
  const std::string& b;
  size_t p = 0;
  uint64_t num(int n) {
    if (p + n > b.size()) throw std::runtime_error("short");
    uint64_t x = 0;
    // Numbers are stored with the high byte first: 01 2C gives 1 * 256 + 44 = 300.
    for (int i = 0; i < n; ++i) x = (x << 8) | static_cast<uint8_t>(b[p++]);
    return x;
  }
  std::string str() {
    auto n = num(2);
    if (p + n > b.size()) throw std::runtime_error("short");
    std::string s = b.substr(p, n);
    p += n;
    return s;
  }
  Value value(int t) {
    Value out;
    out.type = t;
    switch (t) {
      // The narrow cast comes first to keep the sign: FD is read as 253 and becomes -3.
      case 1: out.v = static_cast<int64_t>(static_cast<int8_t>(num(1))); break;
      case 2: out.v = static_cast<int64_t>(static_cast<int16_t>(num(2))); break;
      case 3: case 5: out.v = static_cast<int64_t>(num(4)); break;
      case 4: case 6: out.v = static_cast<int64_t>(num(8)); break;
      case 8: out.v = str(); break;
      case 7: case 11: case 12: {
        auto n = num(4);
        std::vector<int64_t> a;
        for (uint64_t i = 0; i < n; ++i) a.push_back(static_cast<int64_t>(num(t == 7 ? 1 : t == 11 ? 4 : 8)));
        out.v = a;
        break;
      }
      case 9: {
        int et = static_cast<int>(num(1));
        auto n = num(4);
        std::vector<Value> items;
        for (uint64_t i = 0; i < n; ++i) items.push_back(value(et));
        out.v = items;
        break;
      }
      case 10: {
        Obj o;
        // A zero type byte ends the compound; it has no name or value after it.
        while (int ct = static_cast<int>(num(1))) {
          auto name = str();
          o[name] = value(ct);
        }
        out.v = o;
        break;
      }
      default: throw std::runtime_error("bad tag");
    }
    return out;
  }
  Obj root() {
    if (num(1) != 10) throw std::runtime_error("root");
    str();
    auto v = value(10);
    if (p != b.size()) throw std::runtime_error("trailing bytes");
    return std::get<Obj>(v.v);
  }
};

inline Obj parse_file(const std::filesystem::path& f) {
  auto bytes = test::read_file(f);
  return Parse{bytes}.root();
}
// Returns a reference into root, so root must outlive it unless the caller copies the list.
inline const std::vector<Value>& servers_of(const Obj& root) { return std::get<std::vector<Value>>(root.at("servers").v); }
inline const std::string& text_of(const Value& entry, const std::string& key) {
  return std::get<std::string>(std::get<Obj>(entry.v).at(key).v);
}

}  // namespace qt::test::nbt_check
