#include "protocol/session/connect_steps.h"

#include <gtest/gtest.h>

#include "base/error/result.h"
#include "protocol/session/session_features.h"

namespace app {
namespace {

using reaction_t = connect_step_reaction_t;

TEST(connect_steps, reactions_by_step) {
  struct row_t {
    std::uint8_t step;
    reaction_t::action_t action;
    std::uint8_t state;
  };
  const row_t rows[] = {
      {3, reaction_t::set_state, 4},
      {4, reaction_t::reset_and_answer, 0},
      {6, reaction_t::own_handler, 0},
      {8, reaction_t::set_state, 2},
      {9, reaction_t::to_listener, 0},
      {10, reaction_t::mark_restart, 0},
      {11, reaction_t::clear_restart_set_state, 8},
      {12, reaction_t::clear_restart_set_state, 10},
      {13, reaction_t::clear_restart_set_state, 9},
      {14, reaction_t::set_state, 12},
      {15, reaction_t::report_unknown, 0},
      {17, reaction_t::clear_restart_set_state, 17},
  };
  for (const row_t& row : rows) {
    const reaction_t reaction = connect_step_reaction(row.step);
    EXPECT_EQ(reaction.action, row.action) << int(row.step);
    EXPECT_EQ(reaction.state, row.state) << int(row.step);
  }
  EXPECT_EQ(connect_step_reaction(4).answer, 5);
  EXPECT_EQ(connect_step_reaction(10).end_reason, std::uint32_t(desk_rt_restarting));
  EXPECT_EQ(connect_step_reaction(10).status, 6);
  EXPECT_EQ(connect_step_reaction(15).status, 4);
  for (const std::uint8_t ignored : {0, 1, 2, 5, 7, 16, 18, 100, 255}) {
    EXPECT_EQ(connect_step_reaction(ignored).action, reaction_t::ignore) << int(ignored);
  }
}

TEST(connect_steps, peer_events_translate) {
  using t = peer_event_translation_t;
  EXPECT_EQ(translate_peer_event(0).phase, t::authentication);
  EXPECT_EQ(translate_peer_event(0).action, t::auth_state);
  EXPECT_EQ(translate_peer_event(0).value, 1);
  EXPECT_EQ(translate_peer_event(1).action, t::switch_sides);
  const t by_bit = translate_peer_event(2);
  EXPECT_EQ(by_bit.action, t::connect_step_by_bit2);
  EXPECT_EQ(by_bit.value, 14);
  EXPECT_EQ(by_bit.alt_value, 3);
  EXPECT_EQ(translate_peer_event(3).action, t::connect_step_then_drain);
  EXPECT_EQ(translate_peer_event(3).value, 4);
  EXPECT_EQ(translate_peer_event(7).action, t::connect_step_if_allowed);
  EXPECT_EQ(translate_peer_event(7).value, 6);
  const std::uint8_t actions[][2] = {{6, 5}, {9, 7}, {10, 8}, {11, 9}};
  for (const auto& pair : actions) {
    EXPECT_EQ(translate_peer_event(pair[0]).action, t::session_action);
    EXPECT_EQ(translate_peer_event(pair[0]).value, pair[1]);
  }
  EXPECT_EQ(translate_peer_event(12).value, 8);
  EXPECT_EQ(translate_peer_event(13).value, 9);
  for (const std::uint8_t other : {4, 5, 8, 14, 200}) {
    EXPECT_EQ(translate_peer_event(other).action, t::log_only) << int(other);
  }
}

TEST(session_features, format) {
  EXPECT_STREQ(format_session_features(0).c_str(), "invalid");
  EXPECT_STREQ(format_session_features(session_feature_deskrt | session_feature_chat).c_str(),
               "deskrt, chat");
  EXPECT_STREQ(format_session_features(1u << 9).c_str(), "9");
  EXPECT_STREQ(format_session_features(session_feature_vpn | (1u << 9) | (1u << 31)).c_str(),
               "vpn, 9 31");
  EXPECT_STREQ(format_session_features(0xff).c_str(),
               "deskrt, filebrowser, clipboard, chat, audio, input, tcp_tunnel, vpn");
}

}  // namespace
}  // namespace app
