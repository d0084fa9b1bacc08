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

using platform::test::private_bus_t;
using platform::test::signal_sender_t;

// Stands for logind on that bus: each Inhibit call is kept and answered
// with the writing end of a pipe whose reading end the test watches.
class fake_logind_t {
 public:
  explicit fake_logind_t(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", vtable, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
      return;
    }
    ready_ = true;
    serving_ = std::thread([this] {
      while (!stop_.load()) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 50000);
      }
    });
  }
  ~fake_logind_t() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    for (const int fd : held_) ::close(fd);
  }
  bool ready() const { return ready_; }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  // Whether the lock handed out last is still held by someone, waiting up
  // to `ms` for it to go (this side's own copy of it goes a little later
  // than the reply that carried it).
  bool last_lock_held(int ms = 0) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (held_.empty()) return false;
      fd = held_.back();
    }
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, ms) == 0;
  }

 private:
  static int inhibit(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* fake = static_cast<fake_logind_t*>(self);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    int lock[2];
    if (::pipe2(lock, O_CLOEXEC) != 0) return -errno;
    {
      std::lock_guard<std::mutex> guard(fake->lock_);
      fake->calls_.push_back(std::string(what) + " " + who + " " + why + " " + mode);
      fake->held_.push_back(lock[0]);
    }
    const int r = sd_bus_reply_method_return(message, "h", lock[1]);
    ::close(lock[1]);
    return r;
  }
  static constexpr sd_bus_vtable vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread serving_;
  std::mutex lock_;
  std::vector<std::string> calls_;
  std::vector<int> held_;
};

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
