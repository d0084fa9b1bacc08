#include "protocol/session/connect_steps.h"

#include <array>

#include "base/error/result.h"

namespace app {
namespace {

using reaction_t = connect_step_reaction_t;

struct step_row_t {
  std::uint8_t step;
  reaction_t reaction;
};

constexpr std::array<step_row_t, 12> step_table{{
    {3, {reaction_t::set_state, 4, 0, 0, 0}},
    {4, {reaction_t::reset_and_answer, 0, connect_step_reset_done, 0, 0}},
    {6, {reaction_t::own_handler, 0, 0, 0, 0}},
    {8, {reaction_t::set_state, 2, 0, 0, 0}},
    {9, {reaction_t::to_listener, 0, 0, 0, 0}},
    {10, {reaction_t::mark_restart, 0, 0, 6, desk_rt_restarting}},
    {11, {reaction_t::clear_restart_set_state, 8, 0, 0, 0}},
    {12, {reaction_t::clear_restart_set_state, 10, 0, 0, 0}},
    {13, {reaction_t::clear_restart_set_state, 9, 0, 0, 0}},
    {14, {reaction_t::set_state, 12, 0, 0, 0}},
    {15, {reaction_t::report_unknown, 0, 0, 4, 0}},
    {17, {reaction_t::clear_restart_set_state, 17, 0, 0, 0}},
}};

using translation_t = peer_event_translation_t;

struct event_row_t {
  std::uint8_t kind;
  translation_t translation;
};

constexpr std::array<event_row_t, 11> event_table{{
    {0, {translation_t::authentication, translation_t::auth_state, 1, 0}},
    {1, {translation_t::session, translation_t::switch_sides, 0, 0}},
    {2, {translation_t::session, translation_t::connect_step_by_bit2, 14, 3}},
    {3, {translation_t::session, translation_t::connect_step_then_drain, 4, 0}},
    {6, {translation_t::session, translation_t::session_action, 5, 0}},
    {7, {translation_t::session, translation_t::connect_step_if_allowed, 6, 0}},
    {9, {translation_t::session, translation_t::session_action, 7, 0}},
    {10, {translation_t::session, translation_t::session_action, 8, 0}},
    {11, {translation_t::session, translation_t::session_action, 9, 0}},
    {12, {translation_t::session, translation_t::connect_step, 8, 0}},
    {13, {translation_t::session, translation_t::connect_step, 9, 0}},
}};

}  // namespace

connect_step_reaction_t connect_step_reaction(std::uint8_t step) {
  for (const step_row_t& row : step_table) {
    if (row.step == step) return row.reaction;
  }
  return {};
}

peer_event_translation_t translate_peer_event(std::uint8_t event_kind) {
  for (const event_row_t& row : event_table) {
    if (row.kind == event_kind) return row.translation;
  }
  return {};
}

}  // namespace app
