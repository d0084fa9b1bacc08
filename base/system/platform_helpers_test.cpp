// FileVault state, local account passwords, signal forwarding and the
// constant platform flags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "base/files/filevault.h"
#include "base/process/signal_forwarder.h"
#include "base/system/account_password.h"
#include "base/system/platform_flags.h"
#include "platform/pam_account.h"

namespace {

using base::string_t;

TEST(filevault, not_present_without_the_helper_tool) {
  EXPECT_FALSE(base::filevault_enabled());
  EXPECT_FALSE(base::filevault_disabled());
  EXPECT_FALSE(base::platform_session_flag());
  EXPECT_FALSE(base::platform_console_flag());
}

class account_password_t : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_account_password_checker([this](const std::string& user, std::string_view pw) {
      ++calls_;
      user_ = user;
      password_ = std::string(pw);
      return pw == "good";
    });
  }
  void TearDown() override { platform::set_account_password_checker(nullptr); }

  int calls_ = 0;
  std::string user_;
  std::string password_;
};

TEST_F(account_password_t, unknown_user_is_refused_without_trying_the_password) {
  EXPECT_FALSE(base::check_local_account_password("no-such-user-kv81", "good"));
  EXPECT_FALSE(base::check_local_account_password("", "good"));
  EXPECT_EQ(calls_, 0);
}

TEST_F(account_password_t, known_user_is_checked_with_the_password) {
  EXPECT_TRUE(base::check_local_account_password("root", "good"));
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(user_, "root");
  EXPECT_EQ(password_, "good");
  EXPECT_FALSE(base::check_local_account_password("root", "bad"));
  EXPECT_EQ(calls_, 2);
}

std::atomic<int> last_signal{0};
std::atomic<int> signal_calls{0};

class recording_target_t : public base::i_signal_target_t {
 public:
  void on_signal(int signal) override {
    last_signal.store(signal);
    ++signal_calls;
  }
};

TEST(signal_forwarder, target_gets_the_signal_and_none_swallows_it) {
  // Installed before any target: SIGTERM no longer ends the process.
  base::set_signal_target(nullptr);
  base::install_signal_handler(SIGTERM);
  ASSERT_EQ(::raise(SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(signal_calls.load(), 0);

  recording_target_t target;
  base::set_signal_target(&target);
  ASSERT_EQ(::raise(SIGTERM), 0);
  for (int i = 0; i < 200 && signal_calls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(signal_calls.load(), 1);
  EXPECT_EQ(last_signal.load(), SIGTERM);

  // Called directly, as the forwarding thread does.
  base::on_signal(SIGHUP);
  EXPECT_EQ(last_signal.load(), SIGHUP);
  base::set_signal_target(nullptr);
  base::on_signal(SIGINT);
  EXPECT_EQ(last_signal.load(), SIGHUP);
  std::signal(SIGTERM, SIG_DFL);
}

// A target is destroyed once it has cleared itself: the clearing waits for
// a call in progress on the forwarding thread, and a target may clear
// itself from its own call.
TEST(signal_forwarder, clearing_the_target_waits_for_its_call_in_progress) {
  class slow_target_t : public base::i_signal_target_t {
   public:
    void on_signal(int signal) override {
      if (signal == SIGHUP) base::set_signal_target(nullptr);
      entered.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      left.store(true);
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
  };
  for (const int signal : {SIGUSR2, SIGHUP}) {
    slow_target_t slow;
    base::set_signal_target(&slow);
    std::thread forwarding([signal] { base::on_signal(signal); });
    for (int i = 0; i < 500 && !slow.entered.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(slow.entered.load());
    base::set_signal_target(nullptr);
    EXPECT_TRUE(slow.left.load()) << signal;
    forwarding.join();
  }
}

}  // namespace
