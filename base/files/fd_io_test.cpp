/*
 * These tests run the descriptor loops, the atomic replacement and the two existence checks
 * against real files, a pipe and bad descriptors. Each file test works in its own temporary
 * directory, so counting the entries there shows whether a temporary file was left behind.
 * Contents are read back through pread_all, which makes the replacement tests depend on the reader
 * working.
 */
#include "base/files/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "base/files/atomic_file.h"
#include "base/files/fs.h"
#include "base/files/temp_dir_test_util.h"

namespace base {
namespace {

using test::temp_dir_t;

// Gives at most the first 4096 bytes. The marker keeps a file that cannot be opened apart from an
// empty one.
std::string read_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  std::string text(4096, '\0');
  text.resize(pread_all(fd, text.data(), text.size(), 0));
  ::close(fd);
  return text;
}

TEST(fd_io, whole_buffers_at_the_end_and_at_offsets) {
  temp_dir_t dir;
  const std::string path = dir.path() + "/f";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(write_all(fd, "hello world", 11));
  // Offset 6 is the "w" of "world"; the file keeps its 11 bytes, so the read from 6 below finds 5.
  EXPECT_TRUE(pwrite_all(fd, "W", 1, 6));
  char head[5];
  EXPECT_EQ(pread_all(fd, head, sizeof head, 0), 5u);
  EXPECT_EQ(std::string(head, 5), "hello");
  char tail[64];
  EXPECT_EQ(pread_all(fd, tail, sizeof tail, 6), 5u);  // short at the end
  EXPECT_EQ(std::string(tail, 5), "World");
  ::close(fd);
}

TEST(fd_io, a_large_write_through_a_pipe_arrives_whole) {
  // A pipe takes at most its buffer per write: the loop must carry on.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const std::string data(1 << 20, 'x');
  std::size_t got = 0;
  // The reader must run before the write starts: 1 MiB does not fit a pipe's usual buffer, so
  // write_all would block for good with nobody reading.
  std::thread reader([&] {
    char chunk[8192];
    ssize_t n;
    while ((n = ::read(ends[0], chunk, sizeof chunk)) > 0) got += static_cast<std::size_t>(n);
  });
  EXPECT_TRUE(write_all(ends[1], data.data(), data.size()));
  ::close(ends[1]);
  // The reader ends when read gives 0, which needs the write end closed first. `got` may be looked
  // at only after the join, since the thread changes it without a lock.
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(got, data.size());
}

TEST(fd_io, a_failed_write_is_reported_with_errno) {
  errno = 0;
  EXPECT_FALSE(write_all(-1, "x", 1));
  EXPECT_EQ(errno, EBADF);
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(pwrite_all(fd, "x", 1, 0));
  ::close(fd);
  // With size 0 the loop is never entered, so even a bad descriptor gives success.
  EXPECT_TRUE(write_all(-1, "", 0));  // nothing to write
}

TEST(atomic_file, replaces_the_contents_and_leaves_no_temporary) {
  temp_dir_t dir;
  const std::string path = dir.path() + "/value";
  // The pieces are joined in order, and an empty one adds nothing.
  EXPECT_EQ(replace_file_atomically(string_t(path.c_str()), {"ab", "", "cd"}, 0600), 0);
  EXPECT_EQ(read_text(path), "abcd");
  EXPECT_EQ(replace_file_atomically(string_t(path.c_str()), {"new"}, 0644), 0);
  EXPECT_EQ(read_text(path), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mode of the second call counts, although the file it replaced was made with 0600.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(atomic_file, a_failure_keeps_the_old_contents) {
  temp_dir_t dir;
  // The target is a directory: the rename fails, nothing is left behind.
  const std::string target = dir.path() + "/d";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((target + "/inside").c_str(), 0700), 0);
  EXPECT_NE(replace_file_atomically(string_t(target.c_str()), {"x"}, 0600), 0);
  // The entry inside shows that the directory survived with its contents.
  EXPECT_TRUE(path_exists(string_t((target + "/inside").c_str())));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  // Only "d" itself; a leftover temporary would make it 2.
  EXPECT_EQ(entries, 1);
  // No directory to put the new file in.
  EXPECT_EQ(replace_file_atomically(string_t((dir.path() + "/missing/f").c_str()), {"x"}, 0600),
            ENOENT);
}

TEST(path_exists, any_entry_counts_where_file_exists_wants_no_directory) {
  temp_dir_t dir;
  const string_t d((dir.path()).c_str());
  const string_t f((dir.path() + "/f").c_str());
  ASSERT_EQ(replace_file_atomically(f, {"x"}, 0600), 0);
  EXPECT_TRUE(path_exists(d));
  EXPECT_FALSE(file_exists(d));
  EXPECT_TRUE(path_exists(f));
  EXPECT_TRUE(file_exists(f));
  EXPECT_FALSE(path_exists(string_t((dir.path() + "/missing").c_str())));
}

}  // namespace
}  // namespace base
