#pragma once
// Modrinth's addresses besides the API base of the endpoint table: the
// website that project pages link to, and the version 3 API (organizations).

#include <optional>
#include <string>
#include <string_view>

namespace qt::state {
struct Endpoints;
}

namespace qt::modrinth {

inline constexpr std::string_view kWebsiteBase = "https://modrinth.com";

// The version 3 API beside the table's version 2 base: a base ending in
// "/v2" has that segment replaced by "/v3"; any other base gets "/v3" added,
// so a loopback stand-in serves both below one address.
std::string api_v3_base(const state::Endpoints& endpoints);

// "{modrinth}/project/{id}" with the id as one percent-encoded segment; none
// for an id that cannot be one ("", ".", "..").
std::optional<std::string> project_url(const state::Endpoints& endpoints, std::string_view id);

}  // namespace qt::modrinth
