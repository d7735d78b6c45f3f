#pragma once
// The mark of a content file being placed: an installation holds a
// PlacingMark while it writes the file and records its row, so that a scan
// running meanwhile does not take the row for one whose file is gone.

#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace qt::catalogue {

class PlacingMark {
 public:
  // Marks the path (relative to the game directory, "/" separated, without
  // ".disabled") of the instance until the mark ends; the path stays marked
  // while any holder's mark lives.
  PlacingMark(state::AppState& state, std::string instance_id, std::string path);
  ~PlacingMark();
  PlacingMark(const PlacingMark&) = delete;
  PlacingMark& operator=(const PlacingMark&) = delete;

 private:
  state::AppState& state_;
  std::pair<std::string, std::string> key_;
};

// Whether an installation is placing this path of the instance.
bool is_being_placed(state::AppState& state, std::string_view instance_id, std::string_view path);

}  // namespace qt::catalogue
