/*
 * Runs receivers and senders against real shared memory, mostly as two mailbox objects in one
 * process and in the last test as forked writers. The tests first cover plain traffic, growth and
 * shrinking, then the backup a closing sender leaves. The others damage the segment or control
 * block through a second mapping or the file itself, and expect rpc_mailbox_error and a closed
 * mailbox. In each test that moves records the receiver's create() comes before the sender's
 * open().
 */
#include "rpc/ipc/mailbox.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/object_home.h"
#include "platform/root_test_util.h"
#include "rpc/core/except.h"
#include "rpc/ipc/names.h"

namespace quiver {
namespace {

class mailbox_test : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    std::filesystem::create_directories(root_ / "tmp");
    // The counter and the process id go into the address, so object names differ between tests and
    // between test processes running at once.
    static std::uint32_t next = 1;
    address_ = rpc_address_t{0x7f000000u + next++, static_cast<std::uint32_t>(::getpid()), 0, 0};
  }
  // Removes generations 0 to 7 by name, which covers the generations the damage tests write into
  // the control block, up to 4.
  void TearDown() override {
    for (std::uint32_t g = 0; g < 8; ++g) {
      base::shared_memory_t::unlink(ipc_object_name(
          1,
          base::string_t::format("qipcq_%u_%u_0_%u", address_.process_id, address_.thread_id, g)));
    }
    base::shared_memory_t::unlink(ipc_object_name(1, ipc_address_name("qipcctrl", address_)));
    base::shared_memory_t::unlink(ipc_object_name(1, ipc_address_name("qipcmtx", address_)));
    test_root_t::TearDown();
  }
  static base::auto_blob_t record(std::uint32_t n, std::uint8_t fill) {
    base::auto_blob_t b(n);
    if (n) std::memset(b.data(), fill, n);
    return b;
  }
  rpc_address_t address_;
};

TEST_F(mailbox_test, create_writes_the_exact_control_block_and_records_round_trip) {
  rpc_mailbox_t receiver(0, address_, 1);
  receiver.create();
  const mailbox_control_t c = receiver.control();
  // Bytes 4 and 5 are the size in little-endian order: 0x3e80 is 16000. Generation, offsets and
  // both flags are 0 in a new mailbox.
  const std::uint8_t expected[20] = {0, 0, 0, 0, 0x80, 0x3e, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0,    0,    0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(&c, expected, 20));

  rpc_mailbox_t sender(0, address_, 1);
  sender.open();
  // An empty record still takes its 4 length bytes, and read() returns true for it, which tells it
  // apart from an empty queue.
  sender.write(record(0, 0));
  sender.write(record(3, 7));
  base::auto_blob_t got;
  ASSERT_TRUE(receiver.read(got));
  EXPECT_EQ(got.size(), 0u);
  ASSERT_TRUE(receiver.read(got));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.data()[2], 7);
  EXPECT_FALSE(receiver.read(got));
  // The last read put both offsets back to 0.
  EXPECT_EQ(receiver.control().read_offset, 0u);
  EXPECT_EQ(receiver.control().write_offset, 0u);
}

// open() must not make a mailbox itself, or records would go where nobody reads them.
TEST_F(mailbox_test, nobody_listens_without_a_receiver) {
  rpc_mailbox_t sender(0, address_, 1);
  try {
    sender.open();
    FAIL();
  } catch (const except_t& e) {
    EXPECT_EQ(e.code(), rc::rpc_e_disconnected);
  }
}

