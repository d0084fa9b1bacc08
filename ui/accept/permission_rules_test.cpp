/*
 * Feeds hand-made grants, kinds and profiles to permission_box_states and checks the resulting
 * states. The table tries the restrictions row by row, the second test follows the lock on 16
 * through a box being turned on, and the third sets a profile's changeable flags apart from the
 * grants. All three use order(), so a change there shifts the positions they read.
 */
#include "ui/accept/permission_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/records/permission.h"

namespace ui {
namespace {

// The accept window's box order: every permission but 4 (no box), 0..16.
std::vector<std::uint32_t> order() {
  // Position and tag agree up to 3 and part after the gap: position 4 holds tag 5 and the last one
  // holds 16. The fixed indexes 0 and 1 in the tests rely on this.
  std::vector<std::uint32_t> out;
  for (std::uint32_t t = 0; t <= 16; ++t) {
    if (t != 4) out.push_back(t);
  }
  return out;
}

// One row of the table. A tag named in neither want set goes unchecked, so a row states only what
// its restriction is about.
struct case_t {
  const char* what;
  std::set<std::uint32_t> allowed;  // empty: all
  std::uint32_t kind = 1;
  std::uint32_t audio_mode = 1;
  const char* profile = "_full_access";
  std::set<std::uint32_t> not_installed;
  std::set<std::uint32_t> want_enabled;   // checked when given
  std::set<std::uint32_t> want_disabled;  // checked when given
};

TEST(permission_rules, the_enabling_table) {
  const std::set<std::uint32_t> all = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::set<std::uint32_t> no_clipboard = all;
  no_clipboard.erase(2);
  std::set<std::uint32_t> no_input = all;
  no_input.erase(0);
  // Kinds 10 and 200 have bit 0 clear, which leaves 5, 9, 10 and 14 enabled although everything is
  // granted.
  const case_t cases[] = {
      {"everything granted in a desktop session", {}, 1, 1, "_full_access", {}, all, {}},
      {"audio transmission off", {}, 1, 0, "_full_access", {}, {}, {1}},
      {"clipboard files need the clipboard", no_clipboard, 1, 1, "_full_access", {}, {}, {12}},
      {"the input-bound ones need input", no_input, 1, 1, "_full_access", {}, {}, {3, 6, 11, 13}},
      {"a file-transfer session",
       {},
       10,
       1,
       "_full_access",
       {},
       {5, 9, 10, 14},
       {0, 1, 2, 3, 6, 7, 8, 11, 12, 13, 15, 16}},
      {"a VPN session", {}, 200, 1, "_full_access", {}, {5, 9, 10, 14}, {0, 2, 7}},
      {"not installed", {}, 1, 1, "_full_access", {7}, {}, {7}},
      {"16 never for the previous session", {}, 1, 1, "_previous_session", {}, {}, {16}},
      {"16 never for a fixed profile but full access", {}, 1, 1, "_default", {}, {}, {16}},
      {"16 for a custom profile", {}, 1, 1, "mine", {}, {16}, {}},
  };
  for (const case_t& c : cases) {
    // The profile pointer stays null, so every box counts as changeable and the profile name
    // influences 16 alone.
    box_rule_inputs_t in;
    in.allowed = [&c](std::uint32_t t) { return c.allowed.empty() || c.allowed.count(t) != 0; };
    in.installed = [&c](std::uint32_t t) { return c.not_installed.count(t) == 0; };
    in.feature = [](std::uint32_t) { return true; };
    in.session_kind = c.kind;
    in.audio_transmit_mode = c.audio_mode;
    in.profile_name = c.profile;
    const std::vector<std::uint32_t> tags = order();
    const std::vector<box_state_t> states = permission_box_states(tags, in);
    ASSERT_EQ(states.size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (c.want_enabled.count(tags[i]) != 0) {
        EXPECT_TRUE(states[i].enabled) << c.what << " " << tags[i];
      }
      if (c.want_disabled.count(tags[i]) != 0) {
        EXPECT_FALSE(states[i].enabled) << c.what << " " << tags[i];
      }
    }
    // With audio mode 0 the box must be off as well as disabled, although the session grants
    // audio.
    if (c.audio_mode == 0) {
      EXPECT_FALSE(states[1].on) << c.what;
    }
  }
}

// Audio is not granted but its box can be changed, so it is an enabled box that is off, and the
// running check has failed by the time 16 is reached.
TEST(permission_rules, sixteen_needs_every_enabled_box_before_it_on) {
  box_rule_inputs_t in;
  in.allowed = [](std::uint32_t t) { return t != app::permission_audio; };
  in.installed = [](std::uint32_t) { return true; };
  in.feature = [](std::uint32_t) { return true; };
  in.profile_name = "mine";
  const std::vector<std::uint32_t> tags = order();
  std::vector<box_state_t> states = permission_box_states(tags, in);
  EXPECT_FALSE(states.back().enabled);
  EXPECT_FALSE(states.back().on);
  EXPECT_FALSE(modify_forbidden_windows_unlocked(tags, states, "mine"));
  // The audio box turned on unlocks it, but not for a fixed profile.
  states[1].on = true;
  EXPECT_TRUE(modify_forbidden_windows_unlocked(tags, states, "mine"));
  EXPECT_FALSE(modify_forbidden_windows_unlocked(tags, states, "_screen_sharing"));
  EXPECT_TRUE(modify_forbidden_windows_unlocked(tags, states, "_full_access"));
}

TEST(permission_rules, a_profiles_changeable_flags_hold) {
  app::permission_profile_t profile;
  // Only the input flag is set. Audio is granted all the same, so its box shows as on while
  // staying disabled.
  profile.changeable_in_accept_window[app::permission_input] = 1;
  box_rule_inputs_t in;
  in.allowed = [](std::uint32_t) { return true; };
  in.installed = [](std::uint32_t) { return true; };
  in.feature = [](std::uint32_t) { return true; };
  in.profile_name = "mine";
  in.profile = &profile;
  const std::vector<box_state_t> states = permission_box_states(order(), in);
  EXPECT_TRUE(states[0].enabled);
  EXPECT_FALSE(states[1].enabled);
  EXPECT_TRUE(states[1].on);
}

}  // namespace
}  // namespace ui
