#pragma once
// Named secrets in the desktop's credential store (the Secret Service, through
// libsecret). Every item belongs to the service "QUARRYTIDE" and is found by
// its user name. One secret is cut into chunks of at most 1000 characters,
// each its own item ("{name}#{i}"), plus the item {name} holding the number of
// chunks; the count is written last, so a count is present only when all its
// chunks are. There is no fallback: without a reachable Secret Service every
// operation fails with a Keyring error.
//
// The layer takes no lock: operations on one name must not overlap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace qt::platform {

inline constexpr std::string_view kSecretServiceName = "QUARRYTIDE";
inline constexpr size_t kSecretChunkChars = 1000;
// A count above this is treated as damaged, so a broken count cannot make a
// deletion visit billions of chunks; storing refuses secrets that would need more.
inline constexpr uint64_t kMaxSecretChunks = 1000;

// Replaces the secret stored under `name`.
core::Status store_secret(std::string_view name, std::string_view secret);
// The whole secret, or none when there is no complete secret under `name`.
core::Result<std::optional<std::string>> load_secret(std::string_view name);
// Removes the secret and its chunks; a missing secret is no error.
core::Status delete_secret(std::string_view name);
// The number of chunks stored under `name`, none when it has no count item.
core::Result<std::optional<uint64_t>> read_secret_chunk_count(std::string_view name);

// ---- the layout itself (no store involved) ---------------------------------
// "{name}#{index}"
std::string secret_chunk_name(std::string_view name, uint64_t index);
// Cuts UTF-8 text into chunks of at most 1000 characters (code points);
// an empty text gives no chunk.
std::vector<std::string> split_secret_chunks(std::string_view secret);
// Decimal digits, optionally after one "+"; nothing else, no overflow.
std::optional<uint64_t> parse_secret_chunk_count(std::string_view text);

}  // namespace qt::platform
