/*
 * Tests the pipe event, the thread dispatcher, the timer list and the named event. The dispatcher
 * tests signal real pipes first and then call wait() on the same thread, so the outcome does not
 * hang on timing. The timer test replaces the clock with a variable and moves it by hand. Where a
 * test needs descriptor 0, it sets standard input aside and puts it back at the end.
 */
#include "rpc/events/thread_dispatcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "platform/root_test_util.h"
#include "rpc/core/except.h"
#include "rpc/events/named_event.h"
#include "rpc/events/pipe_event.h"

namespace quiver {
namespace {

class counting_handler_t final : public object_t<i_event_handler_t> {
 public:
  void on_event(i_waitable_t* event) override {
    ++calls;
    // Kept without a reference, for comparing addresses only.
    last = event;
  }
  int calls = 0;
  i_waitable_t* last = nullptr;
};

// Answers its runs with the given intervals in turn, then with 0, which ends the timer. {1, 1, 0}
// gives three runs and an empty list gives one. A throwing run is recorded in ids but not counted
// in runs.
class timer_t final : public object_t<i_timer_handler_t> {
 public:
  explicit timer_t(std::vector<std::uint32_t> nexts) : nexts_(std::move(nexts)) {}
  std::uint32_t on_timer(std::uint64_t id, std::uint32_t) override {
    ids.push_back(id);
    if (throws) throw except_t(rc::e_fail);
    const std::uint32_t next = runs < nexts_.size() ? nexts_[runs] : 0;
    ++runs;
    return next;
  }
  std::vector<std::uint64_t> ids;
  std::size_t runs = 0;
  bool throws = false;

 private:
  std::vector<std::uint32_t> nexts_;
};

// Looks without waiting and without taking the byte, so a check leaves the event as it was.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(pipe_event, holds_one_byte_and_reset_drains) {
  base::auto_acquire_t<pipe_event_t> event(new pipe_event_t());
  event->reset();  // never signalled: no read, no block
  event->signal();
  event->signal();
  EXPECT_TRUE(readable(event->fd()));
  // One reset is enough for the two signals above, since the second wrote nothing.
  event->reset();
  EXPECT_FALSE(readable(event->fd()));
  EXPECT_FALSE(query<i_named_event_t>(event.get()));
  EXPECT_TRUE(query<i_waitable_t>(event.get()));
}

TEST(pipe_event, racing_signals_leave_the_event_usable) {
  base::auto_acquire_t<pipe_event_t> event(new pipe_event_t());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) event->signal();
    });
  }
  // These resets race with the 2000 signals of the four threads, so flag and pipe change in many
  // orders.
  for (int round = 0; round < 200; ++round) event->reset();
  for (auto& t : threads) t.join();
  // From here one thread is left. Had the race left the flag set over an empty pipe, this reset
  // and signal would still have to bring the event back.
  event->reset();
  event->signal();
  EXPECT_TRUE(readable(event->fd()));
}

TEST(thread_dispatcher, outcomes_and_subscribers) {
  base::auto_acquire_t<thread_event_dispatcher_t> dispatcher(new thread_event_dispatcher_t());
  EXPECT_EQ(dispatcher->wait(5), wait_timeout);
  event_ref_t event(new pipe_event_t());
  base::auto_acquire_t<counting_handler_t> handler(new counting_handler_t());
  dispatcher->add_event(event.get());
  event->signal();
  // A timeout of 0 waits without limit, so this returns only because the event is ready.
  EXPECT_EQ(dispatcher->wait(0), wait_event);  // nobody subscribed: still an event
  EXPECT_EQ(dispatcher->last_event().get(), static_cast<i_waitable_t*>(event.get()));
  dispatcher->subscribe(event.get(), handler.get());
  // Subscribing the same pair twice must still give one call per event.
  dispatcher->subscribe(event.get(), handler.get());
  event->signal();
  EXPECT_EQ(dispatcher->wait(0), wait_event);
  EXPECT_EQ(handler->calls, 1);
  std::thread quitter([&] { dispatcher->quit(); });
  // Joined first, so the wake byte is already in the pipe when wait() polls.
  quitter.join();
  EXPECT_EQ(dispatcher->wait(0), wait_quit);
  dispatcher->quit();
  dispatcher->run();  // a quit before run ends it at once
  dispatcher->close();
  event->signal();
  // The closed dispatcher no longer watches the event. The timeout must not be 0 here, or the wait
  // would not end.
  EXPECT_EQ(dispatcher->wait(5), wait_timeout);
}

