/*
 * Adds featured servers to the front of the game's servers.dat and keeps a JSON record of the
 * addresses already handled. The record is read first and compared by normalized address, so a
 * call with nothing new returns before servers.dat is opened. Otherwise the NBT tree is loaded,
 * changed in memory and written back whole, which carries the player's own entries along. The
 * record is saved last, after the server list has been written.
 */
#include "launch/servers.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "core/files.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "launch/nbt.hpp"

namespace qt::launch {

namespace {

constexpr std::string_view kDefaultPortSuffix = ":25565";

std::filesystem::path record_path(const std::filesystem::path& game_dir) {
  return game_dir / ".quarrytide" / "featured-servers.json";
}

core::AppError damaged(std::string_view why) { return core::AppError::launch("servers.dat ist beschädigt: " + std::string(why)); }

// The root compound of servers.dat; an absent or empty file is an empty one.
core::Result<nbt::Root> read_server_list(const std::filesystem::path& file) {
  auto bytes = core::files::read(file);
  if (!bytes) {
    // The read error alone does not tell a missing file from an unreadable one, so the system is
    // asked again. Only ENOENT counts as an empty list; treating other failures that way would
    // overwrite a list that exists but could not be read.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return nbt::Root{{}, nbt::Tag{nbt::Compound{}}};
    return core::fail(bytes.error());
  }
  if (bytes->empty()) return nbt::Root{{}, nbt::Tag{nbt::Compound{}}};
  auto first = static_cast<uint8_t>((*bytes)[0]);
  // This test has to come before the tag type test: the gzip mark starts with 0x1F, which is 31,
  // and would otherwise be reported as an unknown tag type.
  if (bytes->size() >= 2 && first == 0x1F && static_cast<uint8_t>((*bytes)[1]) == 0x8B)
    return core::fail(damaged("the content is gzip-compressed; expected uncompressed NBT"));
  if (first > 12) return core::fail(damaged("unknown tag type " + std::to_string(first) + " at byte 0"));
  if (first != 10) return core::fail(damaged("the root tag has type " + std::to_string(first) + ", expected a compound (10)"));
  auto root = nbt::read(*bytes);
  if (!root) return core::fail(damaged(root.error()));
  if (root->value.type() != nbt::TagType::Compound) return core::fail(core::AppError::launch("servers.dat hat ein unerwartetes Format."));
  return std::move(*root);
}

// `key` must already be normalized, since only the stored side is normalized here. Items that are
// no compound, or have no string under "ip", are passed over.
bool lists_address(const nbt::List& list, const std::string& key) {
  for (const auto& item : list.items) {
    const auto* c = std::get_if<nbt::Compound>(&item.value);
    if (!c) continue;
    const auto* ip = c->find("ip");
    if (!ip) continue;
    const auto* s = std::get_if<nbt::String>(&ip->value);
    if (s && normalize_server_address(s->to_utf8()) == key) return true;
  }
  return false;
}

}  // namespace

std::string normalize_server_address(std::string_view address) {
  // Trimming comes first, because a trailing space would hide the port suffix. " Host:25565:25565
  // " becomes "host", while "Host:25566" keeps its port and becomes "host:25566".
  std::string_view s = core::utf8::trim(address);
  while (s.ends_with(kDefaultPortSuffix)) s.remove_suffix(kDefaultPortSuffix.size());
  return core::strings::ascii_lower(s);
}

std::vector<state::FeaturedServer> featured_not_recorded(std::span<const state::FeaturedServer> featured,
                                                         const std::vector<std::string>& recorded) {
  std::vector<std::string> keys;
  keys.reserve(recorded.size());
  for (const auto& r : recorded) keys.push_back(normalize_server_address(r));
  std::vector<state::FeaturedServer> out;
  for (const auto& f : featured) {
    auto key = normalize_server_address(f.address);
    bool seen = false;
    for (const auto& k : keys)
      if (k == key) {
        seen = true;
        break;
      }
    if (!seen) out.push_back(f);
  }
  return out;
}

std::vector<std::string> read_featured_record(const std::filesystem::path& game_dir) {
  auto text = core::files::read(record_path(game_dir));
  if (!text) return {};
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_array()) return {};
  std::vector<std::string> out;
  for (const auto& v : doc) {
    // One element of another type discards the whole record, including the strings already
    // collected.
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

core::Status add_featured_servers(const std::filesystem::path& game_dir, std::span<const state::FeaturedServer> featured) {
  auto record = read_featured_record(game_dir);
  auto pending = featured_not_recorded(featured, record);
  if (pending.empty()) return {};

  const auto file = game_dir / "servers.dat";
  auto root = TRY(read_server_list(file));
  auto& top = std::get<nbt::Compound>(root.value.value);
  nbt::Tag* servers = top.find("servers");
  // A "servers" value of another type is replaced by an empty list. The pointer is looked up again
  // after `set`, which may append to the entries and so move them in memory.
  if (!servers || servers->type() != nbt::TagType::List) {
    top.set("servers", nbt::Tag{nbt::List{}});
    servers = top.find("servers");
  }
  auto& list = std::get<nbt::List>(servers->value);

  // Backwards, each inserted at the front: the new entries end up on top in list order.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    // The check sees entries inserted by earlier rounds too, so two pending servers with the same
    // key give one entry. An address the player already has is not added again, but is still
    // recorded below.
    if (!lists_address(list, normalize_server_address(it->address))) {
      nbt::Compound entry;
      entry.set("name", nbt::Tag{nbt::String::from_utf8(it->name)});
      entry.set("ip", nbt::Tag{nbt::String::from_utf8(it->address)});
      entry.set("hidden", nbt::Tag{int8_t{0}});
      // An empty list may carry the element type End, which would not match the compound about to
      // be inserted.
      if (list.items.empty()) list.element = nbt::TagType::Compound;
      list.items.insert(list.items.begin(), nbt::Tag{std::move(entry)});
    }
    record.push_back(it->address);
  }

  auto bytes = nbt::write(root);
  if (!bytes) return core::fail(damaged(bytes.error()));
  TRY(core::files::create_dirs(game_dir));
  // Through "servers.dat.tmp", so the game never reads half a list.
  TRY(core::files::write_through(game_dir / "servers.dat.tmp", file, *bytes));

  // Recording after the list is written makes a failure here harmless to the list: the next call
  // finds the servers pending again, and `lists_address` keeps them from being added twice. In the
  // reverse order, a failed list write would leave servers recorded but never shown.
  TRY(core::files::create_dirs(game_dir / ".quarrytide"));
  // With the `replace` handler, invalid UTF-8 in an address is written as a replacement character;
  // the default handler would throw.
  nlohmann::json arr = record;
  // The record is replaced in place.
  return core::files::write_in_place(record_path(game_dir), arr.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace qt::launch
