#include "ui/settings/setting_access.h"

#include <gtest/gtest.h>

#include "ui/settings/settings_test_util.h"

namespace ui {
namespace {

class setting_access_test : public testing::settings_store_test {};

TEST_F(setting_access_test, a_forced_value_reads_forced_and_a_user_write_does_not_change_it) {
  policy("tq.security.frontend_clipboard", "0");
  EXPECT_TRUE(
      write_flag(&store_, config::config_location_user, "tq.security.frontend_clipboard", true));
  EXPECT_EQ(at(config::config_location_user, "tq.security.frontend_clipboard"), "1");
  const setting_read_t<bool> read = read_flag(&store_, "tq.security.frontend_clipboard");
  EXPECT_FALSE(read.value);
  EXPECT_TRUE(read.forced);
}

TEST_F(setting_access_test, an_unsigned_flag_of_1000_reads_on) {
  system("tq.security.sess.lock_remote_account", "1000");
  EXPECT_TRUE(read_flag(&store_, "tq.security.sess.lock_remote_account").value);
  EXPECT_FALSE(read_flag(&store_, "tq.security.sess.lock_remote_account").forced);
}

TEST_F(setting_access_test, a_location_zero_handle_reads_and_never_writes) {
  setting_t<uint32_t> handle(&store_, config::config_location_none,
                             "tq.security.sess.lock_remote_account");
  EXPECT_EQ(handle.read().value, 0u);
  const std::string before = file("system.conf") + file("user.conf") + file("service.conf");
  EXPECT_FALSE(handle.write(1));
  EXPECT_FALSE(write_flag(&store_, config::config_location_none,
                          "tq.security.sess.lock_remote_account", true));
  EXPECT_EQ(file("system.conf") + file("user.conf") + file("service.conf"), before);
  EXPECT_EQ(handle.read().value, 0u);
}

TEST_F(setting_access_test, the_write_helpers_store_their_text_forms) {
  ASSERT_TRUE(store_.set_uint32(config::config_location_system, "tq.ui.lang", 42));
  EXPECT_EQ(at(config::config_location_system, "tq.ui.lang"), "42");
  ASSERT_TRUE(store_.set_string(config::config_location_user, "tq.ui.lang", "de"));
  setting_t<base::string_t> lang(&store_, config::config_location_user, "tq.ui.lang");
  EXPECT_EQ(app::test::str(lang.read().value), "de");
  ASSERT_TRUE(lang.write("fr"));
  EXPECT_EQ(read("tq.ui.lang"), "fr");
}

}  // namespace
}  // namespace ui
