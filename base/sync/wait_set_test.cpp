/*
 * Tests the wait set together with the event, wake pipe and worker-state table it works with. Some
 * tests look at descriptors directly with a poll that does not block, others go through wait and
 * the fired iteration. Tests that need worker states use a fixture that installs its own table as
 * the process-wide current one and puts the former one back. Lower time bounds check that waits
 * are not cut short; the wide upper bounds only catch waits that hang or run far too long.
 */
#include "base/sync/wait_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/sync/event.h"
#include "base/sync/wake_pipe.h"
#include "base/threading/worker_state.h"

namespace {

using clock_type = std::chrono::steady_clock;

// True when the descriptor has a byte to read right now.
bool readable_now(int fd) {
  // A zero timeout makes poll only look: it does not block and leaves the byte in place, so a
  // check does not disturb what comes after it.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// A waitable over a descriptor the test controls.
class fd_waitable_t : public base::waitable_t {
 public:
  // The descriptor is not owned; each test closes it itself.
  explicit fd_waitable_t(int fd) : fd_(fd) {}
  std::int32_t wait() override { return 2; }
  std::int32_t wait_for(std::uint32_t) override { return 2; }
  bool is_open() override { return fd_ >= 0; }
  std::int32_t primary_fd() override { return fd_; }
  // Only counts and reads nothing, so a descriptor with data stays readable after a wait. Tests
  // use the count to see when the wait set calls reset.
  void reset(std::uint32_t) override { ++resets; }
  void set_worker_count(std::uint32_t) override {}
  std::int32_t fd(std::uint32_t) override { return fd_; }
  int resets = 0;

 private:
  int fd_;
};

// Unlike the semaphore, which counts its posts, an event remembers only that it was signalled: the
// second wait must time out.
TEST(event, signals_coalesce_into_one_wake) {
  base::event_t event;
  event.signal();
  event.signal();
  EXPECT_EQ(event.wait_for(10), base::wait_signalled);
  EXPECT_EQ(event.wait_for(10), base::wait_timed_out);
}

TEST(event, timed_wait_returns_after_the_time) {
  base::event_t event;
  auto start = clock_type::now();
  EXPECT_EQ(event.wait_for(5), base::wait_timed_out);
  auto waited = clock_type::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(5));
  EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST(event, unlimited_wait_ends_on_a_signal_from_another_thread) {
  base::event_t event;
  std::thread signaller([&] {
    // The pause makes it likely that the main thread is already blocked when the signal comes. The
    // test also holds if it is not, since a signal stays pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    event.signal();
  });
  EXPECT_EQ(event.wait(), base::wait_signalled);
  signaller.join();
  // The wait must also have consumed the signal, not just noticed it.
  EXPECT_FALSE(readable_now(event.primary_fd()));
}

TEST(wake_pipe, descriptors_are_close_on_exec_and_non_blocking) {
  base::wake_pipe_t pipe;
  int fd = pipe.primary_fd();
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  // Non-blocking mode is what lets reset read a pipe that may be empty, as in the next step.
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  // A reset without a pending signal reads nothing and does not block.
  pipe.reset(0);
  pipe.signal();
  EXPECT_TRUE(readable_now(fd));
  pipe.reset(0);
  EXPECT_FALSE(readable_now(fd));
}

TEST(wake_pipe, single_pipe_mode_gives_pipe_zero_to_every_worker) {
  base::wake_pipe_t pipe;
  EXPECT_EQ(pipe.fd(0), pipe.primary_fd());
  // Without set_worker_count there is one pipe, so even a high worker index gets its descriptor
  // instead of being refused.
  EXPECT_EQ(pipe.fd(7), pipe.primary_fd());
  // Several waiters may see the byte; only the first reset reads it.
  pipe.signal();
  pipe.reset(3);
  // The second reset finds the pipe already empty and must return at once.
  pipe.reset(0);
  EXPECT_FALSE(readable_now(pipe.primary_fd()));
}

TEST(wake_pipe, growing_keeps_the_pending_signal_on_pipe_zero) {
  base::wake_pipe_t pipe;
  int first = pipe.primary_fd();
  pipe.signal();
  // Growing must add pipes beside the first one, not replace it. A new pipe zero would lose the
  // pending byte and leave waiters on an old descriptor.
  pipe.set_worker_count(4);
  EXPECT_EQ(pipe.pipe_count(), 4u);
  EXPECT_EQ(pipe.fd(0), first);
  EXPECT_TRUE(readable_now(first));
  std::vector<int> fds;
  for (std::uint32_t i = 0; i < 4; ++i) fds.push_back(pipe.fd(i));
  // Compares each pair once; a shared descriptor would let one signal wake two workers.
  for (std::size_t i = 0; i < fds.size(); ++i) {
    for (std::size_t j = i + 1; j < fds.size(); ++j) EXPECT_NE(fds[i], fds[j]);
  }
  pipe.set_worker_count(2);  // only ever grows
  EXPECT_EQ(pipe.pipe_count(), 4u);
  EXPECT_EQ(pipe.fd(3), fds[3]);
}

TEST(wake_pipe_death, worker_beyond_the_pipes_is_fatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        base::wake_pipe_t pipe;
        pipe.set_worker_count(4);
        pipe.fd(4);
      },
      "");
}

