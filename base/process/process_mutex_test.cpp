#include "base/process/process_mutex.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "base/process/ipc_test_util.h"
#include "base/process/shared_memory.h"
#include "platform/root_test_util.h"

namespace {

using base::process_mutex_t;
using base::test::segment_cleanup_t;
using base::test::unique_object_name;

// Waits up to `ms` for one byte from the pipe.
bool byte_arrives(int fd, int ms) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, ms) != 1) return false;
  char byte = 0;
  return ::read(fd, &byte, 1) == 1;
}

// A name of the test's own, whose segment goes when the test ends, in a
// file-system root of the test's own.
class process_mutex_named_t : public platform::test::test_root_t {
 protected:
  process_mutex_named_t() : name_(unique_object_name("mtx")) {}
  void SetUp() override {
    test_root_t::SetUp();
    share_with_other_users();
  }
  void TearDown() override {
    base::shared_memory_t::unlink(name_);
    test_root_t::TearDown();
  }

  base::system_object_name_t name_;
};

TEST(process_mutex, unopened_mutex_does_nothing) {
  process_mutex_t mutex;
  EXPECT_FALSE(mutex.is_open());
  mutex.lock();
  mutex.unlock();
  EXPECT_FALSE(mutex.created());
}

TEST_F(process_mutex_named_t, creator_and_opener) {
  process_mutex_t first;
  ASSERT_TRUE(first.open(name_));
  EXPECT_TRUE(first.is_open());
  EXPECT_TRUE(first.created());
  process_mutex_t second;
  ASSERT_TRUE(second.open(name_));
  EXPECT_FALSE(second.created());
  second.close();
  EXPECT_FALSE(second.is_open());
  // The segment stays after close.
  ASSERT_TRUE(second.open(name_));
  EXPECT_FALSE(second.created());
}

TEST_F(process_mutex_named_t, recursive_in_one_thread_and_blocks_another_process) {
  process_mutex_t mutex;
  ASSERT_TRUE(mutex.open(name_));
  mutex.lock();
  mutex.lock();

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    process_mutex_t other;
    if (!other.open(name_)) ::_exit(2);
    other.lock();
    const char byte = 'L';
    if (::write(fds[1], &byte, 1) != 1) ::_exit(3);
    other.unlock();
    ::_exit(0);
  }
  ::close(fds[1]);
  // Held twice: one unlock is not enough.
  EXPECT_FALSE(byte_arrives(fds[0], 300));
  mutex.unlock();
  EXPECT_FALSE(byte_arrives(fds[0], 300));
  mutex.unlock();
  EXPECT_TRUE(byte_arrives(fds[0], 5000));
  ::close(fds[0]);
  EXPECT_EQ(base::test::child_exit_code(child), 0);
}

TEST_F(process_mutex_named_t, a_holder_that_dies_does_not_block_the_others) {
  process_mutex_t mutex;
  ASSERT_TRUE(mutex.open(name_));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    process_mutex_t other;
    if (!other.open(name_)) ::_exit(2);
    other.lock();
    ::_exit(0);  // dies holding it
  }
  ASSERT_EQ(base::test::child_exit_code(child), 0);
  const auto start = std::chrono::steady_clock::now();
  mutex.lock();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  mutex.unlock();
  // Usable as before.
  mutex.lock();
  mutex.unlock();
}

TEST_F(process_mutex_named_t, a_segment_never_marked_ready_is_not_used) {
  // A creator that died before initialising the mutex.
  base::shared_memory_t raw;
  ASSERT_TRUE(raw.create(name_, process_mutex_t::segment_size));
  process_mutex_t mutex;
  EXPECT_FALSE(mutex.open(name_));
  EXPECT_FALSE(mutex.is_open());
}

TEST_F(process_mutex_named_t, a_segment_too_small_for_the_mutex_is_refused) {
  base::shared_memory_t raw;
  ASSERT_TRUE(raw.create(name_, 8));
  process_mutex_t mutex;
  EXPECT_FALSE(mutex.open(name_));
}

// What another process that maps the segment can do to the mutex: hold it
// and unmap it before it dies (so the kernel never marks it dead), write a
// holder id of a process that never lets go, or break its kind. Each costs a
// bounded wait and a refusal, never the process.
TEST_F(process_mutex_named_t, a_held_or_broken_mutex_is_refused_within_the_bound) {
  enum damage_t { held_and_unmapped, foreign_holder, broken_kind };
  const struct {
    const char* name;
    damage_t damage;
  } cases[] = {
      {"held by a process that unmapped it and died", held_and_unmapped},
      {"a holder id of another process", foreign_holder},
      {"a kind nobody initialised", broken_kind},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const base::system_object_name_t name = unique_object_name("damaged");
    segment_cleanup_t cleanup(name);
    process_mutex_t mutex;
    ASSERT_TRUE(mutex.open(name));
    base::shared_memory_t raw;
    ASSERT_TRUE(raw.open_existing(name));
    auto* shared = static_cast<pthread_mutex_t*>(raw.data());
    if (c.damage == held_and_unmapped) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        process_mutex_t other;
        if (!other.open(name) || !other.lock()) ::_exit(2);
        other.close();
        ::_exit(0);
      }
      ASSERT_EQ(base::test::child_exit_code(child), 0);
    } else if (c.damage == foreign_holder) {
      shared->__data.__lock = 1;
      shared->__data.__owner = 1;
    } else {
      shared->__data.__kind = 0x7f;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mutex.try_lock_for(200));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // The unbounded-looking form is bounded too, and refuses the same way.
    if (c.damage == broken_kind) {
      EXPECT_FALSE(mutex.lock());
    }
  }
}

}  // namespace
