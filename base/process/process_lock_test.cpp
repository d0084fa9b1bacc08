#include "base/process/process_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/process/ipc_test_util.h"
#include "platform/root_test_util.h"

namespace {

using base::process_lock_t;
using base::test::segment_cleanup_t;
using base::test::unique_object_name;

class process_lock : public platform::test::test_root_t {};

// A child that takes the lock, says so through a pipe and holds it until
// the pipe back closes.
pid_t start_holder(const base::system_object_name_t& name, int& said, int& release) {
  int up[2];
  int down[2];
  if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    process_lock_t lock;
    const char ok = lock.open(name) && lock.lock() ? 'y' : 'n';
    (void)!::write(up[1], &ok, 1);
    char byte;
    (void)!::read(down[0], &byte, 1);
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  said = up[0];
  release = down[1];
  return pid;
}

TEST_F(process_lock, another_process_holding_it_bars_it_whatever_its_file_holds_until_it_ends) {
  const auto name = unique_object_name("lock");
  segment_cleanup_t cleanup(name);
  process_lock_t lock;
  ASSERT_TRUE(lock.open(name));
  int said = -1;
  int release = -1;
  const pid_t holder = start_holder(name, said, release);
  ASSERT_GT(holder, 0);
  char ok = 0;
  ASSERT_EQ(::read(said, &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_FALSE(lock.try_lock_for(50));
  // The file's bytes and size are no part of the lock: a writer of the
  // file can neither free nor break it.
  const int fd = ::open(base::object_file_path(name, ::geteuid()).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char garbage[64];
  std::memset(garbage, 0xA5, sizeof garbage);
  EXPECT_EQ(::pwrite(fd, garbage, sizeof garbage, 0), 64);
  EXPECT_FALSE(lock.try_lock_for(50));
  EXPECT_EQ(::ftruncate(fd, 0), 0);
  EXPECT_FALSE(lock.try_lock_for(50));
  ::close(fd);
  // The holder's end frees it.
  ::close(release);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ::close(said);
  EXPECT_TRUE(lock.try_lock_for(2000));
  lock.unlock();
}

TEST_F(process_lock, is_recursive_within_one_object_and_freed_by_the_last_unlock) {
  const auto name = unique_object_name("lock");
  segment_cleanup_t cleanup(name);
  process_lock_t lock;
  process_lock_t other;
  ASSERT_TRUE(lock.open(name));
  ASSERT_TRUE(other.open(name));
  ASSERT_TRUE(lock.lock());
  ASSERT_TRUE(lock.lock());
  lock.unlock();
  // Two objects of one process exclude each other as two processes do.
  EXPECT_FALSE(other.try_lock_for(20));
  lock.unlock();
  EXPECT_TRUE(other.try_lock_for(20));
  other.unlock();
}

}  // namespace
