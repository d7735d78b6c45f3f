#include "instances/zip_entry.hpp"

#include "core/archive.hpp"
#include "core/utf8.hpp"

namespace qt {

Result<std::optional<std::string>> read_zip_entry_string(const std::filesystem::path& archive,
                                                         std::string_view name) {
  auto reader = TRY(ArchiveReader::open(archive, ArchiveReader::Kind::Zip));
  std::optional<std::string> found;
  while (auto entry = TRY(reader.next())) {
    if (entry->name != name) continue;
    if (entry->encrypted) return fail(AppError::zip("Verschlüsselter Eintrag: " + std::string(name)));
    std::string bytes;
    TRY(reader.read_data([&](std::string_view chunk) {
      bytes.append(chunk);
      return true;
    }));
    // A later entry of the same name wins, as in a lookup by name.
    found = utf8::lossy(bytes);
  }
  return found;
}

}  // namespace qt
