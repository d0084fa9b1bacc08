#include "service/core/backend_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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
  // The listing looks, and when the last one was.
  int listing_looks = 0;
  std::int64_t last_look_ms = -1;
};

// How the backend the frontend answers with gets listed.
struct listing_t {
  bool asked = false;  // the start looks for the listing at all
  int listed_at = 0;   // the look that finds it listed; 0: never
  // The backend is a child of the test that ends at this look; 0: it lives.
  int ends_at = 0;
};

// Runs a backend start on a hand-moved clock that a second fiber moves.
start_record_t run_start(bool console_user, int answer_at_try, bool quit_early = false,
                         listing_t listing = {}) {
  start_record_t record;
  pid_t child = 0;
  if (listing.ends_at > 0) {
    child = ::fork();
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  const base::upid_t backend(static_cast<std::uint32_t>(child > 0 ? child : ::getpid()));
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
    if (static_cast<int>(record.tries_ms.size()) == answer_at_try) return backend;
    return base::upid_t();
  };
  if (listing.asked) {
    steps.find_listed = [&] {
      ++record.listing_looks;
      record.last_look_ms = m.clock.elapsed_us() / 1000;
      if (record.listing_looks == listing.ends_at) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        child = 0;
      }
      return record.listing_looks == listing.listed_at ? backend : base::upid_t();
    };
  }
  steps.launch_directly = [&] {
    ++record.direct_launches;
    return base::upid_t();
  };
  steps.find_or_launch = [&] {
    ++record.lookups;
    return base::upid_t();
  };
  fiber::spawn(&m.scheduler, [&] {
    starter = fiber::current();
    start_backend_with(steps, logger);
    done = true;
  });
  fiber::spawn(&m.scheduler, [&] {
    // 50 ms steps: every timer here falls on one of them.
    for (int i = 0; i < 4000 && !done; ++i) {
      m.clock.advance_ms(50);
      if (quit_early && i == 10) fiber::post(starter, fiber::msg_ref_t(new fiber::quit_msg_t()));
      fiber::sleep(0);
      fiber::sleep(0);
    }
  });
  EXPECT_EQ(m.scheduler.run(), 0u);
  EXPECT_TRUE(done);
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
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

TEST(backend_start, a_quit_while_waiting_starts_and_looks_up_nothing) {
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console);
    const start_record_t record = run_start(console, 0, true);
    EXPECT_LE(record.tries_ms.size(), 1u);
    EXPECT_EQ(record.direct_launches, 0);
    EXPECT_EQ(record.lookups, 0);
  }
}

// A backend a user's frontend started registers itself through the service
// a moment after the frontend answered: the start waits for its listing,
// in bounded steps, and looks it up once listed.
TEST(backend_start, a_started_backend_is_waited_for_until_it_is_listed) {
  const start_record_t record = run_start(true, 2, false, {true, 5, 0});
  EXPECT_EQ(record.tries_ms.size(), 2u);
  EXPECT_EQ(record.listing_looks, 5);
  EXPECT_EQ(record.last_look_ms - record.tries_ms.back(),
            4 * static_cast<std::int64_t>(backend_listing_step_ms))
      << "looks every " << backend_listing_step_ms << " ms";
  EXPECT_EQ(record.lookups, 1);
  EXPECT_EQ(record.direct_launches, 0);
}

TEST(backend_start, the_wait_for_the_listing_ends_with_the_backend_or_its_bound) {
  {
    SCOPED_TRACE("the backend ends");
    const start_record_t record = run_start(true, 1, false, {true, 0, 3});
    EXPECT_EQ(record.listing_looks, 3);
    EXPECT_EQ(record.lookups, 1);
  }
  {
    SCOPED_TRACE("never listed");
    const start_record_t record = run_start(true, 1, false, {true, 0, 0});
    EXPECT_EQ(record.listing_looks,
              static_cast<int>(backend_listing_wait_ms / backend_listing_step_ms));
    EXPECT_LE(record.last_look_ms - record.tries_ms.back(),
              static_cast<std::int64_t>(backend_listing_wait_ms));
    EXPECT_EQ(record.lookups, 1);
  }
  {
    SCOPED_TRACE("no backend obtained: no wait");
    const start_record_t record = run_start(false, 0, false, {true, 1, 0});
    EXPECT_EQ(record.listing_looks, 0);
    EXPECT_EQ(record.direct_launches, 1);
  }
}

}  // namespace
}  // namespace app
