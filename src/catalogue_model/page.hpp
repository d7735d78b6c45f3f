#pragma once
// The reply check of one page of a platform list (a search): a platform may
// answer with far more items than the page asked for, and only the page's
// worth of them is ever read.

#include <cstddef>
#include <string_view>

#include "catalogue_model/model.hpp"

namespace qt::catalogue_model {

// As fetch_platform_body(), then parsed with, of the array under the
// top-level key `list_key`, only the first `page_size` items kept: the rest
// are dropped before they are built, so they never become records nor reach
// the page. Everything else of the reply stays as sent.
core::Result<core::json::Node> fetch_platform_page(const net::HttpClient& http, const net::Request& req, std::string_view label,
                                                   std::string_view list_key, size_t page_size);

// fetch_platform_page() read as T, with the reply check's texts.
template <class T>
core::Result<T> decode_platform_page(const net::HttpClient& http, const net::Request& req, std::string_view label,
                                     std::string_view list_key, size_t page_size) {
  auto page = TRY(fetch_platform_page(http, req, label, list_key, page_size));
  auto r = core::json::read<T>(page);
  if (!r) return core::fail(platform_decode_error(label, r.error()));
  return std::move(*r);
}

}  // namespace qt::catalogue_model
