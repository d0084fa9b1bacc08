/*
 * Tests the segment class against real files in a directory tree made for the test. Most cases
 * open one name through several objects and compare size, bytes and created state, or look at the
 * file itself through segment_path. Names come from unique_object_name except where the exact file
 * name is tested, and a segment_cleanup_t stands beside each. The cases about several users fork
 * or change file owners, so they are skipped without root.
 */
#include "base/process/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "base/process/ipc_test_util.h"
#include "platform/root_test_util.h"

namespace {

using base::shared_memory_t;
using base::test::segment_cleanup_t;
using base::test::unique_object_name;

// The segments live in the object directories of a root of the test's own.
class shared_memory : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    share_with_other_users();
  }
};
class shared_memory_death : public shared_memory {};

std::string segment_path(const base::system_object_name_t& name) {
  return base::object_file_path(name, ::geteuid()).c_str();
}

// A failed stat is reported with EXPECT, as ASSERT cannot be used in a function that returns a
// value. The caller then gets a zeroed struct.
struct stat segment_stat(const base::system_object_name_t& name) {
  struct stat st {};
  const std::string path = segment_path(name);
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(shared_memory, new_object_is_closed) {
  shared_memory_t segment;
  EXPECT_FALSE(segment.is_open());
  EXPECT_EQ(segment.data(), nullptr);
  EXPECT_FALSE(segment.created());
  EXPECT_EQ(segment.ref_count(), 0u);
  EXPECT_EQ(segment.name().scope(), 0);
}

TEST_F(shared_memory, example_segment_appears_among_the_users_objects) {
  const base::system_object_name_t name("tq", "example");
  segment_cleanup_t cleanup(name);
  // This name is fixed, so a segment left under it would be opened with its old size instead of
  // being created with 4096 bytes.
  shared_memory_t::unlink(name);
  shared_memory_t segment;
  ASSERT_TRUE(segment.open_or_create(name, 4096));
  // Root's objects and those of other users have different homes: user 1000, for example, gets
  // tmp/korvane-1000 under the test's root.
  const std::string home =
      ::geteuid() == 0 ? (root_ / "run/korvane").string()
                       : (root_ / "tmp").string() + "/korvane-" + std::to_string(::geteuid());
  struct stat st {};
  // The file name is spelled out, so a change in how a system name is formed from its parts fails
  // here.
  EXPECT_EQ(::stat((home + "/x86_64_f61c7a7d3327b74f").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4096);
}

TEST_F(shared_memory, open_existing_of_a_missing_segment_fails_then_open_or_create_makes_it) {
  const auto name = unique_object_name("fresh");
  segment_cleanup_t cleanup(name);
  shared_memory_t segment;
  // The failed open must leave the object reusable, since the same one creates the segment below.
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

TEST_F(shared_memory, caller_chooses_the_permission_bits) {
  const auto name = unique_object_name("shared_mode");
  segment_cleanup_t cleanup(name);
  // A mask of 077 would cut 0666 down to 0600, so the result shows that the bits are set again
  // after creation. The mask belongs to the whole process and is put back before the first ASSERT,
  // which may leave the test early.
  const mode_t old_mask = ::umask(077);
  shared_memory_t segment;
  const bool opened = segment.create(name, 64, 0666);
  ::umask(old_mask);
  ASSERT_TRUE(opened);
  EXPECT_EQ(segment_stat(name).st_mode & 0777, 0666u);
}

TEST_F(shared_memory, two_openers_share_the_bytes) {
  const auto name = unique_object_name("bytes");
  segment_cleanup_t cleanup(name);
  shared_memory_t writer;
  ASSERT_TRUE(writer.create(name, 128));
  // Six bytes take the terminating zero along, so the string comparison below ends inside the
  // segment.
  std::memcpy(writer.data(), "hello", 6);

  shared_memory_t reader;
  ASSERT_TRUE(reader.open_existing(name));
  EXPECT_FALSE(reader.created());
  EXPECT_EQ(reader.size(), 128u);
  EXPECT_STREQ(static_cast<const char*>(reader.data()), "hello");
}

TEST_F(shared_memory, existing_segment_is_mapped_with_its_real_size) {
  const auto name = unique_object_name("sized");
  segment_cleanup_t cleanup(name);
  shared_memory_t first;
  ASSERT_TRUE(first.create(name, 776));
  shared_memory_t second;
  // The 100 asked for here has no effect on a segment that exists: all 776 bytes are mapped, and
  // index 775 is the last of them.
  ASSERT_TRUE(second.open_or_create(name, 100));
  EXPECT_FALSE(second.created());
  EXPECT_EQ(second.size(), 776u);
  // Every byte of the real size is mapped.
  static_cast<char*>(second.data())[775] = 'x';
  EXPECT_EQ(static_cast<char*>(first.data())[775], 'x');
}

TEST_F(shared_memory, create_of_an_existing_segment_fails_and_frees_the_name) {
  const auto name = unique_object_name("twice");
  segment_cleanup_t cleanup(name);
  shared_memory_t holder;
  ASSERT_TRUE(holder.create(name, 64));
  std::memcpy(holder.data(), "old", 4);

  shared_memory_t second;
  // This call fails and removes the name as well, which the probe then confirms. The second create
  // therefore makes a new file instead of meeting the old one.
  EXPECT_FALSE(second.create(name, 64));
  EXPECT_FALSE(second.is_open());
  // The name is gone; the holder keeps its mapping.
  shared_memory_t probe;
  EXPECT_FALSE(probe.open_existing(name));
  EXPECT_STREQ(static_cast<const char*>(holder.data()), "old");

  ASSERT_TRUE(second.create(name, 64));
  EXPECT_TRUE(second.created());
  // The new file starts with zero bytes, so it cannot hold the text that is still in the holder's
  // mapping.
  EXPECT_NE(std::memcmp(second.data(), "old", 4), 0);
}

TEST_F(shared_memory, close_is_idempotent_and_resets_the_object) {
  const auto name = unique_object_name("closing");
  segment_cleanup_t cleanup(name);
  shared_memory_t segment;
  ASSERT_TRUE(segment.open_or_create(name, 64));
  segment.close();
  EXPECT_FALSE(segment.is_open());
  EXPECT_EQ(segment.data(), nullptr);
  EXPECT_FALSE(segment.created());
  EXPECT_EQ(segment.name().name(), base::string_t());
  // A second close finds nothing left to release and must do no harm.
  segment.close();
  EXPECT_FALSE(segment.is_open());
  // The segment itself stays.
  EXPECT_TRUE(segment.open_existing(name));
}

TEST_F(shared_memory, exactly_one_of_racing_creators_reports_created) {
  const auto name = unique_object_name("race");
  segment_cleanup_t cleanup(name);
  constexpr int threads = 8;
  std::atomic<int> created{0};
  std::atomic<int> opened{0};
  // The threads spin on this flag until all have been started, so that their opens overlap as far
  // as possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      // The destructor closes the segment but leaves its name, so a thread that comes late still
      // finds it and does not create another.
      shared_memory_t segment;
      if (segment.open_or_create(name, 256)) {
        ++opened;
        if (segment.created()) ++created;
        // A loser of the race may open the file before the winner has sized it; seeing 256 here
        // depends on the wait in open.
        EXPECT_EQ(segment.size(), 256u);
      }
    });
  }
  go.store(true);
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(opened.load(), threads);
  EXPECT_EQ(created.load(), 1);
}

