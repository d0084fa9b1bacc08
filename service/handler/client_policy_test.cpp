#include "service/handler/client_policy.h"

#include <gtest/gtest.h>

#include "app/ipc/ipc_role.h"

namespace app {
namespace {

constexpr std::uint32_t console = 1000;
constexpr std::uint32_t other = 1001;

// The lowest role a row admits.
std::uint32_t admitted_role(const policy_row_t& row) {
  for (std::uint32_t role = 1; role <= 8; ++role) {
    if (row.roles == 0 || (row.roles & role_bit(role)) != 0) return role;
  }
  return 0;
}

// A role the row does not admit; 0 when it admits every role.
std::uint32_t refused_role(const policy_row_t& row) {
  if (row.roles == 0) return 0;
  for (std::uint32_t role = 1; role <= 8; ++role) {
    if ((row.roles & role_bit(role)) == 0) return role;
  }
  return 0;
}

policy_facts_t facts(bool system_wide) {
  policy_facts_t f;
  f.system_wide = system_wide;
  f.service_uid = system_wide ? 0 : console;
  f.console_uid = console;
  f.session_running = true;
  f.last_frontend_of_user = true;
  return f;
}

TEST(client_policy, every_row_admits_its_sender_and_refuses_other_users_and_wrong_roles) {
  for (bool system_wide : {true, false}) {
    for (const policy_row_t& row : client_policy_table()) {
      SCOPED_TRACE(::testing::Message()
                   << "0x" << std::hex << unsigned{row.id} << std::dec << " kind " << row.kind
                   << " " << row.what << (system_wide ? " system-wide" : " per user"));
      const policy_facts_t f = facts(system_wide);
      const std::uint32_t role = admitted_role(row);
      EXPECT_TRUE(decide(row, {console, role, 10}, f).admitted);
      if (row.reach == policy_reach_t::own_user) continue;
      if (row.reach != policy_reach_t::role_only) {
        EXPECT_FALSE(decide(row, {other, role, 11}, f).admitted);
      }
      if (const std::uint32_t wrong = refused_role(row)) {
        EXPECT_FALSE(decide(row, {console, wrong, 12}, f).admitted);
      }
      // An unverified link never has a role.
      if (row.roles != 0) {
        EXPECT_FALSE(decide(row, {console, 0, 13}, f).admitted);
      }
    }
  }
}

TEST(client_policy, root_acts_for_the_machine_but_blocks_no_input_and_answers_for_no_role) {
  const policy_facts_t f = facts(true);
  for (const policy_row_t& row : client_policy_table()) {
    SCOPED_TRACE(row.what);
    const bool admitted = decide(row, {0, ipc_role_settings, 1}, f).admitted;
    const bool expected =
        row.reach != policy_reach_t::console_backend &&
        (row.reach != policy_reach_t::role_only || (row.roles & role_bit(ipc_role_settings)) != 0);
    EXPECT_EQ(admitted, expected);
  }
}

TEST(client_policy, stop_and_input_block_depend_on_the_service_state) {
  const policy_row_t* stop = find_policy_row(0x12, 0);
  const policy_row_t* block = find_policy_row(0x45, 2);
  ASSERT_NE(stop, nullptr);
  ASSERT_NE(block, nullptr);
  policy_facts_t f = facts(true);
  f.last_frontend_of_user = false;
  EXPECT_FALSE(decide(*stop, {console, ipc_role_frontend, 1}, f).admitted);
  EXPECT_TRUE(decide(*stop, {0, ipc_role_frontend, 1}, f).admitted);
  f.session_running = false;
  EXPECT_FALSE(decide(*block, {console, ipc_role_backend, 1}, f).admitted);
  // Nobody at the console: no backend is the console user's.
  f = facts(true);
  f.console_uid = 0;
  EXPECT_FALSE(decide(*block, {0, ipc_role_backend, 1}, f).admitted);
  // The per-user service of another user than the console's blocks nothing.
  f = facts(false);
  f.service_uid = other;
  EXPECT_FALSE(decide(*block, {console, ipc_role_backend, 1}, f).admitted);
}

TEST(client_policy, a_kind_row_wins_over_the_ids_other_kinds) {
  EXPECT_EQ(find_policy_row(0x12, 0)->reach, policy_reach_t::last_frontend);
  EXPECT_EQ(find_policy_row(0x12, 3)->reach, policy_reach_t::machine);
  // Kinds 1 and 2 of 0x12 stay with the sender's own user.
  EXPECT_EQ(find_policy_row(0x12, 2), nullptr);
  EXPECT_TRUE(decide_packet(0x12, 2, {other, ipc_role_frontend, 1}, facts(true)).admitted);
  EXPECT_EQ(find_policy_row(0x45, 3), nullptr);
  EXPECT_EQ(find_policy_row(0x76, 99)->reach, policy_reach_t::machine);
}

}  // namespace
}  // namespace app
