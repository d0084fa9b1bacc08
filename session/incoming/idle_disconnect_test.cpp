#include "session/incoming/idle_disconnect.h"

#include <gtest/gtest.h>

#include "session/incoming/incoming_test_util.h"
#include "session/incoming/session_serial.h"

namespace app {
namespace {

class fake_timer_t : public i_idle_timer_t {
 public:
  void start(std::uint64_t us) override {
    armed = true;
    due_us = us;
  }
  void cancel() override { armed = false; }
  bool armed = false;
  std::uint64_t due_us = 0;
};

// A clock the test moves; the timer fires when the test says its time came.
class idle_fixture_t : public ::testing::Test {
 protected:
  idle_disconnect_t::hooks_t hooks() {
    return {[this] { return now_ms; }, [this] { return desktop; }, [this] { ++ends; }};
  }
  // Runs the clock forward to the timer's deadline and fires it.
  void run_timer() {
    ASSERT_TRUE(timer.armed);
    now_ms += static_cast<std::uint32_t>(timer.due_us / 1000);
    timer.armed = false;
    idle.timer_fired();
  }

  test::settings_t settings;
  fake_timer_t timer;
  std::uint32_t now_ms = 5000;
  bool desktop = true;
  int ends = 0;
  idle_disconnect_t idle{&settings.provider, &timer, hooks()};
};

TEST(idle_time, left_is_the_unsigned_difference_in_microseconds) {
  struct row_t {
    std::uint32_t now, last, timeout_s;
    std::uint64_t left_us;
  } rows[] = {
      {1000, 1000, 600, 600000000ull},
      {600999, 1000, 600, 1000},
      {601000, 1000, 600, 0},
      {700000, 1000, 600, 0},
      // The counter wrapped between the two stamps: 100 ms before the wrap
      // and 900 ms after it are 1000 ms apart.
      {900, 0xFFFFFF9Cu, 1, 0},
      {899, 0xFFFFFF9Cu, 1, 1000},
      // Long time-outs do not overflow.
      {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFull * 1000000ull},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(idle_time_left_us(row.now, row.last, row.timeout_s), row.left_us)
        << row.now << " " << row.last;
  }
}

TEST_F(idle_fixture_t, ends_after_600_seconds_without_input_and_input_moves_the_end) {
  idle.settings_changed();
  EXPECT_FALSE(timer.armed);  // mode 0: off
  settings.put("tq.security.auto_disconnect.mode", "1");
  ASSERT_TRUE(timer.armed);
  EXPECT_EQ(timer.due_us, 600000000ull);
  // Input at second 599 moves the end to 600 s after it.
  now_ms += 599000;
  idle.activity();
  now_ms += 1000;
  timer.armed = false;
  idle.timer_fired();
  EXPECT_EQ(ends, 0);
  ASSERT_TRUE(timer.armed);
  EXPECT_EQ(timer.due_us, 599000000ull);
  run_timer();
  EXPECT_EQ(ends, 1);
}

TEST_F(idle_fixture_t, the_wrap_of_the_millisecond_counter_does_not_end_the_session_early) {
  now_ms = 0xFFFFFFFFu - 10000;  // ten seconds before the wrap
  settings.put("tq.security.auto_disconnect.mode", "1");
  now_ms += 300000;  // wrapped
  timer.armed = false;
  idle.timer_fired();
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(timer.due_us, 300000000ull);
  run_timer();
  EXPECT_EQ(ends, 1);
}

TEST_F(idle_fixture_t, timeout_0_mode_off_or_no_desktop_cancel_instead_of_arming) {
  settings.put("tq.security.auto_disconnect.mode", "1");
  ASSERT_TRUE(timer.armed);
  settings.put("tq.security.auto_disconnect.timeout", "0");
  EXPECT_FALSE(timer.armed);
  settings.put("tq.security.auto_disconnect.timeout", "60");
  EXPECT_TRUE(timer.armed);
  desktop = false;
  idle.settings_changed();
  EXPECT_FALSE(timer.armed);
  // A timer that fires after the conditions went away does nothing.
  now_ms += 3600000;
  idle.timer_fired();
  EXPECT_EQ(ends, 0);
}

TEST(session_serial, counts_from_1_and_the_process_counter_moves_by_one) {
  session_serial_counter_t counter;
  EXPECT_EQ(counter.next(), 1u);
  EXPECT_EQ(counter.next(), 2u);
  const std::uint32_t first = next_session_serial();
  EXPECT_EQ(next_session_serial(), first + 1);
}

}  // namespace
}  // namespace app
