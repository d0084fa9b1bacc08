/*
 * Exercises thread_t through its life cycle of start, join, restart, detach and destruction, then
 * the free functions for ids, names and scheduling class. Semaphores hold a run open while the
 * test looks at it from outside, and bounded polling covers states that no call waits for. The
 * calls that set a name or a scheduling class run on short-lived std::threads, so the test
 * runner's own thread keeps its settings.
 */
#include "base/threading/thread.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/sync/semaphore.h"
#include "base/threading/thread_id.h"
#include "platform/thread_name.h"
#include "platform/thread_qos.h"

namespace {

using namespace std::chrono_literals;

// Spins (bounded) until the condition holds.
template <typename F>
bool eventually(F condition) {
  // The steady clock keeps the five-second bound unaffected by changes to the wall time.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(thread, start_names_the_thread_and_records_its_id_before_returning) {
  std::string seen_name;
  std::uint32_t seen_id = 0;
  bool seen_current = false;
  base::semaphore_t release;
  base::thread_t* self = nullptr;
  base::thread_t thread([&] {
    char name[32];
    seen_name = base::thread_name(name, sizeof(name));
    seen_id = base::current_thread_id32();
    seen_current = self->is_current();
    // Holds the run open so that is_running cannot turn false before the checks made from outside.
    release.wait();
  });
  // Set before start, because the body reads it on the new thread; creating the thread makes this
  // earlier write visible there.
  self = &thread;
  std::string name = "worker_named";
  thread.start(name.c_str());
  name.assign("overwritten");  // only read during start
  EXPECT_TRUE(thread.is_running());
  EXPECT_NE(thread.thread_id(), 0u);
  EXPECT_NE(thread.thread_id(), base::current_thread_id32());
  EXPECT_FALSE(thread.is_current());
  release.post();
  thread.join();
  EXPECT_FALSE(thread.is_running());
  // The id is cleared by join through forget_run; the end of the run by itself clears only the
  // running flag.
  EXPECT_EQ(thread.thread_id(), 0u);
  // The body wrote these plain variables without a lock; join orders the whole run before the
  // reads.
  EXPECT_EQ(seen_name, "worker_named");
  EXPECT_NE(seen_id, 0u);
  EXPECT_TRUE(seen_current);
}

TEST(thread, start_while_running_does_nothing) {
  std::atomic<int> runs{0};
  base::semaphore_t release;
  base::thread_t thread([&] {
    ++runs;
    // With the run blocked here, the second start is sure to find the running flag set and leaves
    // at its first check.
    release.wait();
  });
  thread.start("once");
  thread.start("twice");  // returns at once
  release.post();
  thread.join();
  EXPECT_EQ(runs.load(), 1);
}

TEST(thread, restart_after_the_run_ended_joins_it_first) {
  std::atomic<int> runs{0};
  base::thread_t thread([&] { ++runs; });
  thread.start("r1");
  // Waits for the running flag only: the run has ended but its handle has not been joined yet,
  // which is the state the next start must handle.
  ASSERT_TRUE(eventually([&] { return !thread.is_running(); }));
  thread.start("r2");  // the first run is joined here
  thread.join();
  EXPECT_EQ(runs.load(), 2);
}

TEST(thread, join_is_idempotent_and_free_when_never_started) {
  // joined_ begins at 1, so join returns before it touches a handle. A real join sets it back to
  // 1, which keeps the second call below from joining the same handle again.
  base::thread_t idle([] {});
  idle.join();
  idle.join();
  EXPECT_FALSE(idle.is_running());

  base::thread_t once([] {});
  once.start("j");
  once.join();
  once.join();
}

TEST(thread, destructor_waits_for_the_body) {
  std::atomic<bool> finished{false};
  {
    base::thread_t thread([&] {
      // Long enough that a destructor which did not wait would leave the scope with finished still
      // false.
      std::this_thread::sleep_for(20ms);
      finished = true;
    });
    thread.start("dtor");
  }
  EXPECT_TRUE(finished.load());
}

TEST(thread, is_current_may_be_asked_on_any_thread_while_the_owner_starts_and_joins) {
  // Posters ask whether they run on the thread (to run a call at once) while
  // its owner may be joining it; that must be a plain answer, never a race.
  base::thread_t thread([] {});
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> asked{0};
  std::thread asker([&] {
    while (!done.load()) {
      // The asker is never the thread in question, so true is a wrong answer at whatever point of
      // a start or join it is given.
      if (thread.is_current()) ++wrong;
      (void)thread.thread_id();
      ++asked;
    }
  });
  for (int i = 0; i < 200; ++i) {
    thread.start("asked");
    thread.join();
  }
  // The 200 rounds may be over before the asker is first scheduled; without this wait the test
  // could pass with nothing asked.
  ASSERT_TRUE(eventually([&] { return asked.load() > 0; }));
  done = true;
  asker.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(thread, a_run_that_detaches_may_destroy_its_object_and_end_alone) {
  // The owner's last reference can go on the thread itself, once start
  // has returned.
  std::atomic<bool> started{false};
  std::atomic<bool> gone{false};
  base::thread_t* owned = nullptr;
  owned = new base::thread_t([&] {
    // start still uses the object's lock and flag while it waits, so the delete below has to come
    // after it has returned.
    for (int i = 0; i < 5000 && !started; ++i) std::this_thread::sleep_for(1ms);
    owned->detach();
    EXPECT_FALSE(owned->is_running());
    // The destructor's join returns at once because detach has marked the run as joined. Without
    // the detach it would find itself on its own thread, which is fatal.
    delete owned;
    // The captures are still there after the delete: entry runs its own copy of the body, not the
    // one stored in the object.
    gone = true;
  });
  owned->start("detaching");
  started = true;
  EXPECT_TRUE(eventually([&] { return gone.load(); }));
}

TEST(thread, a_run_that_detaches_at_once_lets_start_return) {
  std::atomic<bool> detached{false};
  base::thread_t* self = nullptr;
  base::thread_t thread([&] {
    // entry sets started_ before it runs the body, but start may not have woken yet. detach leaves
    // that flag alone, so start still finds it set.
    self->detach();
    detached = true;
  });
  self = &thread;
  thread.start("early");
  EXPECT_TRUE(eventually([&] { return detached.load(); }));
  // No further wait is needed: detach clears the running flag before the body sets detached.
  EXPECT_FALSE(thread.is_running());
}

// A body type with invoke(), the shape of the core's callables.
struct invoke_body_t {
  // A pointer, since thread_t copies its body and the copies must count in one place.
  std::atomic<int>* counter;
  void invoke() { ++*counter; }
};

TEST(thread, accepts_bodies_with_invoke) {
  std::atomic<int> counter{0};
  base::thread_t thread(invoke_body_t{&counter});
  thread.start("inv");
  thread.join();
  EXPECT_EQ(counter.load(), 1);
}

TEST(thread_death, joining_from_the_thread_itself_is_fatal) {
  // This style runs the test binary anew for the child instead of only forking, which suits
  // statements that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        base::thread_t* self = nullptr;
        base::semaphore_t ready;
        base::thread_t thread([&] {
          ready.wait();
          // The handle is recorded and joined_ is 0 by now, so join passes its first check and
          // reaches the one for its own thread.
          self->join();
        });
        self = &thread;
        thread.start("selfjoin");
        ready.post();
        std::this_thread::sleep_for(5s);
      },
      "");
}

