#include "session/outgoing/frontend/stop_wait.h"

#include <gtest/gtest.h>

#include <thread>

namespace app {
namespace {

using namespace std::chrono_literals;

// A slice that takes its time, as the windows' loop does.
void sleep_slice(std::uint64_t slice_us) {
  std::this_thread::sleep_for(std::chrono::microseconds(slice_us));
}

TEST(stop_wait, a_stop_that_never_comes_ends_the_wait_at_the_limit) {
  std::uint64_t longest = 0;
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_for_stop([] { return false; },
                             [&](std::uint64_t slice_us) {
                               longest = std::max(longest, slice_us);
                               sleep_slice(slice_us);
                             },
                             300ms));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 300ms);
  // The last slice ends at the deadline; only the load's lateness adds to it.
  EXPECT_LT(took, 300ms + 5s);
  EXPECT_LE(longest, 10000u);
}

TEST(stop_wait, a_stop_that_comes_ends_the_wait_at_once) {
  int slices = 0;
  EXPECT_TRUE(wait_for_stop([&] { return slices == 3; },
                            [&](std::uint64_t slice_us) {
                              ++slices;
                              sleep_slice(slice_us);
                            },
                            1h));
  EXPECT_EQ(slices, 3);
}

TEST(stop_wait, a_frontend_already_stopped_runs_no_slice) {
  bool ran = false;
  EXPECT_TRUE(wait_for_stop([] { return true; }, [&](std::uint64_t) { ran = true; }, 0ms));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace app
