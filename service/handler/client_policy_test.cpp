#include "service/handler/client_policy.h"

#include <gtest/gtest.h>

#include <set>

#include "app/ipc/ipc_role.h"
#include "protocol/service/registration_sets.h"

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
  f.sender_unlocked = true;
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
        row.reach != policy_reach_t::console_backend_release &&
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
  // The unblock comes as the last session ends: taken without a session,
  // still from the console user's backend only.
  const policy_row_t* unblock = find_policy_row(0x45, 0);
  ASSERT_NE(unblock, nullptr);
  EXPECT_TRUE(decide(*unblock, {console, ipc_role_backend, 1}, f).admitted);
  EXPECT_FALSE(decide(*unblock, {other, ipc_role_backend, 1}, f).admitted);
  EXPECT_FALSE(decide(*unblock, {0, ipc_role_backend, 1}, f).admitted);
  // Nobody at the console: no backend is the console user's.
  f = facts(true);
  f.console_uid = 0;
  EXPECT_FALSE(decide(*block, {0, ipc_role_backend, 1}, f).admitted);
  // The per-user service of another user than the console's blocks nothing.
  f = facts(false);
  f.service_uid = other;
  EXPECT_FALSE(decide(*block, {console, ipc_role_backend, 1}, f).admitted);
}

// What the system-wide service does for every user changes only with an
// administrator's unlock of the sending process, or from root; a per-user
// service's user has nobody to ask.
TEST(client_policy, machine_wide_changes_wait_for_the_unlock_on_the_system_wide_service) {
  const std::uint8_t ids[] = {0x6c, 0x6d, 0x76, 0x7d, 0x7e};
  for (const std::uint8_t id : ids) {
    SCOPED_TRACE(::testing::Message() << "0x" << std::hex << unsigned{id});
    const link_identity_t user{console, ipc_role_frontend, 10};
    policy_facts_t locked = facts(true);
    locked.sender_unlocked = false;
    EXPECT_FALSE(decide_packet(id, 1, user, locked).admitted);
    EXPECT_TRUE(decide_packet(id, 1, {0, ipc_role_frontend, 10}, locked).admitted);
    EXPECT_TRUE(decide_packet(id, 1, user, facts(true)).admitted);
    // Another user's unlock admits nothing.
    EXPECT_FALSE(decide_packet(id, 1, {other, ipc_role_frontend, 11}, facts(true)).admitted);
    policy_facts_t per_user = facts(false);
    per_user.sender_unlocked = false;
    EXPECT_TRUE(decide_packet(id, 1, user, per_user).admitted);
  }
  policy_facts_t locked = facts(true);
  locked.sender_unlocked = false;
  EXPECT_TRUE(decide_packet(0x7e, 3, {console, ipc_role_frontend, 10}, locked).admitted);
}

TEST(client_policy, a_kind_row_wins_over_the_ids_other_kinds) {
  EXPECT_EQ(find_policy_row(0x12, 0)->reach, policy_reach_t::last_frontend);
  EXPECT_EQ(find_policy_row(0x12, 3)->reach, policy_reach_t::machine);
  EXPECT_EQ(find_policy_row(0x12, 2)->reach, policy_reach_t::own_user);
  EXPECT_TRUE(decide_packet(0x12, 2, {other, ipc_role_frontend, 1}, facts(true)).admitted);
  EXPECT_EQ(find_policy_row(0x45, 3)->reach, policy_reach_t::own_user);
  EXPECT_EQ(find_policy_row(0x76, 99)->reach, policy_reach_t::machine_unlocked);
  // Asking whether a two-factor key is stored changes nothing.
  EXPECT_EQ(find_policy_row(0x7e, 3)->reach, policy_reach_t::machine);
  EXPECT_EQ(find_policy_row(0x7e, 1)->reach, policy_reach_t::machine_unlocked);
  // The machine's identity on the LAN is a second row of 0x25.
  EXPECT_EQ(find_policy_row(0x25, 0)->reach, policy_reach_t::own_user);
  EXPECT_EQ(find_policy_row(0x25, identity_on_lan)->reach, policy_reach_t::machine);
}

