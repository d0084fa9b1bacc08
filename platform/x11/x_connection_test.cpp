#include "platform/x11/x_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace platform::x11 {
namespace {

// Stand-ins: the records keep the pointers only.
Display* fake_display(std::uintptr_t n) { return reinterpret_cast<Display*>(0x1000 + n * 64); }

TEST(x_connection, a_connection_marked_lost_stays_lost_and_others_do_not) {
  Display* gone = fake_display(1);
  Display* kept = fake_display(2);
  EXPECT_FALSE(connection_lost(kept));
  mark_connection_lost(gone);
  mark_connection_lost(gone);
  EXPECT_TRUE(connection_lost(gone));
  EXPECT_FALSE(connection_lost(kept));
}

// A capture thread may meet its server's end while the process exits: the
// records it writes are still there.
TEST(x_connection, losing_a_connection_while_the_process_exits_is_safe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A hung exit ends as a failure too.
        ::alarm(20);
        std::atomic<int> rounds{0};
        std::thread capture([&rounds] {
          // Bounded: the exit comes long before.
          for (int i = 0; i < 50'000'000; ++i) {
            const auto n = static_cast<std::uintptr_t>(100 + i % 64);
            mark_connection_lost(fake_display(n));
            (void)connection_lost(fake_display(n + 1));
            rounds.fetch_add(1, std::memory_order_relaxed);
          }
        });
        for (int spin = 0; rounds.load() < 1000 && spin < 100'000'000; ++spin)
          std::this_thread::yield();
        capture.detach();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::x11
