#include "service/core/backend_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"

namespace app {
namespace {

struct start_record_t {
  std::vector<std::int64_t> tries_ms;
  int direct_launches = 0;
  int lookups = 0;
  int registration_looks = 0;
  std::int64_t ended_ms = -1;
};

// Runs a backend start on a hand-moved clock that a second fiber moves.
// The backend the frontend starts is in the registry from the
// `registers_at`-th look on (0: never).
start_record_t run_start(bool console_user, int answer_at_try, bool quit_early = false,
                         int registers_at = 1) {
  start_record_t record;
  fiber::test::manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  bool done = false;
  fiber::fiber_t* starter = nullptr;
  base::logger_t logger("backend_start_test");
  backend_start_steps_t steps;
  steps.console_user_exists = [&] { return console_user; };
  steps.request_from_frontend = [&] {
    record.tries_ms.push_back(m.clock.elapsed_us() / 1000);
    // This process stands in for a backend the frontend started.
    if (static_cast<int>(record.tries_ms.size()) == answer_at_try) {
      return base::upid_t(static_cast<std::uint32_t>(::getpid()));
    }
    return base::upid_t();
  };
  steps.launch_directly = [&] {
    ++record.direct_launches;
    return base::upid_t();
  };
  steps.find_registered = [&] {
    ++record.registration_looks;
    return registers_at != 0 && record.registration_looks >= registers_at
               ? base::upid_t(static_cast<std::uint32_t>(::getpid()))
               : base::upid_t();
  };
  steps.find_or_launch = [&] {
    ++record.lookups;
    return base::upid_t();
  };
  fiber::spawn(&m.scheduler, [&] {
    starter = fiber::current();
    start_backend_with(steps, logger);
    record.ended_ms = m.clock.elapsed_us() / 1000;
    done = true;
  });
  fiber::spawn(&m.scheduler, [&] {
    // 100 ms steps: every timer here falls on one of them.
    for (int i = 0; i < 1000 && !done; ++i) {
      m.clock.advance_ms(100);
      if (quit_early && i == 5) fiber::post(starter, fiber::msg_ref_t(new fiber::quit_msg_t()));
      fiber::sleep(0);
      fiber::sleep(0);
    }
  });
  EXPECT_EQ(m.scheduler.run(), 0u);
  EXPECT_TRUE(done);
  return record;
}

TEST(backend_start, nobody_at_the_console_gives_eleven_tries_then_a_direct_start) {
  const start_record_t record = run_start(false, 0);
  std::vector<std::int64_t> expected;
  for (int n = 0; n <= 10; ++n) expected.push_back(1100 + 200 * n);
  EXPECT_EQ(record.tries_ms, expected);
  EXPECT_EQ(record.direct_launches, 1);
  EXPECT_EQ(record.lookups, 1);
}

TEST(backend_start, a_console_user_is_asked_up_to_a_hundred_times_and_never_started_for) {
  const start_record_t record = run_start(true, 0);
  EXPECT_EQ(record.tries_ms.size(), 100u);
  EXPECT_EQ(record.direct_launches, 0);
  EXPECT_EQ(record.lookups, 1);
}

TEST(backend_start, a_live_backend_from_the_frontend_ends_the_tries) {
  const start_record_t record = run_start(false, 3);
  EXPECT_EQ(record.tries_ms.size(), 3u);
  EXPECT_EQ(record.direct_launches, 0);
  EXPECT_EQ(record.lookups, 1);
}

// A frontend of another user than root cannot register the backend it
// starts: the start waits for the backend's own registration, in 100 ms
// steps and for at most 15 s, before the launcher looks it up.
TEST(backend_start, a_backend_the_frontend_started_is_awaited_until_it_registers) {
  const struct {
    int registers_at;
    int looks;
    std::int64_t ended_ms;
  } cases[] = {
      {1, 1, 1500},                // registered at once (a root frontend registers it)
      {4, 4, 1500 + 300},          // three steps later
      {0, 151, 1500 + 150 * 100},  // never: the bound, then the launcher's word
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registers_at);
    const start_record_t record = run_start(true, 3, false, c.registers_at);
    EXPECT_EQ(record.tries_ms.size(), 3u);
    EXPECT_EQ(record.registration_looks, c.looks);
    EXPECT_EQ(record.lookups, 1);
    EXPECT_EQ(record.ended_ms, c.ended_ms);
  }
}

TEST(backend_start, a_quit_while_waiting_starts_and_looks_up_nothing) {
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console);
    const start_record_t record = run_start(console, 0, true);
    EXPECT_LE(record.tries_ms.size(), 1u);
    EXPECT_EQ(record.direct_launches, 0);
    EXPECT_EQ(record.lookups, 0);
  }
}

}  // namespace
}  // namespace app
