#include "protocol/service/registration_sets.h"

#include <array>

namespace app {
namespace {

constexpr std::array<std::uint8_t, 2> role_link_accept_ids{0x00, 0x44};

constexpr std::array<std::uint8_t, 53> role_link_serve_ids{
    0x16, 0x07, 0x25, 0x12, 0x13, 0x03, 0x19, 0x1f, 0x1b, 0x26, 0x2f, 0x1d, 0x23, 0x2e,
    0x44, 0x45, 0x59, 0x37, 0x38, 0x4f, 0x31, 0x33, 0x35, 0x47, 0x3b, 0x3f, 0x40, 0x2d,
    0x4b, 0x4a, 0x55, 0x57, 0x1a, 0x62, 0x63, 0x5d, 0x5e, 0x61, 0x66, 0x67, 0x6a, 0x6b,
    0x6c, 0x6d, 0x6e, 0x72, 0x75, 0x76, 0x78, 0x7b, 0x3d, 0x7d, 0x7e};

constexpr std::array<std::uint8_t, 1> incoming_connection_ids{0x00};

constexpr std::array<std::uint8_t, 13> playback_session_ids{
    0x03, 0x04, 0x0f, 0x0a, 0x51, 0x0c, 0x01, 0x0b, 0x00, 0x14, 0x0e, 0x15, 0x2b};

constexpr std::array<std::uint8_t, 23> session_process_ids{
    0x03, 0x04, 0x0f, 0x0a, 0x51, 0x0c, 0x01, 0x0b, 0x2d, 0x00, 0x14, 0x17,
    0x1e, 0x2c, 0x0e, 0x15, 0x42, 0x53, 0x55, 0x61, 0x5a, 0x73, 0x77};

constexpr std::array<std::uint8_t, 17> session_peer_ids{0x01, 0x02, 0x05, 0x03, 0x04, 0x4a,
                                                        0x4b, 0x18, 0x1a, 0x1f, 0x20, 0x06,
                                                        0x4d, 0x50, 0x28, 0x29, 0x00};

struct taker_row_t {
  std::uint8_t id;
  std::uint16_t takers;
};

constexpr std::uint16_t main = taker_main_handler;

constexpr std::array<taker_row_t, 54> role_link_taker_table{{
    {0x00, taker_link_start | taker_session_loop},
    {0x03, main | taker_session_setup | taker_session_loop | taker_auth_dialogue},
    {0x07, main},
    {0x12, main},
    {0x13, main},
    {0x16, main},
    {0x19, main},
    {0x1a, main},
    {0x1b, main},
    {0x1d, main},
    {0x1f, main},
    {0x23, main},
    {0x25, main},
    {0x26, main},
    {0x2d, main},
    {0x2e, main},
    {0x2f, main},
    {0x31, main},
    {0x33, main},
    {0x35, main},
    {0x37, taker_nobody},
    {0x38, main},
    {0x3b, main},
    {0x3d, main},
    {0x3f, main},
    {0x40, main},
    {0x44, main},
    {0x45, main},
    {0x47, main},
    {0x4a, main},
    {0x4b, main | taker_wol_service},
    {0x4f, main},
    {0x55, main | taker_session_loop},
    {0x57, main},
    {0x59, main},
    {0x5d, main},
    {0x5e, main},
    {0x61, taker_auth_dialogue},
    {0x62, taker_nobody},
    {0x63, main},
    {0x66, main},
    {0x67, main},
    {0x6a, main},
    {0x6b, main},
    {0x6c, main},
    {0x6d, main},
    {0x6e, main},
    {0x72, main},
    {0x75, main},
    {0x76, main},
    {0x78, main | taker_support_queue},
    {0x7b, main | taker_session_loop},
    {0x7d, main},
    {0x7e, main},
}};

}  // namespace

std::span<const std::uint8_t> registration_ids(registration_set_t set) {
  switch (set) {
    case registration_set_t::role_link_accept:
      return role_link_accept_ids;
    case registration_set_t::role_link_serve:
      return role_link_serve_ids;
    case registration_set_t::incoming_connection:
      return incoming_connection_ids;
    case registration_set_t::playback_session:
      return playback_session_ids;
    case registration_set_t::session_process:
      return session_process_ids;
    case registration_set_t::session_peer:
      return session_peer_ids;
  }
  return {};
}

std::uint16_t role_link_takers(std::uint8_t id) {
  for (const taker_row_t& row : role_link_taker_table) {
    if (row.id == id) return row.takers;
  }
  return taker_nobody;
}

}  // namespace app
