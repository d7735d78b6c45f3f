/*
 * Ties the JSON keys of CurseForge's project records to struct members, one table per type. Mod is
 * the outermost record here, and its logo, authors, categories, links, screenshots and file
 * indexes have tables of their own. Each table is a function-local static, so it is built once, on
 * the first call, and the returned reference stays valid while the program runs.
 */
#include "curseforge/records.hpp"

#include "net/address_field.hpp"

namespace qt::curseforge {

using core::json::optional;
using core::json::Record;
using core::json::required;

const Record<Logo>& Logo::json_record() {
  // Uses net::required_address instead of the plain required, as the url of a screenshot does; the
  // project links are plain optional strings.
  static const Record<Logo> r{"Logo", {net::required_address("thumbnailUrl", &Logo::thumbnail_url)}};
  return r;
}

const Record<Author>& Author::json_record() {
  static const Record<Author> r{"Author", {required("name", &Author::name)}};
  return r;
}

const Record<CfCategory>& CfCategory::json_record() {
  // is_class is a std::optional, so a missing flag can be told from false. slug is a plain string
  // and has no such third state.
  static const Record<CfCategory> r{"CfCategory",
                                    {required("id", &CfCategory::id), required("name", &CfCategory::name),
                                     optional("slug", &CfCategory::slug), optional("isClass", &CfCategory::is_class)}};
  return r;
}

const Record<Links>& Links::json_record() {
  // No link is required, so a Links value may hold none at all and callers must check each member
  // before using it.
  static const Record<Links> r{"Links",
                               {optional("websiteUrl", &Links::website_url), optional("wikiUrl", &Links::wiki_url),
                                optional("issuesUrl", &Links::issues_url), optional("sourceUrl", &Links::source_url)}};
  return r;
}

const Record<Screenshot>& Screenshot::json_record() {
  static const Record<Screenshot> r{"Screenshot", {optional("title", &Screenshot::title), net::required_address("url", &Screenshot::url)}};
  return r;
}

const Record<FileIndex>& FileIndex::json_record() {
  static const Record<FileIndex> r{"FileIndex",
                                   {required("gameVersion", &FileIndex::game_version), required("fileId", &FileIndex::file_id),
                                    required("filename", &FileIndex::filename), optional("modLoader", &FileIndex::mod_loader)}};
  return r;
}

const Record<Mod>& Mod::json_record() {
  static const Record<Mod> r{"Mod",
                             {required("id", &Mod::id), required("name", &Mod::name), required("slug", &Mod::slug),
                              optional("summary", &Mod::summary), optional("downloadCount", &Mod::download_count),
                              optional("logo", &Mod::logo), optional("authors", &Mod::authors),
                              optional("categories", &Mod::categories), optional("dateModified", &Mod::date_modified),
                              optional("links", &Mod::links), optional("classId", &Mod::class_id),
                              optional("screenshots", &Mod::screenshots),
                              optional("latestFilesIndexes", &Mod::latest_files_indexes)}};
  return r;
}

}  // namespace qt::curseforge