TEST_F(shared_memory, a_segment_left_at_size_zero_is_refused) {
  const auto name = unique_object_name("empty");
  segment_cleanup_t cleanup(name);
  ASSERT_FALSE(segment_path(name).empty());
  // Stands in for a creator that stopped before sizing its file. The open below waits out its full
  // 0.2 s and then refuses the 0 bytes.
  const int fd = ::open(segment_path(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  shared_memory_t segment;
  EXPECT_FALSE(segment.open_existing(name));
  EXPECT_FALSE(segment.is_open());
}

// Only the owner's user and root make entries where a segment lives; what
// is there all the same (a link, a FIFO, a second name, a file another user
// owns or could write) is refused, never mapped.
TEST_F(shared_memory, an_object_under_our_name_that_is_not_a_segment_of_ours_is_refused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
  struct case_t {
    const char* what;
    std::function<void(const std::string& path)> plant;
  };
  const std::string elsewhere = (root_ / "elsewhere").string();
  // Gives the file 64 bytes so that it is not refused for being empty, which would hide the
  // property under test. The mode is set again after the open because the creation mask may have
  // cut it.
  const auto plain = [](const std::string& path, mode_t mode, uid_t owner) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    (void)!::ftruncate(fd, 64);
    (void)!::fchmod(fd, mode);
    (void)!::fchown(fd, owner, owner);
    ::close(fd);
  };
  // Each plain file differs from an acceptable one in a single property: the first has a foreign
  // owner but mode 0600, the second belongs to root but has mode 0666.
  const case_t cases[] = {
      {"another user's", [&](const std::string& path) { plain(path, 0600, 61001); }},
      {"writable by all", [&](const std::string& path) { plain(path, 0666, 0); }},
      {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
      {"a link",
       [&](const std::string& path) {
         // The target would be accepted under its own name, so only the link can be the reason for
         // the refusal.
         plain(elsewhere, 0600, 0);
         (void)!::symlink(elsewhere.c_str(), path.c_str());
       }},
      {"a second name of another file",
       [&](const std::string& path) {
         // The hard link raises the link count to 2, while owner, mode and size stay acceptable.
         plain(elsewhere, 0600, 0);
         (void)!::link(elsewhere.c_str(), path.c_str());
       }},
  };
  // The shared target file is removed in each round, because plain creates it with O_EXCL and
  // would fail on one left from the round before.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const auto name = unique_object_name("planted");
    segment_cleanup_t cleanup(name);
    ::unlink(elsewhere.c_str());
    c.plant(segment_path(name));
    shared_memory_t segment;
    // The three calls meet the same planted object, since refusing it does not remove its name.
    EXPECT_FALSE(segment.open_existing(name));
    EXPECT_FALSE(segment.open_or_create(name, 64));
    EXPECT_FALSE(segment.open_read_only(name));
    EXPECT_FALSE(segment.is_open());
  }
}

// A segment root made and handed to another user is that user's to open
// among root's objects; a third user finds nothing there for it.
TEST_F(shared_memory, a_segment_root_hands_over_is_opened_among_roots_objects) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
  const auto name = unique_object_name("handed");
  segment_cleanup_t cleanup(name);
  shared_memory_t made;
  ASSERT_TRUE(made.create(name, 64));
  ASSERT_TRUE(made.give_to(61001));
  // Root's mapping stays valid after the change of owner, so the text can still be written through
  // it.
  std::memcpy(made.data(), "root's", 7);
  // User 61001 now owns the segment and may open it; for 61002 the mode 0600 makes the open itself
  // fail.
  for (const uid_t uid : {61001u, 61002u}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is changed first, because after setuid the process no longer has the right to do
      // it. Exit code 3 differs from both expected codes, so a failed switch fails the test for
      // either user.
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
      shared_memory_t segment;
      // Without this the child would look among its own objects, where the segment does not exist.
      segment.set_home(0);
      // The text is compared only after a successful open, as data is null otherwise. The child
      // leaves through _exit, so it does not run the parent's cleanup or the rest of the test
      // program.
      const bool opened = segment.open_existing(name) &&
                          std::strcmp(static_cast<const char*>(segment.data()), "root's") == 0;
      ::_exit(opened ? 0 : 1);
    }
    EXPECT_EQ(base::test::child_exit_code(child), uid == 61001u ? 0 : 1) << "uid " << uid;
  }
}

TEST_F(shared_memory, holders_count_references) {
  // A new object starts with a count of 0, so the first holder brings it to 1 and a copy of the
  // holder to 2.
  base::auto_acquire_t<shared_memory_t> held(new shared_memory_t());
  EXPECT_EQ(held->ref_count(), 1u);
  base::auto_acquire_t<shared_memory_t> copy = held;
  EXPECT_EQ(held->ref_count(), 2u);
}

TEST_F(shared_memory_death, creating_with_size_zero_ends_the_process) {
  const auto name = unique_object_name("zero");
  segment_cleanup_t cleanup(name);
  // The statement runs in a child process that has to end, and its error output must contain the
  // quoted text. The second case shows that create is held to the same rule as open_or_create.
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
