#pragma once
// Cutting one list of a JSON text short before it is parsed, so that items
// nobody will read are never built.

#include <cstddef>
#include <string>
#include <string_view>

namespace qt::core::json {

// In a text whose top level is an object, blanks every item after the first
// `keep` of each array that a member named `key` of that object holds (and
// the commas between them). Line breaks stay, so the text parses to the same
// document with those arrays cut short, and every position after them is the
// one the parser would have named before. A key written with escapes is not
// recognised. Text that cannot be followed to the end of such an array (no
// object at the top, a string or bracket left open) is left as it stands, for
// the parser to refuse. Returns whether anything was blanked.
bool cut_list_in_text(std::string& text, std::string_view key, size_t keep);

}  // namespace qt::core::json