TEST_F(mailbox_test, growth_generations_and_shrink) {
  rpc_mailbox_t receiver(0, address_, 1);
  receiver.create();
  rpc_mailbox_t sender(0, address_, 1);
  sender.open();
  // Exactly filling the segment does not grow it.
  sender.write(record(rpc_mailbox_t::initial_size - 4 - 100 - 4, 1));
  // The first record took 15892 + 4 = 15896 bytes and this one takes 100, which makes 15996. The
  // empty record that follows adds 4 and fills the segment to 16000.
  sender.write(record(100 - 4, 2));
  EXPECT_EQ(sender.control().write_offset, rpc_mailbox_t::initial_size - 4);
  sender.write(record(0, 3));
  EXPECT_EQ(sender.control().generation, 0u);
  EXPECT_EQ(sender.control().write_offset, rpc_mailbox_t::initial_size);
  // One more record grows it to exactly what it needs, in generation 1.
  sender.write(record(10, 4));
  mailbox_control_t c = sender.control();
  EXPECT_EQ(c.generation, 1u);
  // The record needs 10 + 4 bytes past the 16000 already written. All of those are still unread,
  // so they are carried over.
  EXPECT_EQ(c.size, rpc_mailbox_t::initial_size + 14);
  EXPECT_EQ(c.carried, 1);
  EXPECT_EQ(c.read_offset, 0u);
  EXPECT_EQ(sender.segment_name(1), ipc_address_name("qipcq", address_) + base::string_t("_1"));
  // The receiver follows and reads every record in order.
  base::auto_blob_t got;
  const std::uint8_t fills[] = {1, 2, 3, 4};
  for (std::uint8_t fill : fills) {
    ASSERT_TRUE(receiver.read(got));
    if (got.size()) {
      EXPECT_EQ(got.data()[0], fill);
    }
  }
  EXPECT_EQ(receiver.control().carried, 0);
  // After the window, traffic that fits 16000 bytes shrinks the segment back.
  sender.write(record(5, 5));
  // The window lasts 2000 microseconds, so 3 milliseconds are past it. Only 9 bytes wait, the mark
  // stays at 16000, below the current 16014, and the next read shrinks the segment before it takes
  // the record.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  ASSERT_TRUE(receiver.read(got));
  c = receiver.control();
  EXPECT_EQ(c.generation, 2u);
  EXPECT_EQ(c.size, rpc_mailbox_t::initial_size);
  // The sender still has generation 1 mapped and has to follow the receiver's smaller one before
  // it can write.
  sender.write(record(6, 6));
  EXPECT_EQ(sender.control().generation, 2u);
  ASSERT_TRUE(receiver.read(got));
  EXPECT_EQ(got.data()[0], 6);
}

// The first record takes 15004 bytes, so the second needs an end of 17008 and forces generation 1.
// The receiver has not followed when the sender closes, which is the case that calls for a backup
// file.
TEST_F(mailbox_test, a_closing_sender_backs_up_carried_records) {
  rpc_mailbox_t receiver(0, address_, 1);
  receiver.create();
  {
    rpc_mailbox_t sender(0, address_, 1);
    sender.open();
    sender.write(record(15000, 1));
    sender.write(record(2000, 2));  // grows with one unread record carried
    sender.close(false);
  }
  const base::string_t path = receiver.backup_path(1);
  ASSERT_FALSE(path.empty());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(receiver.control().backup, 1);
  base::auto_blob_t got;
  // This read follows to generation 1, restores the file into the segment and removes it, all
  // before it takes the first record.
  ASSERT_TRUE(receiver.read(got));
  EXPECT_EQ(got.size(), 15000u);
  ASSERT_TRUE(receiver.read(got));
  EXPECT_EQ(got.size(), 2000u);
  EXPECT_EQ(got.data()[1999], 2);
  EXPECT_NE(::stat(path.c_str(), &st), 0);  // restored and removed
  EXPECT_EQ(receiver.control().backup, 0);
}