TEST(thread_death, detaching_from_another_thread_is_fatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // detach checks its caller before it changes anything, so the process ends while the run is
  // still blocked in its wait.
  EXPECT_DEATH(
      {
        base::semaphore_t release;
        base::thread_t thread([&] { release.wait(); });
        thread.start("notmine");
        thread.detach();
      },
      "");
}

// Linux keeps 15 bytes and a terminator. The 16-byte name loses its last letter. Fourteen letters
// and a two-byte character also make 16 bytes, but a cut at 15 would split the character, so all
// of it goes and 14 bytes remain.
TEST(thread_names, long_names_are_cut_to_what_linux_keeps) {
  struct {
    const char* name;
    const char* kept;
  } const cases[] = {
      {"ctrl", "ctrl"},
      {"exactly15_bytes", "exactly15_bytes"},
      {"sixteen_bytes_xx", "sixteen_bytes_x"},
      {"abcdefghijklmn\xc3\xa9", "abcdefghijklmn"},  // a two-byte character across the cut
  };
  for (const auto& c : cases) {
    std::string seen;
    std::thread t([&] {
      base::set_thread_name(c.name);
      char buffer[32];
      seen = base::thread_name(buffer, sizeof(buffer));
    });
    t.join();
    EXPECT_EQ(seen, c.kept) << c.name;
  }
  char small[4];
  // Whatever name this thread has, the result must be terminated within the four bytes.
  base::thread_name(small, sizeof(small));
  EXPECT_LT(std::strlen(small), sizeof(small));
}

TEST(thread_ids, ids_and_process_id) {
  EXPECT_EQ(base::current_process_id(), static_cast<std::int32_t>(getpid()));
  std::uint64_t main_id = base::current_thread_id();
  std::uint64_t other_id = 0;
  // The first thread stays alive meanwhile, so the system cannot give its id to the second.
  std::thread t([&] { other_id = base::current_thread_id(); });
  t.join();
  EXPECT_NE(main_id, 0u);
  EXPECT_NE(other_id, 0u);
  EXPECT_NE(main_id, other_id);
  EXPECT_EQ(base::current_thread_id32(), static_cast<std::uint32_t>(main_id));
}

TEST(thread_ids, a_forked_child_sees_its_own_thread_id) {
  // Asked before the fork on purpose: an id remembered in memory would be copied into the child
  // and come out wrong there.
  std::uint64_t parent_id = base::current_thread_id();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::uint64_t id = base::current_thread_id();
    ssize_t n = write(fds[1], &id, sizeof(id));
    // _exit leaves out the exit handlers and buffered output that the child copied from the test
    // process.
    _exit(n == sizeof(id) ? 0 : 1);
  }
  std::uint64_t child_id = 0;
  ASSERT_EQ(read(fds[0], &child_id, sizeof(child_id)), static_cast<ssize_t>(sizeof(child_id)));
  waitpid(child, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  // On Linux a process's first thread has the process id as its thread id, and the forked child
  // has just that one thread.
  EXPECT_EQ(child_id, static_cast<std::uint64_t>(child));
  EXPECT_NE(child_id, parent_id);
}

TEST(thread_qos, codes_map_to_classes) {
  struct {
    int code;
    platform::thread_qos_t qos;
  } const cases[] = {{1, platform::thread_qos_t::user_initiated},
                     {2, platform::thread_qos_t::user_initiated},
                     {0, platform::thread_qos_t::default_class},
                     {3, platform::thread_qos_t::default_class},
                     {-1, platform::thread_qos_t::default_class}};
  for (const auto& c : cases) {
    std::thread t([&] {
      base::set_thread_qos(c.code);
      EXPECT_EQ(platform::current_thread_qos(), c.qos) << c.code;
      // The relative priority is the same for both classes.
      EXPECT_EQ(platform::current_thread_relative_priority(), -1);
    });
    t.join();
  }
}

}  // namespace
