#include "service/security/permission_names.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

TEST(permission_names, setting_legacy_and_log_names) {
  struct case_t {
    int32_t id;
    const char* name;
    const char* legacy;
    const char* log;
  };
  const case_t cases[] = {
      {0, "input", "control_input", "input"},
      {4, "sas", nullptr, "SAS"},
      {6, "lock_desk", "lock_account", "lock account"},
      {9, "tcp_tunnel", "tcp_tunnel", "TCP tunneling"},
      {12, "clipboard_files", "clipboard.files", "clipboard files"},
      {15, "user_pointer", "user_pointer", "mouse pointer"},
      {16, "modify_forbidden_windows", nullptr, "modify_forbidden_windows"},
      {17, nullptr, nullptr, "ERROR"},
      {-1, nullptr, nullptr, "ERROR"},
  };
  const auto text = [](const char* s) { return std::string(s != nullptr ? s : "(null)"); };
  for (const case_t& c : cases) {
    EXPECT_EQ(text(permission_name(static_cast<uint32_t>(c.id))), text(c.name)) << c.id;
    EXPECT_EQ(text(permission_legacy_name(static_cast<uint32_t>(c.id))), text(c.legacy)) << c.id;
    EXPECT_EQ(text(permission_log_name(c.id)), text(c.log)) << c.id;
  }
}

}  // namespace
}  // namespace app
