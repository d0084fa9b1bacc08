/*
 * Runs timers inside real fibers, on a scheduler whose clock moves only when a test advances it,
 * so delays can be checked to the millisecond. A typical test starts a timer, advances the clock
 * and receives; the attached timer's filter turns the scheduler's plain timer message into that
 * timer's own expiry message. The retry timer tests check the sequence of delays as well, and the
 * last test checks the misuses that end the process.
 */
#include "fiber/timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fiber/retry_timer.h"
#include "fiber/test_helpers.h"
#include "fiber/time_source.h"

namespace {

using fiber::test::manual_scheduler_t;
using fiber::test::tag_of;

// Runs `body` as the only fiber on a scheduler with a hand-moved clock.
template <class F>
void run_timed(F body) {
  manual_scheduler_t m;
  // Declared after the scheduler so that it is destroyed first: its thread, which uses the
  // scheduler, is joined while the scheduler still exists. It waits in real time, so it also ends
  // a run whose manual clock stands still.
  fiber::test::hang_guard_t guard(m.scheduler);
  fiber::spawn(&m.scheduler, [&] { body(m); });
  EXPECT_EQ(m.scheduler.run(), 0u);
}

TEST(fiber_timer, the_expiry_names_its_timer) {
  run_timed([](manual_scheduler_t& m) {
    fiber::timer_t timer;
    EXPECT_TRUE(timer.is_attached());
    EXPECT_EQ(fiber::current()->filter_count(), 1u);
    timer.start(100);
    EXPECT_TRUE(timer.is_running());
    // The clock has not moved since start(), so the whole delay is still to come.
    EXPECT_EQ(m.scheduler.wait_time_ms(), 100u);
    m.clock.advance_ms(100);
    fiber::msg_ref_t msg = fiber::receive(true);
    auto* expired = fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg);
    ASSERT_NE(expired, nullptr);
    EXPECT_EQ(expired->timer, &timer);
    EXPECT_EQ(tag_of(msg), "expired_msg_t");
    EXPECT_FALSE(timer.is_running());
    // The other timer class has a message class of its own.
    EXPECT_EQ(fiber::msg_cast<fiber::retry_timer_t::expired_t>(msg), nullptr);
  });
}

TEST(fiber_timer, starting_twice_delivers_only_the_second_expiry) {
  std::vector<std::string> got;
  run_timed([&](manual_scheduler_t& m) {
    fiber::timer_t timer;
    timer.start(100);
    m.clock.advance_ms(100);
    // The sleep's timer falls due with the first expiry, which is converted
    // and set aside meanwhile: it waits in the mailbox afterwards.
    EXPECT_TRUE(fiber::sleep(0));
    EXPECT_EQ(fiber::current()->message_count(), 1u);

    // Starting again also removes the expiry already converted and waiting in the mailbox, hence
    // the count of 0 below.
    timer.start(50);
    EXPECT_EQ(fiber::current()->message_count(), 0u);
    m.clock.advance_ms(50);
    fiber::msg_ref_t msg = fiber::receive(true);
    got.push_back(fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg) ? "expired" : "other");
    // Gives the scheduler another turn, so a leftover first expiry would have reached the mailbox
    // before the check below.
    EXPECT_TRUE(fiber::sleep(0));
    EXPECT_FALSE(fiber::current()->has_messages());
  });
  // Checked after the run, so a body that ended before its receive fails as well: `got` would be
  // empty.
  EXPECT_EQ(got, (std::vector<std::string>{"expired"}));
}

TEST(fiber_timer, stop_after_the_scheduler_posted_leaves_a_plain_timer_message) {
  run_timed([](manual_scheduler_t& m) {
    fiber::timer_t timer;
    timer.start(10);
    m.clock.advance_ms(10);
    fiber::yield();  // back once the scheduler has posted the expiry
    // Still the scheduler's plain message: conversion happens on receiving, and nothing has
    // received since it was posted.
    EXPECT_EQ(fiber::current()->message_count(), 1u);
    // stop() drops and counts converted expiries only, so it returns 0 here and the plain message
    // stays in the mailbox.
    EXPECT_EQ(timer.stop(), 0u);
    EXPECT_EQ(tag_of(fiber::receive(true)), "timer_msg_t");  // not converted any more
  });
}

TEST(fiber_timer, stop_cancels_and_counts_the_expiries_it_drops) {
  run_timed([](manual_scheduler_t& m) {
    fiber::timer_t timer;
    EXPECT_EQ(timer.stop(), 0u);  // nothing pending
    timer.start(10);
    EXPECT_EQ(m.scheduler.timer_count(), 1u);
    // A timer cancelled before it fires is not counted; the result is the number of expiries taken
    // back out of the mailbox.
    EXPECT_EQ(timer.stop(), 0u);
    EXPECT_EQ(m.scheduler.timer_count(), 0u);

    timer.start(10);
    m.clock.advance_ms(10);
    EXPECT_TRUE(fiber::sleep(0));  // the expiry is converted and set aside
    EXPECT_EQ(timer.stop(), 1u);
    EXPECT_FALSE(fiber::current()->has_messages());
  });
}