TEST(wake_pipe_death, waiting_on_a_bare_wake_pipe_is_fatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        base::wake_pipe_t pipe;
        pipe.wait_for(1);
      },
      "");
}

// Sets a worker-state table as the process's current one for a test.
class worker_table_fixture : public ::testing::Test {
 protected:
  // The former table is kept because the current table is shared by the whole process.
  void SetUp() override {
    previous_ = base::worker_state_table_t::current();
    base::worker_state_table_t::set_current(&table_);
  }
  // Runs before the fixture's members are destroyed, so the current pointer is not left on a dead
  // table.
  void TearDown() override { base::worker_state_table_t::set_current(previous_); }

  base::worker_state_table_t table_{3};
  base::worker_state_table_t* previous_ = nullptr;
};

TEST_F(worker_table_fixture, signal_goes_to_the_idle_worker_only) {
  base::wake_pipe_t pipe;
  pipe.set_worker_count(3);
  // Worker 2 is left in its starting state, which must count as idle.
  table_.set_busy(0);
  table_.set_busy(1);
  pipe.signal();
  EXPECT_FALSE(readable_now(pipe.fd(0)));
  EXPECT_FALSE(readable_now(pipe.fd(1)));
  EXPECT_TRUE(readable_now(pipe.fd(2)));
  // Worker 2 is still signalled: a second signal adds nothing there.
  pipe.signal();
  // One reset is enough after two signals, because the second found the pipe already signalled.
  pipe.reset(2);
  EXPECT_FALSE(readable_now(pipe.fd(2)));
}

TEST_F(worker_table_fixture, pick_prefers_idle_then_blocked_workers) {
  table_.set_busy(0);
  table_.set_idle(1);
  table_.set_busy(2);
  // Worker 1 is the only idle one, so this pick is certain, unlike the random picks below.
  EXPECT_EQ(table_.pick(), 1u);
  table_.set_busy(1);
  table_.set_waiting(2, true);
  EXPECT_EQ(table_.state(2), base::worker_state_table_t::waiting);
  // 2 x count random draws: one that hits worker 2 is all but certain;
  // over many picks nearly all land there.
  int hits = 0;
  for (int i = 0; i < 200; ++i) hits += table_.pick() == 2u;
  // With six even draws among three workers, all miss worker 2 with a chance of (2/3)^6, about 9
  // percent. So roughly 180 or more hits are expected, and 150 leaves room for bad luck.
  EXPECT_GT(hits, 150);
  // With no idle worker and all of them waiting, any choice will do as long as the index is in
  // range.
  for (std::uint32_t i = 0; i < 3; ++i) table_.set_waiting(i, true);
  for (int i = 0; i < 20; ++i) EXPECT_LT(table_.pick(), 3u);
  // Ending a wait gives busy, not idle: the worker is still in the middle of its work.
  table_.set_waiting(1, false);
  EXPECT_EQ(table_.state(1), base::worker_state_table_t::busy);
  table_.set_busy(99);  // ignored
  EXPECT_EQ(table_.state(99), base::worker_state_table_t::idle);
}

