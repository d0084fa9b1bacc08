#include "base/process/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/process/ipc_test_util.h"

namespace {

using base::shared_memory_t;
using base::test::segment_cleanup_t;
using base::test::unique_object_name;

struct stat segment_stat(const base::system_object_name_t& name) {
  struct stat st {};
  const std::string path = std::string("/dev/shm/") + name.system_name().c_str();
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(shared_memory, new_object_is_closed) {
  shared_memory_t segment;
  EXPECT_FALSE(segment.is_open());
  EXPECT_EQ(segment.data(), nullptr);
  EXPECT_FALSE(segment.created());
  EXPECT_EQ(segment.ref_count(), 0u);
  EXPECT_EQ(segment.name().scope(), 0);
}

TEST(shared_memory, example_segment_appears_under_dev_shm) {
  const base::system_object_name_t name("tq", "example");
  segment_cleanup_t cleanup(name);
  shared_memory_t::unlink(name);
  shared_memory_t segment;
  ASSERT_TRUE(segment.open_or_create(name, 4096));
  struct stat st {};
  EXPECT_EQ(::stat("/dev/shm/x86_64_f61c7a7d3327b74f", &st), 0);
  EXPECT_EQ(st.st_size, 4096);
}

TEST(shared_memory, open_existing_of_a_missing_segment_fails_then_open_or_create_makes_it) {
  const auto name = unique_object_name("fresh");
  segment_cleanup_t cleanup(name);
  shared_memory_t segment;
  EXPECT_FALSE(segment.open_existing(name));
  EXPECT_FALSE(segment.is_open());

  ASSERT_TRUE(segment.open_or_create(name, 300));
  EXPECT_TRUE(segment.is_open());
  EXPECT_TRUE(segment.created());
  EXPECT_EQ(segment.size(), 300u);
  EXPECT_EQ(segment.system_name(), name.system_name());
  const struct stat st = segment_stat(name);
  EXPECT_EQ(st.st_size, 300);
  // Owner-only unless the caller asks for more, whatever the creation mask.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(shared_memory, caller_chooses_the_permission_bits) {
  const auto name = unique_object_name("shared_mode");
  segment_cleanup_t cleanup(name);
  const mode_t old_mask = ::umask(077);
  shared_memory_t segment;
  const bool opened = segment.create(name, 64, 0666);
  ::umask(old_mask);
  ASSERT_TRUE(opened);
  EXPECT_EQ(segment_stat(name).st_mode & 0777, 0666u);
}

TEST(shared_memory, two_openers_share_the_bytes) {
  const auto name = unique_object_name("bytes");
  segment_cleanup_t cleanup(name);
  shared_memory_t writer;
  ASSERT_TRUE(writer.create(name, 128));
  std::memcpy(writer.data(), "hello", 6);

  shared_memory_t reader;
  ASSERT_TRUE(reader.open_existing(name));
  EXPECT_FALSE(reader.created());
  EXPECT_EQ(reader.size(), 128u);
  EXPECT_STREQ(static_cast<const char*>(reader.data()), "hello");
}

TEST(shared_memory, existing_segment_is_mapped_with_its_real_size) {
  const auto name = unique_object_name("sized");
  segment_cleanup_t cleanup(name);
  shared_memory_t first;
  ASSERT_TRUE(first.create(name, 776));
  shared_memory_t second;
  ASSERT_TRUE(second.open_or_create(name, 100));
  EXPECT_FALSE(second.created());
  EXPECT_EQ(second.size(), 776u);
  // Every byte of the real size is mapped.
  static_cast<char*>(second.data())[775] = 'x';
  EXPECT_EQ(static_cast<char*>(first.data())[775], 'x');
}

TEST(shared_memory, create_of_an_existing_segment_fails_and_frees_the_name) {
  const auto name = unique_object_name("twice");
  segment_cleanup_t cleanup(name);
  shared_memory_t holder;
  ASSERT_TRUE(holder.create(name, 64));
  std::memcpy(holder.data(), "old", 4);

  shared_memory_t second;
  EXPECT_FALSE(second.create(name, 64));
  EXPECT_FALSE(second.is_open());
  // The name is gone; the holder keeps its mapping.
  shared_memory_t probe;
  EXPECT_FALSE(probe.open_existing(name));
  EXPECT_STREQ(static_cast<const char*>(holder.data()), "old");

  ASSERT_TRUE(second.create(name, 64));
  EXPECT_TRUE(second.created());
  EXPECT_NE(std::memcmp(second.data(), "old", 4), 0);
}

TEST(shared_memory, close_is_idempotent_and_resets_the_object) {
  const auto name = unique_object_name("closing");
  segment_cleanup_t cleanup(name);
  shared_memory_t segment;
  ASSERT_TRUE(segment.open_or_create(name, 64));
  segment.close();
  EXPECT_FALSE(segment.is_open());
  EXPECT_EQ(segment.data(), nullptr);
  EXPECT_FALSE(segment.created());
  EXPECT_EQ(segment.name().name(), base::string_t());
  segment.close();
  EXPECT_FALSE(segment.is_open());
  // The segment itself stays.
  EXPECT_TRUE(segment.open_existing(name));
}

TEST(shared_memory, exactly_one_of_racing_creators_reports_created) {
  const auto name = unique_object_name("race");
  segment_cleanup_t cleanup(name);
  constexpr int threads = 8;
  std::atomic<int> created{0};
  std::atomic<int> opened{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      shared_memory_t segment;
      if (segment.open_or_create(name, 256)) {
        ++opened;
        if (segment.created()) ++created;
        EXPECT_EQ(segment.size(), 256u);
      }
    });
  }
  go.store(true);
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(opened.load(), threads);
  EXPECT_EQ(created.load(), 1);
}

