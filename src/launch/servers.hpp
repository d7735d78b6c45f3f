#pragma once
// Featured servers (state/featured_servers.hpp), put at the top of the game's own
// server list once per instance and remembered in
// .quarrytide/featured-servers.json, so a player who deletes one keeps it deleted.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "state/featured_servers.hpp"

namespace qt::launch {

// The address key: trimmed (Unicode white space), every trailing ":25565"
// removed, ASCII letters made small.
std::string normalize_server_address(std::string_view address);

// The featured servers, in list order, whose key matches no recorded address.
std::vector<state::FeaturedServer> featured_not_recorded(std::span<const state::FeaturedServer> featured,
                                                         const std::vector<std::string>& recorded);

// <game dir>/.quarrytide/featured-servers.json read leniently: anything but a
// JSON array of strings counts as empty.
std::vector<std::string> read_featured_record(const std::filesystem::path& game_dir);

// Puts the pending featured servers at the top of servers.dat (written to
// servers.dat.tmp and renamed) and records them. Launch "servers.dat ist
// beschädigt: {}" for a compressed or unreadable file, Io for a file that
// cannot be read or written.
core::Status add_featured_servers(const std::filesystem::path& game_dir,
                                  std::span<const state::FeaturedServer> featured = state::featured_servers());

}  // namespace qt::launch