// Several workers wait on one waitable, each through its own descriptor, the
// way the event dispatcher's workers do. A worker that woke marks itself
// busy, so the next signal must find another idle one.
TEST_F(worker_table_fixture, each_signal_wakes_exactly_one_of_the_waiting_workers) {
  constexpr std::uint32_t workers = 3;
  base::event_t event;
  // Done before the threads start, so each one finds a descriptor of its own when it asks.
  event.set_worker_count(workers);
  std::atomic<int> wakes{0};
  std::atomic<int> woke_at[workers] = {};
  std::vector<std::thread> threads;
  for (std::uint32_t i = 0; i < workers; ++i) {
    threads.emplace_back([&, i] {
      // The set's worker index selects the descriptor it polls; with equal indices the threads
      // would share one pipe.
      base::wait_set_t set(i);
      set.add(&event, base::wait_set_t::readable, i, "shared");
      // Bounded: a lost signal shows as a time-out, not a hang.
      if (set.wait(5000) == base::wait_signalled) {
        // Must come before the count goes up. The main thread sends its next signal as soon as it
        // sees the count, and a worker still marked idle could be picked again.
        table_.set_busy(i);
        woke_at[i] = ++wakes;
      }
    });
  }
  for (int signal = 1; signal <= static_cast<int>(workers); ++signal) {
    event.signal();
    // Polls the count up to a limit, so a lost signal ends in a failed check.
    auto deadline = clock_type::now() + std::chrono::seconds(5);
    while (wakes.load() < signal && clock_type::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(wakes.load(), signal);
    // Nobody else wakes for the same signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(wakes.load(), signal);
  }
  // After the joins woke_at is final: worker 0 woke first, worker 1 second and worker 2 third.
  for (auto& t : threads) t.join();
  // The first idle worker in index order gets each signal.
  for (std::uint32_t i = 0; i < workers; ++i) EXPECT_EQ(woke_at[i].load(), static_cast<int>(i + 1));
}

// An empty handler is needed: by default SIGUSR1 ends the process, and an ignored signal would not
// interrupt poll.
void ignore_signal(int) {}

TEST(wait_set, a_signal_handler_does_not_cut_the_time_out_short) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  base::event_t event;
  std::atomic<bool> waiting{false};
  std::int32_t result = -1;
  std::chrono::steady_clock::duration waited{};
  std::thread waiter([&] {
    base::wait_set_t set;
    set.add(&event, base::wait_set_t::readable, 0, "e");
    // Set just before the wait; the 20 ms pause ahead of the first signal gives the thread time to
    // get into poll.
    waiting = true;
    auto start = clock_type::now();
    result = set.wait(150);
    waited = clock_type::now() - start;
  });
  while (!waiting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Aimed at the waiting thread itself, since a signal to the process could be handled by
    // another thread. The three arrive about 20, 40 and 60 ms in, well inside the 150 ms.
    pthread_kill(waiter.native_handle(), SIGUSR1);
  }
  waiter.join();
  // Put back only after the join, when no more signals are on their way.
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(result, base::wait_timed_out);
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST(wait_set, empty_set_times_out) {
  base::wait_set_t set;
  auto start = clock_type::now();
  // With no descriptors poll simply sleeps, so an empty set still keeps its time.
  EXPECT_EQ(set.wait(50), base::wait_timed_out);
  EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(50));
  set.fired_begin();
  EXPECT_FALSE(set.fired_valid());
}

