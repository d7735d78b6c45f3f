#include "catalogue_model/page.hpp"

#include "core/json_cut.hpp"

namespace qt::catalogue_model {

core::Result<core::json::Node> fetch_platform_page(const net::HttpClient& http, const net::Request& req, std::string_view label,
                                                   std::string_view list_key, size_t page_size) {
  core::Result<core::json::Node> page = [&]() -> core::Result<core::json::Node> {
    // The items past the page are blanked in the text, so the parser never
    // builds them; the text itself is let go as soon as it is parsed.
    std::string body = TRY(fetch_platform_body(http, req, label));
    core::json::cut_list_in_text(body, list_key, page_size);
    auto parsed = core::json::parse(body);
    if (!parsed) return core::fail(platform_decode_error(label, parsed.error()));
    return std::move(*parsed);
  }();
  if (!page || !page->is_object()) return page;
  // The list as parsed, for a key the text wrote with escapes. Every member of
  // that name: a repeated one is refused when the page is read.
  for (auto& member : page->members_to_change()) {
    if (member.key != list_key || !member.value.is_array()) continue;
    auto& items = member.value.items_to_change();
    if (items.size() > page_size) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(page_size), items.end());
      items.shrink_to_fit();
    }
  }
  return page;
}

}  // namespace qt::catalogue_model
