#include "session/outgoing/frontend/frontend_command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace app {
namespace {

// The table is looked up by kind: one entry per command, at its own
// place, each with a name of its own.
TEST(frontend_command_table, holds_each_command_once_at_its_kind) {
  const auto entries = frontend_command_table_t::entries();
  ASSERT_EQ(entries.size(), std::size_t{frontend_command_t::sysinfo} + 1);
  std::set<std::string> names;
  for (std::size_t at = 0; at < entries.size(); ++at) {
    EXPECT_EQ(static_cast<std::size_t>(entries[at].kind), at) << entries[at].name;
    EXPECT_TRUE(names.insert(entries[at].name).second) << entries[at].name;
    EXPECT_NE(entries[at].handle, nullptr) << entries[at].name;
  }
  // What belongs to the user or this machine runs without a session.
  for (const auto kind :
       {frontend_command_t::code, frontend_command_t::wol_add, frontend_command_t::account_login,
        frontend_command_t::account_logout, frontend_command_t::message_action}) {
    EXPECT_FALSE(entries[kind].needs_session) << entries[kind].name;
  }
}

}  // namespace
}  // namespace app