TEST(wait_set, reports_fired_entries_in_insertion_order_and_resets_them) {
  base::event_t a, b, c;
  base::wait_set_t set;
  set.add(&a, base::wait_set_t::readable, 10, "a");
  set.add(&b, base::wait_set_t::readable, 20, "b");
  set.add(&c, base::wait_set_t::readable, 30, "c");
  // Signalled in the opposite order to insertion, to show that the report follows insertion.
  c.signal();
  a.signal();
  ASSERT_EQ(set.wait(1000), base::wait_signalled);
  std::vector<std::uint64_t> seen;
  for (set.fired_begin(); set.fired_valid(); set.fired_next()) {
    EXPECT_EQ(set.fired_flags(), base::wait_set_t::readable);
    seen.push_back(set.fired_user_value());
  }
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{10, 30}));
  // The wait consumed both signals.
  EXPECT_EQ(set.wait(10), base::wait_timed_out);
}

TEST(wait_set, writability_and_modify_modes) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  fd_waitable_t socket(fds[0]);
  base::wait_set_t set;
  const std::uint32_t all =
      base::wait_set_t::readable | base::wait_set_t::writable | base::wait_set_t::error_condition;
  set.add(&socket, all, 5, "socket");
  // A fresh socket pair has room to write and nothing to read, so only the writable flag fires. No
  // reset is made, because reset belongs to readability.
  ASSERT_EQ(set.wait(100), base::wait_signalled);
  set.fired_begin();
  ASSERT_TRUE(set.fired_valid());
  EXPECT_EQ(set.fired_flags(), base::wait_set_t::writable);
  EXPECT_EQ(socket.resets, 0);

  // The cases build on each other: the requested flags go from 7 to 5 by and, back to 7 by or, and
  // to 1 by set. Only the middle one asks for writability, so only that wait fires.
  struct {
    std::uint32_t flags, mode, expected_wait;
  } const cases[] = {
      {all & ~base::wait_set_t::writable, base::wait_set_t::modify_and, base::wait_timed_out},
      {base::wait_set_t::writable, base::wait_set_t::modify_or, base::wait_signalled},
      {base::wait_set_t::readable, base::wait_set_t::modify_set, base::wait_timed_out},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(set.modify(&socket, c.flags, c.mode));
    EXPECT_EQ(set.wait(20), static_cast<std::int32_t>(c.expected_wait)) << c.mode;
  }
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  ASSERT_EQ(set.wait(100), base::wait_signalled);
  set.fired_begin();
  EXPECT_EQ(set.fired_flags(), base::wait_set_t::readable);
  // The first readable wake in this test, hence exactly one reset.
  EXPECT_EQ(socket.resets, 1);

  // Was never added, so modify finds no entry and must say so.
  fd_waitable_t other(fds[1]);
  EXPECT_FALSE(set.modify(&other, 1, base::wait_set_t::modify_set));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(wait_set, a_closed_peer_reads_as_readable) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  fd_waitable_t reader(fds[0]);
  base::wait_set_t set;
  set.add(&reader, base::wait_set_t::readable | base::wait_set_t::error_condition, 1, "r");
  ::close(fds[1]);
  // On Linux a pipe whose write end is closed reports POLLHUP without POLLIN. It must count as
  // readable, so the reader wakes and finds the end of the data; the error flag needs POLLPRI and
  // stays off.
  ASSERT_EQ(set.wait(100), base::wait_signalled);
  set.fired_begin();
  EXPECT_EQ(set.fired_flags(), base::wait_set_t::readable);
  ::close(fds[0]);
}

TEST(wait_set, an_invalid_descriptor_is_an_error) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  ::close(fds[1]);
  // Holds the number of a descriptor that is already closed. Nothing may open one between the
  // close and the wait, or it could take over that number and be valid again.
  fd_waitable_t closed(fds[0]);
  base::wait_set_t set;
  set.add(&closed, base::wait_set_t::readable, 1, "closed");
  EXPECT_EQ(set.wait(100), base::wait_error);
  // Iteration after an error must find nothing, as after a time-out.
  set.fired_begin();
  EXPECT_FALSE(set.fired_valid());
}