TEST(thread_dispatcher, lower_descriptor_first_and_descriptors_above_1024) {
  // Move one event's descriptor above 1024; poll() watches it all the same.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  base::auto_acquire_t<thread_event_dispatcher_t> dispatcher(new thread_event_dispatcher_t());
  base::auto_acquire_t<counting_handler_t> handler(new counting_handler_t());
  event_ref_t low(new pipe_event_t());
  event_ref_t high(new pipe_event_t());
  dispatcher->add_event(low.get());
  dispatcher->add_event(high.get());
  dispatcher->subscribe(low.get(), handler.get());
  dispatcher->subscribe(high.get(), handler.get());
  // Signalled in the reverse of the expected order, to show that the descriptor decides and not
  // the time of the signal. The kernel hands out the lowest free number, so low, made first, has
  // the lower one.
  high->signal();
  low->signal();
  EXPECT_EQ(dispatcher->wait(0), wait_event);
  EXPECT_EQ(handler->last, static_cast<i_waitable_t*>(low.get()));
  EXPECT_EQ(dispatcher->wait(0), wait_event);
  EXPECT_EQ(handler->last, static_cast<i_waitable_t*>(high.get()));

  // Needs a soft limit above the 1050 asked for below, with some room; otherwise this part is
  // skipped.
  if (limit.rlim_cur > 1100) {
    class fd_event_t final : public object_t<i_waitable_t> {
     public:
      explicit fd_event_t(int fd) : fd_(fd) {}
      // Owns the descriptor, which stays open for as long as a reference to the event is held.
      ~fd_event_t() override { ::close(fd_); }
      std::int32_t fd() override { return fd_; }
      void reset() override {
        char b;
        // Ends when the pipe is empty, because the duplicate shares the O_NONBLOCK flag of the
        // original descriptor.
        while (::read(fd_, &b, 1) == 1) {
        }
      }
      bool is_open() override { return true; }

     private:
      int fd_;
    };
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    // Takes the lowest free descriptor from 1050 up.
    const int moved = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 1050);
    ::close(fds[0]);
    ASSERT_GE(moved, 1050);
    waitable_ref_t far(new fd_event_t(moved));
    dispatcher->add_event(far.get());
    dispatcher->subscribe(far.get(), handler.get());
    ASSERT_EQ(::write(fds[1], "*", 1), 1);
    EXPECT_EQ(dispatcher->wait(1000), wait_event);
    EXPECT_EQ(handler->last, far.get());
    ::close(fds[1]);
  }

  // Descriptor 0 is a descriptor like any other (standard input goes aside).
  const int saved_input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  int zero_pipe[2];
  ASSERT_EQ(::pipe2(zero_pipe, O_CLOEXEC | O_NONBLOCK), 0);
  // The read end is 0 already if standard input was closed at the start; otherwise dup2 puts it
  // there.
  if (zero_pipe[0] != 0) {
    ASSERT_EQ(::dup2(zero_pipe[0], 0), 0);
    ::close(zero_pipe[0]);
  }
  {
    class zero_event_t final : public object_t<i_waitable_t> {
     public:
      std::int32_t fd() override { return 0; }
      void reset() override {
        char b;
        while (::read(0, &b, 1) == 1) {
        }
      }
      bool is_open() override { return true; }
    };
    waitable_ref_t zero(new zero_event_t());
    dispatcher->add_event(zero.get());
    dispatcher->subscribe(zero.get(), handler.get());
    ASSERT_EQ(::write(zero_pipe[1], "*", 1), 1);
    EXPECT_EQ(dispatcher->wait(1000), wait_event);
    EXPECT_EQ(handler->last, zero.get());
    // Removed before descriptor 0 goes back to standard input, which the dispatcher would
    // otherwise go on polling.
    dispatcher->remove_event(zero.get());
  }
  ::close(zero_pipe[1]);
  // Negative when descriptor 0 was not open at the start; it is then closed again.
  if (saved_input >= 0) {
    ::dup2(saved_input, 0);
    ::close(saved_input);
  } else {
    ::close(0);
  }
}

