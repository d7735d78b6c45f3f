/*
 * Maps CurseForge's JSON for files, hashes and dependencies onto structs through tables that pair
 * a key with a member. A table is built on first use and then shared by later calls. Reading a
 * File takes two steps: the table fills the members, then the Read specialisation rewrites the
 * download address with the help of the file name just read.
 */
#include "curseforge/files.hpp"

#include "net/address_field.hpp"

namespace qt::curseforge {

using core::json::optional;
using core::json::Record;
using core::json::required;

const Record<Hash>& Hash::json_record() {
  static const Record<Hash> r{"Hash", {required("value", &Hash::value), required("algo", &Hash::algo)}};
  return r;
}

const Record<FileDependency>& FileDependency::json_record() {
  static const Record<FileDependency> r{
      "FileDependency", {required("modId", &FileDependency::mod_id), required("relationType", &FileDependency::relation_type)}};
  return r;
}

const Record<File>& File::json_record() {
  static const Record<File> r{"File",
                              {required("id", &File::id), required("modId", &File::mod_id),
                               required("displayName", &File::display_name), required("fileName", &File::file_name),
                               required("releaseType", &File::release_type), required("fileDate", &File::file_date),
                               optional("fileLength", &File::file_length),
                               optional("downloadUrl", &File::download_url),
                               optional("gameVersions", &File::game_versions), optional("dependencies", &File::dependencies),
                               optional("downloadCount", &File::download_count), optional("hashes", &File::hashes)}};
  return r;
}

}  // namespace qt::curseforge

namespace qt::core::json {

Expected<curseforge::File> Read<curseforge::File, void>::read(const Node& n) {
  auto file = curseforge::File::json_record().read(n);
  // A failed read is passed on as it is, and a file without downloadUrl keeps none. The && order
  // matters: file may be dereferenced only once it is known to hold a value.
  if (file && file->download_url) file->download_url = net::file_address(*file->download_url, file->file_name);
  return file;
}

}  // namespace qt::core::json
