#pragma once
// A fresh HOME with its XDG folders, removed at the end of the test.

#include <filesystem>
#include <string>
#include <vector>

namespace qt::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const;    // .../share/app.quarrytide.launcher
  std::filesystem::path config_dir() const;  // .../config/app.quarrytide.launcher
  std::filesystem::path log_dir() const;
  // Environment entries for a child process ("HOME=...", "XDG_...").
  std::vector<std::string> env() const;
  // Points this process's HOME and XDG variables here (restored afterwards).
  void apply_to_process();

 private:
  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
  bool applied_ = false;
};

std::filesystem::path fixtures_dir();
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

}  // namespace qt::test
