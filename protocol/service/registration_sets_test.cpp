#include "protocol/service/registration_sets.h"

#include <gtest/gtest.h>

#include <set>

namespace app {
namespace {

TEST(registration_sets, sizes_and_order) {
  EXPECT_EQ(registration_ids(registration_set_t::role_link_accept).size(), 2u);
  EXPECT_EQ(registration_ids(registration_set_t::role_link_serve).size(), 53u);
  EXPECT_EQ(registration_ids(registration_set_t::incoming_connection).size(), 1u);
  EXPECT_EQ(registration_ids(registration_set_t::playback_session).size(), 13u);
  EXPECT_EQ(registration_ids(registration_set_t::session_process).size(), 23u);
  EXPECT_EQ(registration_ids(registration_set_t::session_peer).size(), 17u);
  // The peer set ends with the session request; the session set with 0x77.
  EXPECT_EQ(registration_ids(registration_set_t::session_peer).back(), 0x00);
  EXPECT_EQ(registration_ids(registration_set_t::session_process).back(), 0x77);
  EXPECT_EQ(registration_ids(registration_set_t::role_link_serve).front(), 0x16);
}

TEST(registration_sets, no_id_twice_within_a_set_and_takers_cover_role_link) {
  for (const auto set :
       {registration_set_t::role_link_accept, registration_set_t::role_link_serve,
        registration_set_t::incoming_connection, registration_set_t::playback_session,
        registration_set_t::session_process, registration_set_t::session_peer}) {
    std::set<std::uint8_t> seen;
    for (const std::uint8_t id : registration_ids(set)) {
      EXPECT_TRUE(seen.insert(id).second) << int(set) << " " << int(id);
    }
  }
  for (const std::uint8_t id : registration_ids(registration_set_t::role_link_serve)) {
    if (id == 0x37 || id == 0x62) {
      EXPECT_EQ(role_link_takers(id), taker_nobody) << int(id);
    } else {
      EXPECT_NE(role_link_takers(id), taker_nobody) << int(id);
    }
  }
  EXPECT_EQ(role_link_takers(0x00), taker_link_start | taker_session_loop);
  EXPECT_EQ(role_link_takers(0x61), taker_auth_dialogue);
  EXPECT_EQ(role_link_takers(0x99), taker_nobody);
}

}  // namespace
}  // namespace app
