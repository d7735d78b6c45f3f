/*
 * Binds a category tag to its JSON keys, all three required, so an entry lacking one does not
 * decode.
 */
#include "modrinth/tags.hpp"

namespace qt::modrinth {

const core::json::Record<Tag>& Tag::json_record() {
  static const core::json::Record<Tag> r{"Tag",
                                          {core::json::required("name", &Tag::name),
                                           core::json::required("project_type", &Tag::project_type),
                                           core::json::required("header", &Tag::header)}};
  return r;
}

}  // namespace qt::modrinth