// Root's backup of another user's mailbox is that user's before it has its
// name: the name never shows a file of root's.
TEST_F(mailbox_test, roots_backup_for_another_user_gets_its_name_as_that_users) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act for another user";
  constexpr std::uint32_t user = 65534;
  const std::string qipc = std::string(ipc_namespace(1).c_str()) + "_qipc";
  // The user's object directory and its private one, as the user makes them.
  share_with_other_users();
  // A child does this part because it gives up root for good, while the rest of the test still
  // needs it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
    const platform::object_home_t made = platform::private_object_directory(qipc);
    if (made.path.empty()) std::fprintf(stderr, "%s\n", made.problem.c_str());
    ::_exit(made.path.empty() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string dir = (root_ / "tmp" / ("korvane-" + std::to_string(user)) / qipc).string();
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Watching starts before any mailbox exists, so no event for the backup's name is missed. A file
  // made under its final name shows as IN_CREATE, a renamed one as IN_MOVED_TO.
  ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);

  rpc_mailbox_t receiver(0, address_, 1, user);
  receiver.create();
  {
    rpc_mailbox_t sender(0, address_, 1, user);
    sender.open();
    sender.write(record(15000, 1));
    sender.write(record(2000, 2));
    sender.close(false);
  }
  ASSERT_EQ(receiver.control().backup, 1);
  const std::string name = "bac_qipcq_" + std::to_string(address_.process_id) + "_" +
                           std::to_string(address_.thread_id) + "_0_1";
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user);
  bool created_in_place = false;
  bool moved_in = false;
  alignas(inotify_event) char events[8192];
  // The backup was finished inside close(), so its events are already queued and a non-blocking
  // read is enough.
  const ssize_t got = ::read(watch, events, sizeof(events));
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    // Comparing names leaves out the events of the temporary file, which is created in the same
    // directory.
    if (event->len != 0 && name == event->name) {
      created_in_place = created_in_place || (event->mask & IN_CREATE) != 0;
      moved_in = moved_in || (event->mask & IN_MOVED_TO) != 0;
    }
    // Events vary in length: the name's `len` bytes follow the fixed part.
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  ::close(watch);
  EXPECT_FALSE(created_in_place);
  EXPECT_TRUE(moved_in);
  base::auto_blob_t got_record;
  ASSERT_TRUE(receiver.read(got_record));
  EXPECT_EQ(got_record.size(), 15000u);
}

TEST_F(mailbox_test, a_failed_backup_keeps_the_records_in_shared_memory) {
  rpc_mailbox_t receiver(0, address_, 1);
  receiver.create();
  // Something that is not a file already holds the backup's name.
  const base::string_t path = receiver.backup_path(1);
  ASSERT_FALSE(path.empty());
  // A directory defeats both steps of the backup: unlinkat() without AT_REMOVEDIR does not remove
  // it, and an O_EXCL create refuses the taken name.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  {
    rpc_mailbox_t sender(0, address_, 1);
    sender.open();
    sender.write(record(15000, 1));
    sender.write(record(2000, 2));
    sender.close(false);  // logs the failure and goes on
  }
  EXPECT_EQ(receiver.control().backup, 0);
  base::auto_blob_t got;
  ASSERT_TRUE(receiver.read(got));
  EXPECT_EQ(got.size(), 15000u);
  ASSERT_TRUE(receiver.read(got));
  EXPECT_EQ(got.size(), 2000u);
  EXPECT_EQ(got.data()[1999], 2);
  ::rmdir(path.c_str());
}

TEST_F(mailbox_test, bad_offsets_close_the_mailbox) {
  rpc_mailbox_t receiver(0, address_, 1);
  receiver.create();
  rpc_mailbox_t sender(0, address_, 1);
  sender.open();
  sender.write(record(8, 1));
  // Another process scribbles a length past the written bytes.
  base::shared_memory_t segment;
  ASSERT_TRUE(segment.open_existing(ipc_object_name(1, sender.segment_name(0))));
  const std::uint32_t huge = 1000;
  // The record's length sits at offset 0. Only 8 bytes follow it, so a length of 1000 must be
  // refused before anything is copied.
  std::memcpy(segment.data(), &huge, 4);
  base::auto_blob_t got;
  try {
    receiver.read(got);
    FAIL();
  } catch (const except_t& e) {
    EXPECT_EQ(e.code(), rc::rpc_mailbox_error);
  }
  EXPECT_FALSE(receiver.is_open());
}

