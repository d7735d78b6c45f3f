/*
 * Fixes the JSON that ProjectDetails and the link-list writer produce, as exact text, so key order
 * and the form of absent values count as much as the content. Records are filled in by hand and
 * serialized in memory. One test covers the plain shape, one gives the record addresses with
 * non-web schemes, and one calls serialize_named_links directly on an object that already holds a
 * key.
 */
#include <gtest/gtest.h>

#include "catalogue_model/project_details.hpp"

namespace qt::catalogue_model {
namespace {

TEST(ProjectDetailsJson, SixteenKeysInOrder) {
  ProjectDetails d;
  d.platform = state::Platform::Hangar;
  d.id = "fancyglow";
  d.slug = "fancyglow";
  d.title = "FancyGlow";
  d.description = "glow";
  d.body_format = TextFormat::Html;
  d.project_type = state::ContentType::Plugin;
  d.url = "https://hangar.papermc.io/testowner/fancyglow";
  // Compared as text because comparing parsed objects could miss a changed key order. Unset fields
  // are still written: iconUrl and updated as null, author as an empty string, the lists as [].
  EXPECT_EQ(core::json::dump(d.serialize()),
            R"({"platform":"hangar","id":"fancyglow","slug":"fancyglow","title":"FancyGlow","description":"glow","body":"",)"
            R"("bodyFormat":"html","author":"","iconUrl":null,"downloads":0,"updated":null,"categories":[],"gallery":[],)"
            R"("links":[],"url":"https://hangar.papermc.io/testowner/fancyglow","projectType":"plugin"})");
  d.gallery = {{"https://cdn/x.png", std::nullopt}, {"https://cdn/y.png", "Y"}};
  d.links = {{"Quellcode", "https://github.com/x"}, {"Wiki", "http://wiki"}};
  auto j = d.serialize();
  EXPECT_EQ(core::json::dump(j["gallery"]), R"([{"url":"https://cdn/x.png","title":null},{"url":"https://cdn/y.png","title":"Y"}])");
  EXPECT_EQ(core::json::dump(j["links"]), R"([{"name":"Quellcode","url":"https://github.com/x"},{"name":"Wiki","url":"http://wiki"}])");
}

// What happens to a non-web address depends on its place: iconUrl stays as a key and turns null,
// while a gallery or links entry is dropped whole, so two images leave one and three links leave
// one.
TEST(ProjectDetailsJson, OnlyWebLinksLeave) {
  ProjectDetails d;
  d.icon_url = "javascript:alert(1)";
  d.gallery = {{"data:text/html,<script>", "x"}, {"https://cdn/ok.png", std::nullopt}};
  d.links = {{"Discord", "javascript:fetch('//evil')"}, {"Webseite", "file:///etc/passwd"}, {"Quellcode", "https://src"}};
  auto j = d.serialize();
  EXPECT_TRUE(j["iconUrl"].is_null());
  EXPECT_EQ(core::json::dump(j["gallery"]), R"([{"url":"https://cdn/ok.png","title":null}])");
  EXPECT_EQ(core::json::dump(j["links"]), R"([{"name":"Quellcode","url":"https://src"}])");
}

TEST(NamedLinks, WrittenAsNameThenUrl) {
  core::json::ordered o = core::json::ordered::object();
  o["a"] = 1;
  // An empty list still writes its key, and both calls append after the existing "a".
  serialize_named_links(o, "links", {});
  serialize_named_links(o, "more", {{"n", "u"}});
  EXPECT_EQ(core::json::dump(o), R"({"a":1,"links":[],"more":[{"name":"n","url":"u"}]})");
}

}  // namespace
}  // namespace qt::catalogue_model