TEST(pipe_event, never_reads_from_descriptor_zero) {
  // Descriptor 0 means "no descriptor" to the fiber dispatcher, so an event
  // made while standard input is closed must not take it.
  const int saved_input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  ::close(0);
  int event_fd = -1;
  {
    // With 0 free, the pipe's read end would get that number if the constructor did not move it.
    event_ref_t event(new pipe_event_t());
    event_fd = event->fd();
  }
  if (saved_input >= 0) {
    ::dup2(saved_input, 0);
    ::close(saved_input);
  }
  EXPECT_GT(event_fd, 0);
}

TEST(timer_list, each_timer_runs_once_per_firing_and_keeps_order) {
  std::uint64_t now = 0;
  timer_list_t timers([&] { return now; }, 0);
  base::auto_acquire_t<timer_t> quick(new timer_t({1, 1, 0}));
  base::auto_acquire_t<timer_t> once(new timer_t({}));
  const std::uint64_t quick_id = timers.add(10, quick.get()).id;
  const std::uint64_t once_id = timers.add(10, once.get()).id;
  EXPECT_EQ(quick_id, 0u);
  EXPECT_EQ(once_id, 1u);
  // Both timers are due at 10. A limit of 0 leaves the next timer to decide, while a shorter limit
  // of 3 wins.
  EXPECT_EQ(timers.effective_timeout(0), 10u);
  EXPECT_EQ(timers.effective_timeout(3), 3u);
  now = 50;
  timers.fire_due();
  // A 1 ms interval does not make it run twice in one firing.
  EXPECT_EQ(quick->runs, 1u);
  EXPECT_EQ(once->runs, 1u);
  // At 50 quick asked for 1 ms more, so it is due at 51; once answered 0 and is gone.
  EXPECT_EQ(timers.time_to_next(), 1);
  now = 51;
  timers.fire_due();
  EXPECT_EQ(quick->runs, 2u);
  now = 60;
  timers.fire_due();
  EXPECT_EQ(quick->runs, 3u);
  // The run at 60 answered 0, the last of quick's intervals, so nothing is left.
  EXPECT_TRUE(timers.empty());
  EXPECT_THROW(timers.add(1, nullptr), except_t);

  // A throwing timer is dropped; the set-aside ones go back.
  base::auto_acquire_t<timer_t> again(new timer_t({5, 5}));
  base::auto_acquire_t<timer_t> bad(new timer_t({}));
  bad->throws = true;
  // Added at 60, so they are due at 61 and 62. At 100 again runs first and asks for 5 ms, then bad
  // throws; again must survive that to reach its second run at 200.
  timers.add(1, again.get());
  timers.add(2, bad.get());
  now = 100;
  EXPECT_THROW(timers.fire_due(), except_t);
  EXPECT_FALSE(timers.empty());
  now = 200;
  timers.fire_due();
  EXPECT_EQ(again->runs, 2u);
}

class named_event_test : public platform::test::test_root_t {};

TEST_F(named_event_test, shared_by_openers_in_a_private_directory) {
  std::filesystem::create_directories(root_ / "tmp");
  const base::string_t name = base::string_t::format("rpc_test_%d", static_cast<int>(::getpid()));
  // Two objects under one name stand for two processes that share the event.
  base::auto_acquire_t<named_event_t> a(new named_event_t());
  base::auto_acquire_t<named_event_t> b(new named_event_t());
  EXPECT_THROW(a->signal(), except_t);  // closed
  ASSERT_TRUE(a->open(name));
  ASSERT_TRUE(b->open(name));
  for (int i = 0; i < 10; ++i) a->signal();
  EXPECT_TRUE(readable(b->fd()));
  b->reset();
  EXPECT_FALSE(readable(a->fd()));  // ten signals coalesced into one byte
  EXPECT_FALSE(a->open("../escape"));
  const base::string_t path = named_event_t::fifo_path(name);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // rfind from position 0 tests for a prefix: the path must lie under the test's root.
  EXPECT_EQ(std::string(path.c_str()).rfind(root_.string(), 0), 0u);
  a->close();
  // A second close must be harmless.
  a->close();
}

}  // namespace
}  // namespace quiver
