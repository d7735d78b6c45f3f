#pragma once
// A search query as the content browser sends it: relevance, first page of 20.

#include "catalogue_model/model.hpp"

namespace qt::test {

inline catalogue_model::SearchQuery search_query(catalogue_model::SearchPlatform platform,
                                           state::ContentType type = state::ContentType::Mod) {
  catalogue_model::SearchQuery q;
  q.platform = platform;
  q.project_type = type;
  q.sort = catalogue_model::SearchSort::Relevance;
  q.page = 0;
  q.page_size = 20;
  return q;
}

}  // namespace qt::test
