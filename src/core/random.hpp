#pragma once
// Identifiers from the operating system's secure random source.

#include <string>

namespace qt::core::random {

std::string hex(size_t bytes);
// A version 4 UUID in its hyphenated lower-case text form.
std::string uuid_v4();

}  // namespace qt::core::random
