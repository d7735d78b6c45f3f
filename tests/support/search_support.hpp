#pragma once
// A search query as the content browser sends it: relevance, first page of 20.

#include "catalogue/model.hpp"

namespace qt::test {

inline catalogue::SearchQuery search_query(catalogue::SearchPlatform platform,
                                           state::ContentType type = state::ContentType::Mod) {
  catalogue::SearchQuery q;
  q.platform = platform;
  q.project_type = type;
  q.sort = catalogue::SearchSort::Relevance;
  q.page = 0;
  q.page_size = 20;
  return q;
}

}  // namespace qt::test
