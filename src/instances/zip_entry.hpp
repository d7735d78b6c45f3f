#pragma once
// One entry of a ZIP archive that comes from elsewhere, read as text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qt {

// One entry by its exact name (byte for byte, "/" the only separator, no
// search in folders) as text, ill-formed UTF-8 replaced by U+FFFD (a
// byte-order mark stays); none when there is no such entry. Opens the
// archive anew on every call. Errors as ArchiveReader gives them; Zip for
// an encrypted entry.
Result<std::optional<std::string>> read_zip_entry_string(const std::filesystem::path& archive,
                                                         std::string_view name);

}  // namespace qt