TEST(wait_set, descriptors_above_1024_are_waited_on) {
  base::event_t event;
  // The duplicate refers to the same pipe, so signalling the event makes it readable. Numbers this
  // high do not fit select's usual set of 1024, but poll takes them.
  int high = fcntl(event.primary_fd(), F_DUPFD_CLOEXEC, 1500);
  if (high < 0) GTEST_SKIP() << "descriptor limit below 1500";
  fd_waitable_t waitable(high);
  base::wait_set_t set;
  set.add(&waitable, base::wait_set_t::readable, 1, "high");
  event.signal();
  EXPECT_EQ(set.wait(100), base::wait_signalled);
  ::close(high);
}

TEST(wait_set, remove_takes_the_first_of_duplicates_and_growth_keeps_order) {
  base::event_t events[12];
  base::wait_set_t set;
  EXPECT_EQ(set.capacity(), 5u);
  set.add(&events[0], 1, 100, "dup");
  for (std::uint64_t i = 1; i < 12; ++i) set.add(&events[i], 1, i, "e");
  // Thirteen entries in all: capacity doubles from 5 to 10 at the sixth and to 20 at the eleventh.
  set.add(&events[0], 1, 200, "dup");
  EXPECT_EQ(set.count(), 13u);
  EXPECT_EQ(set.capacity(), 20u);

  // Takes the entry with value 100; the later one with value 200 stays and must still fire below.
  EXPECT_TRUE(set.remove(&events[0]));
  EXPECT_EQ(set.count(), 12u);
  events[0].signal();
  events[5].signal();
  ASSERT_EQ(set.wait(100), base::wait_signalled);
  std::vector<std::uint64_t> seen;
  for (set.fired_begin(); set.fired_valid(); set.fired_next()) {
    seen.push_back(set.fired_user_value());
  }
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{5, 200}));
  EXPECT_TRUE(set.remove(&events[0]));
  // Both entries for this event are gone by now, so a third removal finds none.
  EXPECT_FALSE(set.remove(&events[0]));
  set.clear();
  EXPECT_EQ(set.count(), 0u);
  EXPECT_EQ(set.capacity(), 20u);
}

