#pragma once
// A display source that answers from a list the caller sets up, for tests
// of the code above the display layer. Installing it replaces the system's
// source until the object goes.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/display_source.h"

namespace platform {

class scripted_display_source_t : public i_display_source_t {
 public:
  scripted_display_source_t() { set_display_source(this); }
  ~scripted_display_source_t() override { set_display_source(nullptr); }
  scripted_display_source_t(const scripted_display_source_t&) = delete;
  scripted_display_source_t& operator=(const scripted_display_source_t&) = delete;

  int list(std::vector<display_info_t>& out) override {
    ++list_calls;
    if (list_error != 0) return list_error;
    out = displays;
    return 0;
  }

  int set_mode(std::uint32_t display_id, const display_mode_t& mode) override {
    set_mode_calls.emplace_back(display_id, mode);
    const auto refusal = refused.find(mode.handle);
    if (refusal != refused.end()) return refusal->second;
    for (display_info_t& display : displays) {
      if (display.id != display_id) continue;
      display.width = display.pixels_wide = mode.width;
      display.height = display.pixels_high = mode.height;
      return 0;
    }
    return -1;
  }

  std::vector<display_info_t> displays;
  // Non-zero: list fails with this code.
  int list_error = 0;
  // Mode handles that set_mode refuses, with the code it answers.
  std::map<std::uint64_t, int> refused;

  int list_calls = 0;
  std::vector<std::pair<std::uint32_t, display_mode_t>> set_mode_calls;
};

}  // namespace platform