TEST_F(mailbox_test, a_segment_or_control_block_cut_short_closes_the_mailbox_without_a_fault) {
  // Another user's process may shrink what it can write at any time: the
  // next touch is an error of this mailbox, never a fault of the process.
  for (const bool control : {false, true}) {
    SCOPED_TRACE(control ? "control block" : "data segment");
    // The failing receiver removes the mailbox's names as it closes, so the second round starts
    // with a new mailbox at the same address.
    rpc_mailbox_t receiver(0, address_, 1);
    receiver.create();
    rpc_mailbox_t sender(0, address_, 1);
    sender.open();
    sender.write(record(8, 1));
    const base::string_t cut =
        control ? ipc_address_name("qipcctrl", address_) : sender.segment_name(0);
    const std::string path = base::object_file_path(ipc_object_name(1, cut), ::geteuid()).c_str();
    ASSERT_EQ(::truncate(path.c_str(), 0), 0) << path;
    base::auto_blob_t got;
    // The order matters for the data segment: the receiver's close stores a size of 0, and the
    // sender then fails because its written offset of 12 lies past that size. With the control
    // block cut, both sides fail in load().
    for (rpc_mailbox_t* side : {&receiver, &sender}) {
      try {
        if (side == &receiver) {
          receiver.read(got);
        } else {
          sender.write(record(8, 2));
        }
        ADD_FAILURE() << "no error";
      } catch (const except_t& e) {
        EXPECT_EQ(e.code(), rc::rpc_mailbox_error);
      }
      EXPECT_FALSE(side->is_open());
    }
  }
}

TEST_F(mailbox_test, record_lengths_past_the_written_bytes_close_the_mailbox) {
  // 8 bytes written after the header: one byte over, four over, far over.
  for (const std::uint32_t length : {9u, 12u, 1000u}) {
    SCOPED_TRACE(length);
    rpc_mailbox_t receiver(0, address_, 1);
    receiver.create();
    rpc_mailbox_t sender(0, address_, 1);
    sender.open();
    sender.write(record(8, 1));
    base::shared_memory_t segment;
    ASSERT_TRUE(segment.open_existing(ipc_object_name(1, sender.segment_name(0))));
    // 12 bytes are written in all, so a length of 12 would pass a check that forgot the 4 bytes of
    // the header.
    std::memcpy(segment.data(), &length, 4);
    base::auto_blob_t got;
    try {
      receiver.read(got);
      ADD_FAILURE() << "read " << got.size() << " bytes";
    } catch (const except_t& e) {
      EXPECT_EQ(e.code(), rc::rpc_mailbox_error);
    }
    EXPECT_FALSE(receiver.is_open());
  }
}

TEST_F(mailbox_test, a_new_generation_that_cannot_be_followed_closes_the_mailbox) {
  struct case_t {
    const char* what;
    std::uint32_t generation;
    std::uint32_t size;
    std::uint32_t made_size;  // of a segment made under the generation's name; 0: none
  };
  // follow() refuses the size of 0 before it opens anything. The other cases fail in
  // open_segment(), which wants an existing segment of exactly the stated size, so a larger one is
  // refused like a smaller one.
  const case_t cases[] = {
      {"size 0", 1, 0, 0},
      {"no such segment", 2, rpc_mailbox_t::initial_size, 0},
      {"segment smaller than stated", 3, rpc_mailbox_t::initial_size, 4096},
      {"segment larger than stated", 4, 4096, rpc_mailbox_t::initial_size},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    rpc_mailbox_t receiver(0, address_, 1);
    receiver.create();
    rpc_mailbox_t sender(0, address_, 1);
    sender.open();
    sender.write(record(8, 1));
    base::shared_memory_t made;
    if (c.made_size != 0) {
      ASSERT_TRUE(
          made.create(ipc_object_name(1, receiver.segment_name(c.generation)), c.made_size));
    }
    base::shared_memory_t control;
    ASSERT_TRUE(control.open_existing(ipc_object_name(1, ipc_address_name("qipcctrl", address_))));
    auto* block = static_cast<mailbox_control_t*>(static_cast<void*>(control.data()));
    block->generation = c.generation;
    block->size = c.size;
    base::auto_blob_t got;
    try {
      receiver.read(got);
      ADD_FAILURE() << "read went on";
    } catch (const except_t& e) {
      EXPECT_EQ(e.code(), rc::rpc_mailbox_error);
    }
    EXPECT_FALSE(receiver.is_open());
    // Following made nothing under a name nobody made.
    base::shared_memory_t probe;
    probe.set_quiet();
    if (c.made_size == 0) {
      EXPECT_FALSE(probe.open_existing(ipc_object_name(1, receiver.segment_name(c.generation))));
    }
  }
}

