#pragma once
// An application state in a temporary home, with small helpers for reading
// the database and the file tree of instances.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "state/app_state.hpp"
#include "state/instance_row.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

class InstanceStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = state::AppState::create(home.data_dir(), home.config_dir());
    ASSERT_TRUE(s) << s.error().display();
    state = std::move(*s);
  }

  void sql(const std::string& text) {
    auto r = state->db.lock()->exec(text);
    ASSERT_TRUE(r) << r.error().display();
  }
  int64_t scalar(const std::string& text) {
    auto db = state->db.lock();
    auto st = db->prepare(text);
    EXPECT_TRUE(st);
    EXPECT_TRUE(*st->step());
    return *st->i64_at(0);
  }
  std::filesystem::path game_dir(const std::string& id) const { return state::instance_game_dir(state->data_dir, id); }

  TempHome home;
  std::unique_ptr<state::AppState> state;
};

// Every path below a folder, relative, folders with a trailing "/".
inline std::set<std::string> tree(const std::filesystem::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    auto rel = std::filesystem::relative(it->path(), root).string();
    out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  return out;
}

}  // namespace qt::test