TEST(client_policy, a_packet_or_kind_without_a_row_is_refused_even_to_root) {
  for (const auto& [id, kind] :
       std::initializer_list<std::pair<std::uint8_t, std::uint32_t>>{{0x12, 4},
                                                                     {0x12, 255},
                                                                     {0x45, 4},
                                                                     {0x37, 0},
                                                                     {0x61, 0},
                                                                     {0x62, 0},
                                                                     {0x72, 0},
                                                                     {0x00, 0},
                                                                     {0xff, 0}}) {
    SCOPED_TRACE(::testing::Message() << "0x" << std::hex << unsigned{id} << " kind " << kind);
    EXPECT_EQ(find_policy_row(id, kind), nullptr);
    for (std::uint32_t uid : {0u, console, other}) {
      EXPECT_FALSE(decide_packet(id, kind, {uid, ipc_role_frontend, 1}, facts(true)).admitted);
    }
  }
}

// Every packet the handler serves, and the row that decides it. The ids a
// link installs but no row serves are listed apart: they are logged.
TEST(client_policy, every_served_packet_has_its_row) {
  using enum policy_reach_t;
  struct served_t {
    std::uint8_t id;
    std::uint32_t kind;
    policy_reach_t reach;
  };
  const served_t served[] = {
      {0x03, 0, own_user},         {0x07, 0, own_user},         {0x12, 0, last_frontend},
      {0x12, 1, own_user},         {0x12, 2, own_user},         {0x12, 3, machine},
      {0x13, 0, machine},          {0x16, 0, machine},          {0x19, 0, machine},
      {0x1a, 0, own_user},         {0x1b, 0, own_user},         {0x1d, 0, own_user},
      {0x1f, 0, machine},          {0x23, 0, own_user},         {0x25, 0, own_user},
      {0x25, 1, machine},          {0x26, 0, own_user},         {0x2d, 0, own_user},
      {0x2e, 0, machine},          {0x2f, 0, machine},          {0x31, 0, machine},
      {0x33, 0, machine},          {0x35, 0, own_user},         {0x38, 0, machine},
      {0x3b, 0, machine},          {0x3d, 0, own_user},         {0x3f, 0, machine},
      {0x40, 0, own_user},         {0x44, 0, console_frontend}, {0x45, 0, console_backend_release},
      {0x45, 1, console_backend},  {0x45, 2, console_backend},  {0x45, 3, own_user},
      {0x47, 0, own_user},         {0x4a, 0, own_user},         {0x4b, 0, machine},
      {0x4f, 0, own_user},         {0x55, 0, own_user},         {0x57, 0, own_user},
      {0x59, 0, own_user},         {0x5d, 0, own_user},         {0x5e, 0, own_user},
      {0x63, 0, own_user},         {0x64, 0, own_user},         {0x66, 0, own_user},
      {0x67, 0, role_only},        {0x6a, 0, own_user},         {0x6b, 0, role_only},
      {0x6c, 0, machine_unlocked}, {0x6d, 0, machine_unlocked}, {0x6e, 0, own_user},
      {0x75, 0, own_user},         {0x76, 0, machine_unlocked}, {0x78, 0, machine},
      {0x7b, 0, own_user},         {0x7d, 0, machine_unlocked}, {0x7e, 0, machine_unlocked},
      {0x7e, 1, machine_unlocked}, {0x7e, 2, machine_unlocked}, {0x7e, 3, machine},
  };
  const std::set<std::uint8_t> unserved{0x37, 0x61, 0x62, 0x72};
  std::set<std::uint8_t> listed;
  for (const served_t& s : served) {
    SCOPED_TRACE(::testing::Message() << "0x" << std::hex << unsigned{s.id} << " kind " << s.kind);
    const policy_row_t* row = find_policy_row(s.id, s.kind);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->reach, s.reach) << row->what;
    listed.insert(s.id);
  }
  // Every id a link installs (and the account object's 0x64) is listed.
  std::set<std::uint8_t> installed{0x64};
  for (std::uint8_t id : registration_ids(registration_set_t::role_link_serve))
    installed.insert(id);
  for (std::uint8_t id : installed) {
    SCOPED_TRACE(::testing::Message() << "0x" << std::hex << unsigned{id});
    EXPECT_NE(listed.contains(id), unserved.contains(id));
    if (unserved.contains(id)) {
      EXPECT_EQ(find_policy_row(id, 0), nullptr);
    }
  }
  // And the table has no row beyond them.
  for (const policy_row_t& row : client_policy_table()) {
    EXPECT_TRUE(listed.contains(row.id)) << row.what;
  }
}

}  // namespace
}  // namespace app