TEST_F(mailbox_test, scribbled_control_offsets_close_the_mailbox) {
  struct case_t {
    const char* what;
    std::uint32_t mailbox_control_t::*field;
    std::uint32_t value;
  };
  // One record of 8 bytes leaves read 0, write 12 and size 16000. Each value breaks one link of
  // the chain: 13 is past 12, 16001 is past 16000, and 20096 is past the segment's real size.
  const case_t cases[] = {
      {"read past write", &mailbox_control_t::read_offset, 13},
      {"write past size", &mailbox_control_t::write_offset, rpc_mailbox_t::initial_size + 1},
      {"size past the segment", &mailbox_control_t::size, rpc_mailbox_t::initial_size + 4096},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    rpc_mailbox_t receiver(0, address_, 1);
    receiver.create();
    rpc_mailbox_t sender(0, address_, 1);
    sender.open();
    sender.write(record(8, 1));
    // Another process scribbles on the control block.
    base::shared_memory_t control;
    ASSERT_TRUE(control.open_existing(ipc_object_name(1, ipc_address_name("qipcctrl", address_))));
    auto* block = static_cast<mailbox_control_t*>(static_cast<void*>(control.data()));
    block->*c.field = c.value;
    base::auto_blob_t got;
    try {
      receiver.read(got);
      ADD_FAILURE() << "read went on";
    } catch (const except_t& e) {
      EXPECT_EQ(e.code(), rc::rpc_mailbox_error);
    }
    EXPECT_FALSE(receiver.is_open());
  }
}

// Writers in separate processes compete for the lock while the parent reads, so growth, following
// and shrinking may happen in between. Each record names its writer and its number, which lets the
// parent notice a lost, repeated or reordered one.
TEST_F(mailbox_test, three_forked_writers_lose_no_record) {
  rpc_mailbox_t receiver(0, address_, 1);
  receiver.create();
  constexpr int writers = 3;
  constexpr std::uint32_t per_writer = 300;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child also holds a copy of the receiver. Leaving through _exit() skips its destructor,
      // which would otherwise remove the mailbox's names under the parent.
      int code = 0;
      try {
        rpc_mailbox_t sender(0, address_, 1);
        sender.open();
        for (std::uint32_t i = 0; i < per_writer; ++i) {
          // Sizes run from 8 bytes, just enough for the two numbers, to 8 + 49 * 40 = 1968.
          base::auto_blob_t r(8 + (i % 50) * 40);
          std::memset(r.data(), 0, r.size());
          std::memcpy(r.data(), &w, 4);
          std::memcpy(r.data() + 4, &i, 4);
          sender.write(r);
        }
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(child);
  }
  std::map<int, std::uint32_t> next;
  std::uint32_t total = 0;
  base::auto_blob_t got;
  // Bounds the loop, which would otherwise wait forever for the records of a writer that failed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (total < writers * per_writer && std::chrono::steady_clock::now() < deadline) {
    if (!receiver.read(got)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    int w;
    std::uint32_t i;
    std::memcpy(&w, got.data(), 4);
    std::memcpy(&i, got.data() + 4, 4);
    // Order is kept per writer only; records of different writers may interleave. A new writer's
    // entry starts at 0, its first number.
    EXPECT_EQ(i, next[w]) << "writer " << w;
    next[w] = i + 1;
    ++total;
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(total, writers * per_writer);
}

}  // namespace
}  // namespace quiver
