#include "session/incoming/backend/permission_switch.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/records/permission.h"

namespace app {
namespace {

// The log's names, any case; everything else on the line is chat or an
// error that names what is wrong.
TEST(permission_switch_test, takes_a_state_and_a_log_name) {
  struct row_t {
    const char* line;
    bool is_switch;
    bool parsed;
    std::uint32_t permission;
    bool on;
  };
  const row_t rows[] = {
      {"/permission off TCP tunneling", true, true, permission_tcp_tunnel, false},
      {"/permission on tcp TUNNELING", true, true, permission_tcp_tunnel, true},
      {"/permission off file manager", true, true, permission_file_manager, false},
      {"/permission on input", true, true, permission_input, true},
      {"/permission maybe input", true, false, 0, false},
      {"/permission off", true, false, 0, false},
      {"/permission off tunnels", true, false, 0, false},
      {"/permission off TCP tunneling ", true, false, 0, false},
      {"/permission  off input", true, false, 0, false},
      {"/permissions off input", false, false, 0, false},
      {"hello /permission off input", false, false, 0, false},
      {"", false, false, 0, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(is_permission_switch(row.line), row.is_switch);
    std::string error;
    const std::optional<permission_switch_t> change = parse_permission_switch(row.line, error);
    ASSERT_EQ(change.has_value(), row.parsed);
    EXPECT_EQ(error.empty(), row.parsed) << error;
    if (!change) continue;
    EXPECT_EQ(change->permission, row.permission);
    EXPECT_EQ(change->on, row.on);
  }
}

}  // namespace
}  // namespace app
