#pragma once
// Small Java programs for tests: sources compiled with the machine's JDK into
// a jar, kept in the build folder by the hash of everything that went in, so
// each program is compiled once per build tree.
//
//   std::string jar = compile_jar({{"a.b.Main", source}}, "a.b.Main");
//
// Every class file javac writes (inner classes too) goes into the jar; with a
// main class the jar gets a manifest naming it ("\r\n" line ends, as jar does).

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/hash.hpp"
#include "core/random.hpp"
#include "core/strings.hpp"
#include "platform/process.hpp"
#include "support/mirror.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

// Class name ("a.b.Main") and its source.
using JavaSources = std::vector<std::pair<std::string, std::string>>;

inline std::string compile_jar(const JavaSources& classes, const std::string& main_class = "") {
  namespace fs = std::filesystem;
  auto java = machine_java();
  if (!java) throw std::runtime_error("no JDK on this machine");
  std::string key = main_class;
  for (const auto& [name, source] : classes) key += "\n--" + name + "\n" + source;
  const fs::path cache = fs::path(QT_BINARY_DIR) / "test-cache" / ("java-" + core::sha1_hex(key) + ".jar");
  if (fs::exists(cache)) return read_file(cache);

  const fs::path work = fs::temp_directory_path() / ("qt-javac-" + core::random::hex(8));
  std::vector<std::string> args{"-d", (work / "classes").string(), "-nowarn"};
  for (const auto& [name, source] : classes) {
    std::string rel = name;
    std::replace(rel.begin(), rel.end(), '.', '/');
    const fs::path src = work / "src" / (rel + ".java");
    write_file(src, source);
    args.push_back(src.string());
  }
  auto javac = java->parent_path() / "javac";
  auto spawned = platform::ChildProcess::spawn(javac, args, work);
  if (!spawned) throw std::runtime_error("javac: " + spawned.error().display());
  std::string diag;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(spawned->stderr_pipe.get(), buf, sizeof buf)) > 0) diag.append(buf, static_cast<size_t>(n));
  auto code = spawned->process->wait();
  if (!code || *code != 0) throw std::runtime_error("javac failed: " + diag);

  std::vector<ArchiveItem> items;
  if (!main_class.empty())
    items.push_back({"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: " + main_class + "\r\n\r\n"});
  const fs::path classes_dir = work / "classes";
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(classes_dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) items.push_back({f.lexically_relative(classes_dir).generic_string(), read_file(f)});
  std::string jar = make_zip(items);
  fs::create_directories(cache.parent_path());
  auto tmp = cache.string() + "." + core::random::hex(6);
  write_file(tmp, jar);
  fs::rename(tmp, cache);
  fs::remove_all(work);
  return jar;
}

}  // namespace qt::test