// The entries that fired last are polled first; reporting keeps insertion order.
TEST(wait_set, polls_the_entries_that_fired_last_first) {
  enum kind_t { add, remove, wait };
  struct step_t {
    kind_t kind;
    std::vector<int> events;  // add, remove: the event; wait: those signalled
    std::uint64_t user_value;
    std::vector<std::uint64_t> reported;  // wait: the fired entries' values
    std::vector<std::uint64_t> polled;    // the poll order afterwards
  };
  struct case_t {
    const char* name;
    std::vector<step_t> steps;
  };
  auto add_step = [](int event, std::uint64_t value, std::vector<std::uint64_t> polled) {
    return step_t{add, {event}, value, {}, std::move(polled)};
  };
  auto wait_step = [](std::vector<int> signalled, std::vector<std::uint64_t> reported,
                      std::vector<std::uint64_t> polled) {
    return step_t{wait, std::move(signalled), 0, std::move(reported), std::move(polled)};
  };
  auto remove_step = [](int event, std::vector<std::uint64_t> polled) {
    return step_t{remove, {event}, 0, {}, std::move(polled)};
  };
  // In the first case, the wait that signals events 1 and 2 starts from poll order {3, 1, 2}.
  // Values 2 and 3 fire and move ahead in that order, giving {3, 2, 1}, while the report stays {2,
  // 3}. The last wait times out and must leave the order alone.
  const case_t cases[] = {
      {"fired ones move ahead in their former order",
       {add_step(0, 1, {1}), add_step(1, 2, {1, 2}), add_step(2, 3, {1, 2, 3}),
        wait_step({2}, {3}, {3, 1, 2}), wait_step({1, 2}, {2, 3}, {3, 2, 1}),
        wait_step({0}, {1}, {1, 3, 2}), wait_step({}, {}, {1, 3, 2})}},
      {"a new entry is polled last",
       {add_step(0, 1, {1}), add_step(1, 2, {1, 2}), wait_step({1}, {2}, {2, 1}),
        add_step(2, 3, {2, 1, 3}), wait_step({2, 0}, {1, 3}, {1, 3, 2})}},
      {"removal keeps the others' order",
       {add_step(0, 1, {1}), add_step(1, 2, {1, 2}), add_step(2, 3, {1, 2, 3}),
        add_step(3, 4, {1, 2, 3, 4}), wait_step({2, 3}, {3, 4}, {3, 4, 1, 2}),
        remove_step(2, {4, 1, 2}), wait_step({0, 3}, {1, 4}, {4, 1, 2}), remove_step(0, {4, 2}),
        wait_step({1}, {2}, {2, 4})}},
      {"duplicates fire together, removal takes the first",
       {add_step(0, 10, {10}), add_step(1, 30, {10, 30}), add_step(0, 20, {10, 30, 20}),
        wait_step({1}, {30}, {30, 10, 20}), wait_step({0}, {10, 20}, {10, 20, 30}),
        remove_step(0, {20, 30}), wait_step({1, 0}, {30, 20}, {20, 30})}},
      {"growth beyond the first capacity",
       {add_step(0, 1, {1}), add_step(1, 2, {1, 2}), add_step(2, 3, {1, 2, 3}),
        add_step(3, 4, {1, 2, 3, 4}), add_step(4, 5, {1, 2, 3, 4, 5}),
        wait_step({4}, {5}, {5, 1, 2, 3, 4}), add_step(5, 6, {5, 1, 2, 3, 4, 6}),
        add_step(6, 7, {5, 1, 2, 3, 4, 6, 7}), wait_step({6, 1}, {2, 7}, {2, 7, 5, 1, 3, 4, 6}),
        remove_step(4, {2, 7, 1, 3, 4, 6})}},
  };
  for (const case_t& c : cases) {
    // Fresh for each case, so no signal or order carries over. Seven events cover the highest
    // index used, 6.
    base::event_t events[7];
    base::wait_set_t set;
    for (std::size_t n = 0; n < c.steps.size(); ++n) {
      const step_t& step = c.steps[n];
      if (step.kind == add) {
        set.add(&events[step.events[0]], base::wait_set_t::readable, step.user_value, "e");
      } else if (step.kind == remove) {
        EXPECT_TRUE(set.remove(&events[step.events[0]])) << c.name << " step " << n;
      } else {
        for (int e : step.events) events[e].signal();
        const std::int32_t expected =
            step.events.empty() ? base::wait_timed_out : base::wait_signalled;
        // A step without signals waits a short time for its time-out. Zero cannot be used for
        // that, as it means no limit.
        EXPECT_EQ(set.wait(step.events.empty() ? 5 : 1000), expected) << c.name << " step " << n;
        std::vector<std::uint64_t> reported;
        for (set.fired_begin(); set.fired_valid(); set.fired_next())
          reported.push_back(set.fired_user_value());
        EXPECT_EQ(reported, step.reported) << c.name << " step " << n;
      }
      std::vector<std::uint64_t> polled;
      // Checked after adds and removals too, since both change the order as well.
      for (std::uint32_t p = 0; p < set.count(); ++p) polled.push_back(set.polled_user_value(p));
      EXPECT_EQ(polled, step.polled) << c.name << " step " << n;
      // The position just past the end must give 0 instead of reading a stale slot.
      EXPECT_EQ(set.polled_user_value(set.count()), 0u);
    }
  }
}

}  // namespace
