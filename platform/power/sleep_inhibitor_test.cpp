#include "platform/power/sleep_inhibitor.h"

#include "platform/power/power_notices.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/power/power_bus_test_util.h"

namespace {

using platform::test::fake_logind_t;
using platform::test::private_bus_t;
using platform::test::signal_sender_t;

TEST(sleep_inhibitor, a_hold_is_a_logind_lock_until_it_is_let_go) {
  private_bus_t bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon (Debian package dbus-daemon)";
  fake_logind_t logind(bus.address());
  ASSERT_TRUE(logind.ready());
  auto inhibitor = platform::make_logind_sleep_inhibitor(bus.address());
  ASSERT_TRUE(inhibitor->hold(false));
  EXPECT_TRUE(inhibitor->held());
  EXPECT_TRUE(logind.last_lock_held());
  // Held already: no second lock.
  EXPECT_TRUE(inhibitor->hold(true));
  EXPECT_EQ(logind.calls(),
            std::vector<std::string>{"sleep Korvane Korvane frontend session is active block"});
  inhibitor->release();
  EXPECT_FALSE(inhibitor->held());
  EXPECT_FALSE(logind.last_lock_held(5000));
  ASSERT_TRUE(inhibitor->hold(true));
  EXPECT_EQ(logind.calls().back(), "idle:sleep Korvane Korvane frontend session is active block");
  // Gone with the inhibitor.
  inhibitor.reset();
  EXPECT_FALSE(logind.last_lock_held(5000));
}

TEST(sleep_inhibitor, no_logind_to_ask_holds_nothing_and_says_so) {
  private_bus_t bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon (Debian package dbus-daemon)";
  // A bus without logind, and no bus at all.
  for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/bus")}) {
    auto inhibitor = platform::make_logind_sleep_inhibitor(address, 500);
    EXPECT_FALSE(inhibitor->hold(false)) << address;
    EXPECT_FALSE(inhibitor->held());
    inhibitor->release();
  }
}

TEST(power_notices, loginds_shutdown_and_sleep_signals_arrive_and_nobody_elses) {
  private_bus_t bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon (Debian package dbus-daemon)";
  std::vector<platform::power_notice_t> heard;
  auto notices = platform::make_logind_power_notices(
      [&](platform::power_notice_t notice) { heard.push_back(notice); }, bus.address());
  ASSERT_NE(notices, nullptr);
  ASSERT_GE(notices->fd(), 0);
  signal_sender_t impostor(bus.address(), false);
  signal_sender_t logind(bus.address(), true);
  ASSERT_TRUE(impostor.ok() && logind.ok());
  impostor.send("PrepareForShutdown", true);
  logind.send("PrepareForShutdown", false);  // a cancel's after-notice: nothing
  logind.send("PrepareForSleep", true);
  logind.send("PrepareForSleep", false);
  logind.send("PrepareForShutdown", true);
  const std::vector<platform::power_notice_t> expected = {platform::power_notice_t::sleep,
                                                          platform::power_notice_t::wake,
                                                          platform::power_notice_t::shutdown};
  for (int i = 0; i < 250 && heard.size() < expected.size(); ++i) {
    pollfd entry{notices->fd(), POLLIN, 0};
    ::poll(&entry, 1, 20);
    notices->process();
  }
  EXPECT_EQ(heard, expected);
}

TEST(power_notices, no_bus_gives_no_watch) {
  EXPECT_EQ(platform::make_logind_power_notices(nullptr, "unix:path=/nonexistent/bus", 500),
            nullptr);
}

}  // namespace