TEST(fiber_timer, two_timers_of_one_fiber_convert_only_their_own) {
  std::vector<std::string> got;
  run_timed([&](manual_scheduler_t& m) {
    fiber::timer_t a, b;
    // Started in reverse of the due order, so the expected "a", "b" can only come from the due
    // times 10 and 20, not from the order of the starts.
    b.start(20);
    a.start(10);
    m.clock.advance_ms(20);
    for (int i = 0; i < 2; ++i) {
      fiber::msg_ref_t msg = fiber::receive(true);
      // Both timers are tried on each message, so an expiry that matched both would add an extra
      // entry and fail the comparison.
      if (fiber::msg_match<fiber::timer_t::expired_t>(&a, msg)) got.push_back("a");
      if (fiber::msg_match<fiber::timer_t::expired_t>(&b, msg)) got.push_back("b");
    }
  });
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

TEST(fiber_timer, destruction_cancels_and_detaches) {
  run_timed([](manual_scheduler_t& m) {
    {
      fiber::timer_t timer;
      timer.start(10);
      fiber::timer_t detached(false);
      EXPECT_FALSE(detached.is_attached());
      // The detached timer installs no filter; the one counted belongs to `timer`.
      EXPECT_EQ(fiber::current()->filter_count(), 1u);
    }
    EXPECT_EQ(m.scheduler.timer_count(), 0u);
    EXPECT_EQ(fiber::current()->filter_count(), 0u);

    fiber::timer_t later(false);
    later.attach();
    EXPECT_EQ(later.owner(), fiber::current());
    later.detach();
    EXPECT_EQ(fiber::current()->filter_count(), 0u);
  });
}

// Delays of successive starts of a retry timer, each waited out.
std::vector<std::uint32_t> retry_delays(manual_scheduler_t& m, fiber::retry_timer_t& timer,
                                        std::uint32_t requested, int starts) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < starts; ++i) {
    // start() returns the delay the policy chose, which may differ from the requested one. The
    // scheduler's wait must agree with it, and advancing by just that much makes the timer due.
    const std::uint32_t delay = timer.start(requested);
    EXPECT_EQ(m.scheduler.wait_time_ms(), delay);
    out.push_back(delay);
    m.clock.advance_ms(delay);
    fiber::msg_ref_t msg = fiber::receive(true);
    EXPECT_NE(fiber::msg_match<fiber::retry_timer_t::expired_t>(&timer, msg), nullptr);
    EXPECT_EQ(fiber::msg_cast<fiber::timer_t::expired_t>(msg), nullptr);
  }
  return out;
}

TEST(fiber_retry_timer, exponential_preset_grows_resets_and_forgets) {
  run_timed([](manual_scheduler_t& m) {
    fiber::retry_policy_presets_t presets;
    fiber::retry_policy_presets(presets);
    fiber::retry_timer_t timer(presets.exponential_5);
    // Each delay is five times the one before, from 1000 up to 625000, where it stays however many
    // starts follow.
    EXPECT_EQ(retry_delays(m, timer, 0, 7),
              (std::vector<std::uint32_t>{1000, 5000, 25000, 125000, 625000, 625000, 625000}));
    timer.reset_attempts();
    EXPECT_EQ(retry_delays(m, timer, 0, 2), (std::vector<std::uint32_t>{1000, 5000}));
    // After two starts the next delay would be 25000; taking one attempt back repeats 5000.
    timer.forget_attempt();
    EXPECT_EQ(retry_delays(m, timer, 0, 1), (std::vector<std::uint32_t>{5000}));
    timer.reset_attempts();
    timer.forget_attempt();  // not below 0
    EXPECT_EQ(timer.attempts(), 0u);
  });
}

TEST(fiber_retry_timer, default_and_constant_policies) {
  run_timed([](manual_scheduler_t& m) {
    fiber::retry_timer_t plain;
    // The first delay is 1000 longer than the ones that follow: 3000 against 2000 here, and 1500
    // against 500 for the preset below.
    EXPECT_EQ(retry_delays(m, plain, 2000, 3), (std::vector<std::uint32_t>{3000, 2000, 2000}));
    // Three starts leave the count at 1, so it does not simply count starts.
    EXPECT_EQ(plain.attempts(), 1u);

    fiber::retry_policy_presets_t presets;
    fiber::retry_policy_presets(presets);
    fiber::retry_timer_t half(presets.half_second);
    EXPECT_EQ(retry_delays(m, half, 0, 3), (std::vector<std::uint32_t>{1500, 500, 500}));
    EXPECT_EQ(half.attempts(), 1u);
  });
}

TEST(fiber_retry_timer, a_restart_replaces_the_pending_expiry) {
  run_timed([](manual_scheduler_t& m) {
    fiber::retry_timer_t timer;
    timer.start(100);
    EXPECT_TRUE(timer.is_running());
    // The clock has not moved, so the first timer is still pending; a count of 1 below shows that
    // it was replaced, not joined by a second.
    timer.start(100);
    EXPECT_EQ(m.scheduler.timer_count(), 1u);
    EXPECT_EQ(timer.stop(), 0u);
    EXPECT_FALSE(timer.is_running());
    EXPECT_EQ(m.scheduler.timer_count(), 0u);
  });
}

TEST(fiber_timer_death, misuse_ends_the_process) {
  // In this style the child process runs the test binary afresh up to the death statement, instead
  // of continuing from a bare fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No fiber is running here, and the default constructor attaches at once, which needs a current
  // fiber.
  EXPECT_DEATH(fiber::timer_t(), "outside a fiber");
  EXPECT_DEATH(fiber::retry_timer_t(), "outside a fiber");
  EXPECT_DEATH(
      {
        manual_scheduler_t m;
        std::unique_ptr<fiber::timer_t> timer;
        fiber::spawn(&m.scheduler, [&] {
          // Created inside the first fiber, so that fiber is the owner. It has to exist before the
          // second fiber resets the pointer, since resetting a null pointer would destroy nothing
          // and the process would not die.
          timer = std::make_unique<fiber::timer_t>();
          fiber::receive(true);  // the owner lives on
        });
        fiber::spawn(&m.scheduler, [&] { timer.reset(); });
        m.scheduler.run();
      },
      "destroyed on another fiber");
}

}  // namespace
