/*
 * The tests drive file_t against real files and check three things after a call: its result, the
 * stored error code and what the file system then holds. The fixture reads and writes the files
 * through streams of its own, so the class is not checked with itself. Much of the ground covered
 * is the sticky error: which calls set it, which clear it and how it makes throwing calls fail.
 * Where a test needs a clean code, it makes a new file_t or reopens one.
 */
#include "base/files/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/error/exception.h"
#include "base/files/temp_dir_test_util.h"

namespace base {
namespace {

// The framework makes a new fixture for each test, so each starts with its own directory and names
// such as "f" can be used again.
class file_test : public ::testing::Test {
 protected:
  string_t path(const char* name) const { return string_t((dir_ / name).c_str()); }
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the test opens it.
  void put(const char* name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string get(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  bool exists(const char* name) const {
    struct stat info;
    // Asks by name, so a file that is still open but renamed away counts as missing.
    return ::stat((dir_ / name).c_str(), &info) == 0;
  }
  // Calls f and gives the code of the file_io_exception_t it throws, -1 when
  // none.
  template <class f_t>
  static int thrown_code(f_t f) {
    try {
      f();
    } catch (const file_io_exception_t& e) {
      return e.io_result();
    }
    // Serves as "nothing thrown" in the comparisons below; io_ok would not do, as an exception
    // could carry it.
    return -1;
  }

  test::temp_dir_t dir_;
};

TEST_F(file_test, open_dispositions) {
  struct case_t {
    int32_t access;
    int32_t disposition;
    bool existing;
    bool opens;
    const char* content_after;  // null: no file afterwards
  };
  // Disposition 9 stands for the values outside 0 to 4 and must behave like 0: no creation and no
  // emptying.
  const case_t cases[] = {
      {file_t::read_write, 0, false, false, nullptr},
      {file_t::read_write, 0, true, true, "old"},
      {file_t::read_write, 1, false, true, ""},
      {file_t::read_write, 1, true, true, "old"},
      {file_t::read_write, 2, false, true, ""},
      {file_t::read_write, 2, true, true, "old"},
      {file_t::read_write, 3, false, true, ""},
      {file_t::read_write, 3, true, true, ""},
      {file_t::read_write, 4, true, true, ""},
      {file_t::read_write, 9, false, false, nullptr},
      {file_t::read_write, 9, true, true, "old"},
      {file_t::read_only, 1, false, true, ""},  // read-only access still creates
      {file_t::read_only, 0, true, true, "old"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(::testing::Message() << "access " << c.access << " disposition " << c.disposition
                                      << (c.existing ? " existing" : " missing"));
    ::unlink((dir_ / "f").c_str());
    // The name was removed just above, so what an earlier case left cannot decide this one.
    if (c.existing) put("f", "old");
    file_t file;
    EXPECT_EQ(file.open(path("f"), c.access, c.disposition, 0, 0600), c.opens);
    EXPECT_EQ(file.is_open(), c.opens);
    // Of these cases only those with a missing file and no creation fail, hence the single error
    // code.
    EXPECT_EQ(file.last_error(), c.opens ? io_ok : io_file_not_found);
    if (c.content_after == nullptr) {
      EXPECT_FALSE(exists("f"));
    } else {
      EXPECT_EQ(get("f"), c.content_after);
    }
  }
}

TEST_F(file_test, created_file_gets_mode_and_descriptor_closes_on_exec) {
  file_t file(path("new"), file_t::read_write, file_t::open_or_create, 0, 0640);
  ASSERT_TRUE(file.is_open());
  struct stat info;
  ASSERT_EQ(::stat((dir_ / "new").c_str(), &info), 0);
  // The mask can be read only by setting another one; the next call puts it back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The mask takes bits away from the requested mode: with 077, 0640 becomes 0600.
  EXPECT_EQ(info.st_mode & 0777, 0640u & ~mask);
  EXPECT_NE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(file.path(), path("new"));
}

TEST_F(file_test, read_only_handle_cannot_write) {
  put("f", "abc");
  file_t file(path("f"), file_t::read_only, file_t::open_existing, 0, 0);
  ASSERT_TRUE(file.is_open());
  io_result_t error = io_ok;
  // The open succeeded, so the refusal comes from the write itself.
  EXPECT_EQ(file.write("x", 1, &error), 0u);
  EXPECT_EQ(error, io_invalid_handle);  // EBADF
  EXPECT_EQ(file.last_error(), io_invalid_handle);
}

TEST_F(file_test, write_read_round_trip) {
  file_t file(path("f"), file_t::read_write, file_t::create_always, 0, 0600);
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.write("hello ", 6), 6u);
  EXPECT_EQ(file.write_text(string_t("world")), 5u);
  EXPECT_EQ(file.size(), 11u);
  EXPECT_EQ(file.tell(), 11u);
  ASSERT_TRUE(file.seek_to(0));
  char buffer[32] = {};
  // Starts with a failure code to show that a successful read resets it.
  io_result_t error = io_unknown_error;
  EXPECT_EQ(file.read(buffer, sizeof buffer, &error), 11u);  // stops at the end
  EXPECT_EQ(error, io_ok);
  EXPECT_STREQ(buffer, "hello world");
  // At the end: read gives 0 without an error, read_or_throw throws end of
  // file.
  EXPECT_EQ(file.read(buffer, 4, &error), 0u);
  EXPECT_EQ(error, io_ok);
  EXPECT_EQ(thrown_code([&] { file.read_or_throw(buffer, 4); }), io_end_of_file);
  // The end of the file is thrown but not stored, so the read_or_throw further down can succeed.
  EXPECT_EQ(file.last_error(), io_ok);
  // 11 bytes less 5 is position 6, the "w", and three bytes from there are "wor".
  ASSERT_TRUE(file.seek(-5, 2));
  EXPECT_EQ(file.read_or_throw(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "wor");
}

TEST_F(file_test, seek_origins) {
  put("f", "abcdef");
  file_t file(path("f"), file_t::read_only, file_t::open_existing, 0, 0);
  struct case_t {
    int32_t offset;
    int32_t origin;
    char expected;
  };
  // Each case starts after the previous read moved the position by one.
  const case_t cases[] = {{2, 0, 'c'}, {1, 1, 'e'}, {-6, 2, 'a'}, {3, 7, 'd'}, {1, -1, 'b'}};
  // The position goes 2 and reads "c", 3 + 1 = 4 reads "e", 6 - 6 = 0 reads "a". Origins 7 and -1
  // count from the start, so they read at 3 and 1.
  for (const case_t& c : cases) {
    ASSERT_TRUE(file.seek(c.offset, c.origin)) << c.offset << "/" << c.origin;
    char byte = 0;
    ASSERT_EQ(file.read(&byte, 1), 1u);
    EXPECT_EQ(byte, c.expected) << c.offset << "/" << c.origin;
  }
}

TEST_F(file_test, last_error_is_sticky_until_open_or_sync) {
  file_t file(path("f"), file_t::read_write, file_t::create_always, 0, 0600);
  ASSERT_TRUE(file.is_open());
  // A position before the start is refused and the old one stays.
  EXPECT_FALSE(file.seek(-1, 0));  // EINVAL
  EXPECT_EQ(file.last_error(), io_invalid_handle);
  // Later successes leave the code in place ...
  EXPECT_EQ(file.write("ab", 2), 2u);
  EXPECT_TRUE(file.seek(0, 0));
  EXPECT_EQ(file.last_error(), io_invalid_handle);
  // ... and a throwing write that wrote every byte still throws with it.
  EXPECT_EQ(thrown_code([&] { file.write_or_throw("cd", 2); }), io_invalid_handle);
  // The seek to 0 came before the second write, so "cd" replaced "ab" and the length stayed 2.
  EXPECT_EQ(file.size(), 2u);
  // sync clears it first.
  EXPECT_TRUE(file.sync());
  EXPECT_EQ(file.last_error(), io_ok);
  // The position is 2 after the write that threw, so this one appends and the file ends as "cdcd".
  EXPECT_EQ(thrown_code([&] { file.write_or_throw("cd", 2); }), -1);
  // So does a successful open.
  EXPECT_FALSE(file.seek(-1, 0));
  // Opening an existing file keeps its contents, which the last check relies on.
  EXPECT_TRUE(file.open(path("f"), file_t::read_write, file_t::open_existing, 0, 0));
  EXPECT_EQ(file.last_error(), io_ok);
  EXPECT_EQ(get("f"), "cdcd");
}

TEST_F(file_test, sticky_error_makes_read_or_throw_throw) {
  put("f", "abc");
  file_t file(path("f"), file_t::read_only, file_t::open_existing, 0, 0);
  EXPECT_FALSE(file.seek(-1, 0));
  char buffer[4];
  // The position is still 0 and a byte is there to read; only the stored code makes this throw.
  EXPECT_EQ(thrown_code([&] { file.read_or_throw(buffer, 1); }), io_invalid_handle);
}

TEST_F(file_test, closed_handle) {
  file_t file;
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.fd(), -1);
  EXPECT_TRUE(file.path().empty());
  // The throwing calls refuse a closed handle without touching the last error.
  EXPECT_EQ(thrown_code([&] { file.write_or_throw("x", 1); }), io_invalid_handle);
  char byte;
  EXPECT_EQ(thrown_code([&] { file.read_or_throw(&byte, 1); }), io_invalid_handle);
  EXPECT_EQ(file.last_error(), io_ok);
  // Unlike the throwing calls, size stores the code for a closed file.
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(file.last_error(), io_invalid_handle);

  // A new object for each call below: the code is sticky, so on a shared one an earlier call could
  // have set it.
  file_t other;
  EXPECT_FALSE(other.truncate());
  EXPECT_EQ(other.last_error(), io_invalid_handle);
  file_t third;
  EXPECT_FALSE(third.seek_to(0));
  EXPECT_EQ(third.last_error(), io_invalid_handle);
  file_t fourth;
  // lock has no check of its own; the code comes from the system refusing descriptor -1.
  EXPECT_FALSE(fourth.lock(1));
  EXPECT_EQ(fourth.last_error(), io_invalid_handle);
  file_t fifth;
  fifth.resize(10);  // nothing to resize
  EXPECT_EQ(fifth.last_error(), io_ok);
}

TEST_F(file_test, exception_names_the_path) {
  put("f", "");
  file_t file(path("f"), file_t::read_only, file_t::open_existing, 0, 0);
  char byte;
  try {
    file.read_or_throw(&byte, 1);
    FAIL() << "no exception";
  } catch (const file_io_exception_t& e) {
    // The text carries both the path and the name of the code.
    EXPECT_EQ(std::string(e.what()), "File I/O error: " + (dir_ / "f") + " (io_end_of_file)");
  }
}

TEST_F(file_test, close_forgets_path_and_descriptor) {
  file_t file(path("f"), file_t::read_write, file_t::open_or_create, 0, 0600);
  int fd = file.fd();
  file.close();
  EXPECT_EQ(file.fd(), -1);
  EXPECT_TRUE(file.path().empty());
  // The number is no longer an open descriptor, so it was really closed and not just forgotten.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  file.close();  // twice is harmless
}

TEST_F(file_test, truncate_and_resize) {
  put("f", "abcdef");
  file_t file(path("f"), file_t::read_write, file_t::open_existing, 0, 0);
  file.resize(3);
  EXPECT_EQ(get("f"), "abc");
  // Growing from 3 to 5 adds two zero bytes; the cut "de" does not come back.
  file.resize(5);
  EXPECT_EQ(file.size(), 5u);
  EXPECT_TRUE(file.truncate());
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(file.last_error(), io_ok);
}

TEST_F(file_test, lock_and_unlock) {
  file_t file(path("f"), file_t::read_write, file_t::open_or_create, 0, 0600);
  // A flock belongs to the open file, not to the process, so two opens of one name compete here as
  // two processes would.
  file_t other(path("f"), file_t::read_write, file_t::open_existing, 0, 0);
  EXPECT_TRUE(file.lock(0));
  EXPECT_TRUE(other.lock(0));  // shared locks coexist
  EXPECT_TRUE(other.unlock());
  // Works only because the other shared lock was released just before; with it still held, this
  // call would wait forever.
  EXPECT_TRUE(file.lock(1));
  // LOCK_NB makes the refusal return at once instead of hanging the test.
  EXPECT_EQ(::flock(other.fd(), LOCK_SH | LOCK_NB), -1);
  EXPECT_TRUE(file.unlock());
  EXPECT_EQ(::flock(other.fd(), LOCK_EX | LOCK_NB), 0);
}

TEST_F(file_test, set_times_applies_whole_seconds_and_optional_mode) {
  put("f", "x");
  file_t file(path("f"), file_t::read_write, file_t::open_existing, 0, 0);
  struct stat before;
  ASSERT_EQ(::stat((dir_ / "f").c_str(), &before), 0);
  // Both values have a fraction that must be cut, not rounded: 1000000.999999 seconds become
  // 1000000.
  EXPECT_TRUE(file.set_times(0, 1000000999999ull, 2000000500000ull, -1));
  struct stat after;
  ASSERT_EQ(::stat((dir_ / "f").c_str(), &after), 0);
  EXPECT_EQ(after.st_atime, 1000000);
  EXPECT_EQ(after.st_mtime, 2000000);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_TRUE(file.set_times(0, 0, 3000000000000ull, 0604));
  ASSERT_EQ(::stat((dir_ / "f").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, 3000000);
  // 07777 leaves out the file type bits that st_mode also holds.
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(file.last_error(), io_ok);
}

TEST_F(file_test, set_times_reports_success_for_missing_file) {
  file_t file;
  // The failed open leaves the path set, so set_times really acts on a name that does not exist.
  file.open(path("missing"), file_t::read_only, file_t::open_existing, 0, 0);
  io_result_t before = file.last_error();
  EXPECT_TRUE(file.set_times(0, 1000000, 1000000, 0600));
  // Compared with the earlier code because the failed open had already stored one.
  EXPECT_EQ(file.last_error(), before);
  EXPECT_FALSE(exists("missing"));
}

TEST_F(file_test, replace_with_moves_other_file_over_this_name) {
  put("f", "old");
  put("f.new", "new");
  file_t file(path("f"), file_t::read_only, file_t::open_existing, 0, 0);
  EXPECT_TRUE(file.replace_with(path("f.new")));
  EXPECT_EQ(get("f"), "new");
  EXPECT_FALSE(exists("f.new"));
  // The first call moved the source away, so nothing is left to rename.
  EXPECT_FALSE(file.replace_with(path("f.new")));
  EXPECT_EQ(file.last_error(), io_file_not_found);
}

}  // namespace
}  // namespace base
