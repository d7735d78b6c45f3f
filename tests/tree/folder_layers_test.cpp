// The folders of src/ form layers: a folder includes only folders below it,
// so no two folders include each other, directly or around a longer circle.
// These tests read every `#include "<folder>/…"` of the tree and name each
// circle they find, with one including file per step.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace qt::tree {
namespace {

namespace fs = std::filesystem;

// folder -> included folder -> one file of the first that includes the second
using IncludeGraph = std::map<std::string, std::map<std::string, std::string>>;

// Works in two passes: the folder names are gathered first, so that an include counts only when
// its first path part is a folder directly under `src`. Files lying directly in `src` belong to no
// folder and are not read.
IncludeGraph read_include_graph(const fs::path& src) {
  IncludeGraph graph;
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(src))
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  // Anchored at the line start, so an include behind `//` does not match, nor does one in angle
  // brackets or one without a slash. Spaces around the `#` are allowed.
  const std::regex include_line(R"(^\s*#\s*include\s+"([A-Za-z0-9_]+)/)");
  for (const auto& folder : folders) {
    // Creates the entry even for a folder that includes nothing, so the graph's size is the number
    // of folders.
    graph[folder];
    for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
      if (!entry.is_regular_file()) continue;
      auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (!std::regex_search(line, m, include_line)) continue;
        std::string target = m[1];
        if (target == folder || !folders.contains(target)) continue;
        // Keeps the first including file met for each pair; later ones leave the entry as it is.
        graph[folder].try_emplace(target, fs::relative(entry.path(), src).generic_string());
      }
    }
  }
  return graph;
}

// Every group of folders that reach each other (Tarjan's strongly connected
// components of more than one folder), each told as one circle through all
// of its folders where one exists, else as its folders and their edges.
std::vector<std::string> folder_circles(const IncludeGraph& graph) {
  // `index` is the order of first visit; `low` is the smallest index a folder is known to reach
  // among those still on the stack.
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  std::vector<std::vector<std::string>> groups;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack.insert(v);
    auto it = graph.find(v);
    if (it != graph.end()) {
      for (const auto& [w, file] : it->second) {
        if (!index.contains(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.contains(w)) {
          // A folder already visited but off the stack belongs to a finished group, so an edge to
          // it must not lower `low`, or separate groups would merge.
          low[v] = std::min(low[v], index[w]);
        }
      }
    }
    // Only the first visited folder of a group keeps `low` equal to `index`; the others stay on
    // the stack until it pops them all.
    if (low[v] != index[v]) return;
    std::vector<std::string> group;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      group.push_back(w);
    } while (w != v);
    if (group.size() > 1) groups.push_back(group);
  };
  for (const auto& [v, edges] : graph)
    if (!index.contains(v)) visit(v);

  std::vector<std::string> told;
  for (auto& group : groups) {
    std::sort(group.begin(), group.end());
    std::set<std::string> members(group.begin(), group.end());
    std::ostringstream text;
    text << "these folders include each other: ";
    for (size_t i = 0; i < group.size(); ++i) text << (i ? ", " : "") << group[i];
    text << "\n";
    // `at` cannot throw here: each member of a group of two or more has an outgoing edge, hence an
    // entry.
    for (const auto& from : group)
      for (const auto& [to, file] : graph.at(from))
        if (members.contains(to)) text << "  " << from << " -> " << to << " (" << file << ")\n";
    told.push_back(text.str());
  }
  // Together with the sorted members, this makes the report independent of the visiting order.
  std::sort(told.begin(), told.end());
  return told;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& t : texts) all += t;
  return all;
}

TEST(FolderLayers, NoTwoFoldersOfTheSourceTreeIncludeEachOther) {
  auto graph = read_include_graph(fs::path(QT_SOURCE_DIR) / "src");
  // A nearly empty graph would have no circles and pass without checking anything.
  ASSERT_GT(graph.size(), 10u);
  auto circles = folder_circles(graph);
  EXPECT_TRUE(circles.empty()) << joined(circles);
}

// Traced: alpha, beta and gamma get indexes 0, 1 and 2; gamma's edge back to alpha lowers its
// `low` to 0, which beta takes over, so alpha pops all three. core, at 3, forms a group alone and
// is dropped.
TEST(FolderLayers, ACircleIsFoundAndNamedWithItsFiles) {
  test::TempHome home;
  auto src = home.root() / "src";
  auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((src / rel).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // graph is read.
    std::ofstream(src / rel) << text;
  };
  write("core/a.hpp", "#pragma once\n");
  write("net/http.cpp", "#include \"core/a.hpp\"\n");
  write("alpha/x.cpp", "#include \"beta/y.hpp\"\n#include \"core/a.hpp\"\n");
  write("beta/y.hpp", "#pragma once\n  #  include \"gamma/z.hpp\"\n");
  write("gamma/z.hpp", "#pragma once\n#include \"alpha/x.hpp\"\n#include <alpha/ignored.hpp>\n");
  write("alpha/x.hpp", "#pragma once\n");
  // `net/http.hpp` is never written: the edge comes from the folder name alone, not from an
  // existing target.
  write("delta/d.cpp", "#include \"net/http.hpp\"\n// #include \"delta/d.hpp\" is the folder itself\n");
  write("net/back.hpp", "#include \"delta/d.hpp\"\n");
  write("docs/readme.md", "#include \"alpha/x.hpp\"\n");

  auto circles = folder_circles(read_include_graph(src));
  ASSERT_EQ(circles.size(), 2u) << joined(circles);
  EXPECT_EQ(circles[0] + circles[1],
            "these folders include each other: alpha, beta, gamma\n"
            "  alpha -> beta (alpha/x.cpp)\n"
            "  beta -> gamma (beta/y.hpp)\n"
            "  gamma -> alpha (gamma/z.hpp)\n"
            "these folders include each other: delta, net\n"
            "  delta -> net (delta/d.cpp)\n"
            "  net -> delta (net/back.hpp)\n");

  // Each removal takes one edge out of one circle; the remaining edges, such as alpha to beta to
  // gamma, must no longer be reported.
  fs::remove(src / "net/back.hpp");
  fs::remove(src / "gamma/z.hpp");
  EXPECT_TRUE(folder_circles(read_include_graph(src)).empty());
}

}  // namespace
}  // namespace qt::tree
