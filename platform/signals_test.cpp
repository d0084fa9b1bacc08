#include "platform/signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

std::atomic<int> received{0};
std::atomic<int> count{0};
std::atomic<bool> on_handler_thread{false};

void record(int signal) {
  received.store(signal);
  ++count;
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  on_handler_thread.store(std::string(name) == "signals");
}

bool wait_for_count(int wanted) {
  for (int i = 0; i < 200 && count.load() < wanted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return count.load() >= wanted;
}

TEST(signals, forwarded_to_the_callback_on_the_forwarding_thread) {
  received = 0;
  count = 0;
  ASSERT_TRUE(platform::forward_signal(SIGUSR2, record));
  ASSERT_EQ(::raise(SIGUSR2), 0);
  ASSERT_TRUE(wait_for_count(1));
  EXPECT_EQ(received.load(), SIGUSR2);
  EXPECT_TRUE(on_handler_thread.load());

  ASSERT_EQ(::raise(SIGUSR2), 0);
  ASSERT_EQ(::raise(SIGUSR2), 0);
  EXPECT_TRUE(wait_for_count(3));
  std::signal(SIGUSR2, SIG_DFL);
}

TEST(signals, signals_that_cannot_be_forwarded) {
  for (const int signal : {0, -1, SIGKILL, SIGSTOP, 65, 1000}) {
    EXPECT_FALSE(platform::forward_signal(signal, record)) << signal;
  }
}

}  // namespace
