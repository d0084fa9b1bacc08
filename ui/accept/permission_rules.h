#pragma once
// Which permission boxes of the accept window are on and which the console
// user may change, from the session's grants, the installation, the
// feature switches, the session kind and the selected profile. Pure.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/strings/string.h"
#include "protocol/records/permission_profile.h"

namespace ui {

struct box_rule_inputs_t {
  std::function<bool(std::uint32_t)> allowed;    // the session grants it now
  std::function<bool(std::uint32_t)> installed;  // this installation supports it
  std::function<bool(std::uint32_t)> feature;    // the feature switches let it be
  std::uint32_t session_kind = 1;
  std::uint32_t audio_transmit_mode = 1;  // "tq.audio.transmit_mode"
  base::string_t profile_name;            // the selected profile
  // The profile whose changeable flags apply; null: every box changeable.
  const app::permission_profile_t* profile = nullptr;
};

struct box_state_t {
  bool on = false;
  bool enabled = false;
};

// One state per tag of `order` (the boxes' order).
std::vector<box_state_t> permission_box_states(const std::vector<std::uint32_t>& order,
                                               const box_rule_inputs_t& in);

// After a box was turned on: whether the box of permission 16 may be
// enabled now (every enabled box before it on, the profile permits it).
bool modify_forbidden_windows_unlocked(const std::vector<std::uint32_t>& order,
                                       const std::vector<box_state_t>& states,
                                       const base::string_t& profile_name);

// "_previous_session", or a fixed profile other than "_full_access".
bool profile_refuses_modify_forbidden(const base::string_t& profile_name);

}  // namespace ui
