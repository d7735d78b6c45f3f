/*
 * Gives a test its own randomly named folder under the system's temporary one and deletes it on
 * destruction. The path getters and env() derive from that one root, so they agree on where things
 * lie. Separate helpers read and write whole files as raw bytes.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "build_settings.hpp"
#include "core/random.hpp"

namespace qt::test {

namespace {
// Must name every variable env() sets, or the destructor would leave it changed.
const char* kVars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"};
}

TempHome::TempHome() {
  root_ = std::filesystem::temp_directory_path() / ("qt-test-" + core::random::hex(6));
  std::filesystem::create_directories(root_);
}

TempHome::~TempHome() {
  if (applied_)
    for (auto& [k, v] : saved_) {
      // Empty stands for a variable that was unset, so it is removed again.
      if (v.empty())
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
  // The error_code overload reports failure without throwing, which in a destructor would end the
  // process.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempHome::data_dir() const { return root_ / "share" / build::kAppIdentifier; }
std::filesystem::path TempHome::config_dir() const { return root_ / "config" / build::kAppIdentifier; }
std::filesystem::path TempHome::log_dir() const { return root_ / "state" / build::kAppIdentifier / "logs"; }

std::vector<std::string> TempHome::env() const {
  return {"HOME=" + root_.string(), "XDG_DATA_HOME=" + (root_ / "share").string(),
          "XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_STATE_HOME=" + (root_ / "state").string(),
          "XDG_CACHE_HOME=" + (root_ / "cache").string()};
}

void TempHome::apply_to_process() {
  for (const char* k : kVars) {
    const char* v = std::getenv(k);
    saved_.emplace_back(k, v ? v : "");
  }
  for (const auto& e : env()) {
    // Splits at the first '=', so "HOME=/tmp/a=b" keeps "/tmp/a=b" whole.
    auto eq = e.find('=');
    ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  applied_ = true;
}

std::filesystem::path fixtures_dir() { return QT_FIXTURES_DIR; }

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace qt::test
