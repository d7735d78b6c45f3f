#pragma once
// CurseForge's project records as its web API sends them, and the `Data`
// envelope around every CurseForge reply. Keys are read leniently (unknown
// ones skipped) and values strictly (see core/json.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace qt::curseforge {

// The envelope {"data": ...}; other keys (paging) are skipped.
template <class T>
struct Data {
  T data{};
  static const core::json::Record<Data>& json_record() {
    static const core::json::Record<Data> r{"Data", {core::json::required("data", &Data::data)}};
    return r;
  }
};

struct Logo {
  std::string thumbnail_url;
  static const core::json::Record<Logo>& json_record();
};

struct Author {
  std::string name;
  static const core::json::Record<Author>& json_record();
};

struct CfCategory {
  uint64_t id = 0;
  std::string name;
  std::string slug;
  std::optional<bool> is_class;
  static const core::json::Record<CfCategory>& json_record();
};

struct Links {
  std::optional<std::string> website_url;
  std::optional<std::string> wiki_url;
  std::optional<std::string> issues_url;
  std::optional<std::string> source_url;
  static const core::json::Record<Links>& json_record();
};

struct Screenshot {
  std::optional<std::string> title;
  std::string url;
  static const core::json::Record<Screenshot>& json_record();
};

struct FileIndex {
  std::string game_version;
  uint64_t file_id = 0;
  std::string filename;
  std::optional<uint32_t> mod_loader;
  static const core::json::Record<FileIndex>& json_record();
};

// One CurseForge project (mod, modpack, resource pack, shader, data pack, plugin).
struct Mod {
  uint64_t id = 0;
  std::string name;
  std::string slug;
  std::string summary;
  double download_count = 0;
  std::optional<Logo> logo;
  std::vector<Author> authors;
  std::vector<CfCategory> categories;
  std::optional<std::string> date_modified;
  std::optional<Links> links;
  std::optional<uint32_t> class_id;
  std::vector<Screenshot> screenshots;
  std::vector<FileIndex> latest_files_indexes;
  static const core::json::Record<Mod>& json_record();
};

}  // namespace qt::curseforge