TEST(shared_memory, a_segment_left_at_size_zero_is_refused) {
  const auto name = unique_object_name("empty");
  segment_cleanup_t cleanup(name);
  const int fd = ::shm_open(name.system_name().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  shared_memory_t segment;
  EXPECT_FALSE(segment.open_existing(name));
  EXPECT_FALSE(segment.is_open());
}

// Segment names are predictable and /dev/shm is shared: a segment another
// unprivileged user made under one of our names is not ours to use.
TEST(shared_memory, a_segment_of_another_user_is_refused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const auto name = unique_object_name("squat");
  segment_cleanup_t cleanup(name);
  const int fd = ::shm_open(name.system_name().c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ASSERT_EQ(::ftruncate(fd, 64), 0);
  ASSERT_EQ(::fchown(fd, 61001, 61001), 0);  // made by another user
  ::close(fd);
  // As a third user, and as the owner; root may open every segment.
  for (const uid_t uid : {61002u, 61001u}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
      shared_memory_t segment;
      const bool opened = segment.open_or_create(name, 64) || segment.open_existing(name);
      ::_exit(opened ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), uid == 61001u ? 0 : 1) << "uid " << uid;
  }
  shared_memory_t as_root;
  EXPECT_TRUE(as_root.open_existing(name));
}

TEST(shared_memory, holders_count_references) {
  base::auto_acquire_t<shared_memory_t> held(new shared_memory_t());
  EXPECT_EQ(held->ref_count(), 1u);
  base::auto_acquire_t<shared_memory_t> copy = held;
  EXPECT_EQ(held->ref_count(), 2u);
}

TEST(shared_memory_death, creating_with_size_zero_ends_the_process) {
  const auto name = unique_object_name("zero");
  segment_cleanup_t cleanup(name);
  EXPECT_DEATH(
      {
        shared_memory_t segment;
        segment.open_or_create(name, 0);
      },
      "size 0");
  EXPECT_DEATH(
      {
        shared_memory_t segment;
        segment.create(name, 0);
      },
      "size 0");
}

}  // namespace
