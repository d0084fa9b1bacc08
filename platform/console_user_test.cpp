/*
 * Writes seat and session records below a test root and checks which user console_user() derives
 * from them, including what happens when a field or a file is missing. The password test uses the
 * machine's real password database instead and relies on its root entry.
 */
#include "platform/console_user.h"

#include <gtest/gtest.h>

#include "platform/root_test_util.h"

namespace {

// A file-system root of the test's own for logind's state directories.
class console_user_root_t : public platform::test::test_root_t {
 protected:
  // The source is process-wide, so one left behind by a test that stopped early at an ASSERT would
  // answer for the tests after it.
  void TearDown() override {
    platform::set_console_user_source(nullptr);
    test_root_t::TearDown();
  }
};

TEST_F(console_user_root_t, active_session_of_seat0) {
  write("run/systemd/seats/seat0", "IS_SEAT0=1\nACTIVE=2\nACTIVE_UID=1000\nSESSIONS=2 c1\n");
  write("run/systemd/sessions/2", "# private\nUID=1000\nUSER=alice\nCLASS=user\nSEAT=seat0\n");
  const auto user = platform::console_user();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->uid, 1000u);
  EXPECT_EQ(user->name, "alice");
  EXPECT_FALSE(user->login_screen);
}

TEST_F(console_user_root_t, greeter_session_is_the_login_screen) {
  write("run/systemd/seats/seat0", "ACTIVE=c1\nACTIVE_UID=118\n");
  write("run/systemd/sessions/c1", "UID=118\nUSER=gdm\nCLASS=greeter\n");
  const auto user = platform::console_user();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->uid, 118u);
  EXPECT_EQ(user->name, "gdm");
  EXPECT_TRUE(user->login_screen);
}

TEST_F(console_user_root_t, seat_without_active_session_means_nobody) {
  // The record is readable but holds no uid, which already means nobody; the console's owner is
  // not asked.
  write("run/systemd/seats/seat0", "IS_SEAT0=1\nCAN_GRAPHICAL=1\n");
  EXPECT_FALSE(platform::console_user().has_value());
}

TEST_F(console_user_root_t, uid_from_session_record_and_name_from_password_entry) {
  // Older logind versions leave ACTIVE_UID out; the session record has it.
  write("run/systemd/seats/seat0", "ACTIVE=5\n");
  // USER is left out, so the name has to come from the password entry of uid 0. Root is a valid
  // answer here, whereas the /dev/console fallback ignores it.
  write("run/systemd/sessions/5", "UID=0\nCLASS=user\n");
  const auto user = platform::console_user();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->uid, 0u);
  EXPECT_EQ(user->name, "root");
}

TEST_F(console_user_root_t, session_id_is_never_a_path) {
  write("run/systemd/seats/seat0", "ACTIVE=../../../x\n");
  // Three steps up from run/systemd/sessions lead to this file. If the id were used as a path, the
  // answer would be uid 0 instead of nobody.
  write("x", "UID=0\n");
  EXPECT_FALSE(platform::console_user().has_value());
}

TEST_F(console_user_root_t, without_logind_or_console_owner_nobody) {
  EXPECT_FALSE(platform::console_user().has_value());
}

TEST_F(console_user_root_t, source_overrides_the_system) {
  // ACTIVE_UID alone is enough for an answer, which the last check relies on.
  write("run/systemd/seats/seat0", "ACTIVE_UID=1000\n");
  // An installed function that returns no value still wins over the seat's uid 1000.
  platform::set_console_user_source([] { return std::optional<platform::console_user_t>(); });
  EXPECT_FALSE(platform::console_user().has_value());
  platform::set_console_user_source([] {
    return std::optional<platform::console_user_t>({42, "bob", false});
  });
  ASSERT_TRUE(platform::console_user().has_value());
  EXPECT_EQ(platform::console_user()->name, "bob");
  // A null pointer makes an empty std::function, which console_user() treats as none installed.
  platform::set_console_user_source(nullptr);
  EXPECT_EQ(platform::console_user()->uid, 1000u);
}

TEST(console_user, password_entries) {
  EXPECT_EQ(platform::user_name_of_uid(0), "root");
  EXPECT_EQ(platform::uid_of_user_name("root"), std::optional<std::uint32_t>(0));
  EXPECT_FALSE(platform::uid_of_user_name("no_such_user_korvane").has_value());
  EXPECT_FALSE(platform::uid_of_user_name("").has_value());
  // Assumes that no account has this uid near the top of the 32-bit range.
  EXPECT_EQ(platform::user_name_of_uid(0xFFFFFFF0u), "");
}

}  // namespace
