/*
 * Exercises log_file_t against real files in temporary directories: the size limit, the batched
 * file lock, rotation, environment settings, creation checks and descriptor handling. Tests built
 * on log_fixture write through logger_t into the installed log file; the others construct a
 * log_file_t of their own, set its path and feed it through write_line. Because flock belongs to
 * an open file description, a second descriptor in the same process can stand for another process,
 * and fork is used where a real one is needed. Lock tests first lengthen the batch timing so that
 * the clock does not end a batch halfway through the checks.
 */
#include "base/logging/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/logging/log_test_util.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace {

using base::test::log_fixture;
using base::test::read_file;
using base::test::temp_dir_t;
using base::test::write_file;

// Serves as the group id as well as the user id in the chown, setgid and setuid calls below.
constexpr uid_t nobody = 65534;

// Turns variable arguments into the va_list that log_file_t::write takes, so a test can write to
// its own instance instead of the installed one.
void write_line(base::log_file_t& file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  file.write(base::log_info, "test", format, args);
  va_end(args);
}

// Gives -1 when stat fails, so a missing file differs from an empty one, which gives 0.
off_t file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// With lstat a link counts as existing even when its target is gone.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Sets or clears an environment variable for one scope.
class env_var_t {
 public:
  // The old value is copied into a string because setenv and unsetenv may invalidate the pointer
  // getenv gave. The name is kept as a pointer only and must outlive the object.
  env_var_t(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      // A null value removes the variable, while "" sets it to the empty string; log_max_values
      // needs both cases.
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~env_var_t() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// ---- size limit ----

TEST_F(log_fixture, passing_the_limit_keeps_exactly_the_newest_nine_tenths) {
  // The limit is 1048576 bytes and the filler 1048566, so only ten bytes are free and any log line
  // passes the limit.
  const std::size_t limit = base::log_file_t::default_max_size;
  // A filler whose every byte tells its position, so any misplaced byte shows.
  std::string filler(limit - 10, '\0');
  // The letters repeat every 23 bytes. A tail shifted by a power of two, such as one copy block,
  // therefore shows as a mismatch, since no power of two is a multiple of 23.
  for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<char>('a' + i % 23);
  write_file(path_, filler);

  base::logger_t logger("limit");
  logger.info("this line takes the file past its limit");
  std::string after = contents();
  ASSERT_EQ(after.size(), 943719u);
  // Integer division makes the tenth 104857, and 1048576 - 104857 = 943719.
  ASSERT_EQ(limit - limit / 10, 943719u);
  // Newest bytes: the tail of the filler followed by the whole new line.
  std::size_t line_start = after.rfind("   info ");
  // The level is right-aligned in seven columns and followed by a blank. The filler contains no
  // blanks, so the match can only be in the new line.
  ASSERT_NE(line_start, std::string::npos);
  std::string line = after.substr(line_start);
  // Joins the filler and the line, then drops as many bytes from the front as exceed 943719, which
  // is what the cut has to leave.
  std::string expected = (filler + line).substr(filler.size() + line.size() - 943719);
  EXPECT_EQ(after, expected);

  // Below the limit again, further lines simply append.
  logger.info("next");
  EXPECT_GT(read_file(path_).size(), 943719u);
  EXPECT_LE(read_file(path_).size(), limit);
}

// Calls the cut directly, without going through write. Nobody else has this file open, so it needs
// no file lock here.
TEST(log_file, truncate_to_recent_reads_back_the_tail) {
  temp_dir_t dir;
  std::string path = dir / "t.trace";
  // One byte above the default limit of 1048576. The cut must then start at offset 1048577 -
  // 943719 = 104858.
  std::string content(1048577, 'x');
  for (std::size_t i = 0; i < content.size(); i += 1000) content[i] = '|';
  write_file(path, content);
  base::log_file_t file(false);
  file.set_path(base::string_t(path.c_str()));
  ASSERT_TRUE(file.open());
  // The caller supplies the current size; the start of the kept tail follows from it.
  file.truncate_to_recent(content.size());
  EXPECT_EQ(read_file(path), content.substr(content.size() - 943719));
  // The descriptor still appends at the new end.
  write_line(file, "after");
  std::string now = read_file(path);
  EXPECT_EQ(now.substr(0, 943719), content.substr(content.size() - 943719));
  EXPECT_NE(now.find(" - after\n"), std::string::npos);
}

// The payloads alone add up to 1400 * 900 = 1260000 bytes, more than the limit of 1048576, so the
// loop runs through at least one cut. The size is checked after each line because a later cut
// would hide an earlier excess.
TEST_F(log_fixture, file_never_exceeds_the_limit_after_a_write) {
  base::logger_t logger("growth");
  std::string payload(900, 'p');
  for (int i = 0; i < 1400; ++i) {
    logger.info("%04d %s", i, payload.c_str());
    ASSERT_LE(file_size(path_), static_cast<off_t>(base::log_file_t::default_max_size)) << i;
  }
}

// ---- two processes, one file ----

TEST_F(log_fixture, two_processes_never_tear_or_interleave_lines) {
  constexpr int lines_each = 10000;
  base::logger_t logger("writer");
  // Output still buffered at the fork would be copied into the child and could appear twice if the
  // child flushed it.
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  // Both processes run this loop. A line takes at least 120 bytes, so the 20000 lines come to over
  // 2.4 million bytes and cuts happen during the run, not just appends.
  for (int i = 0; i < lines_each; ++i) logger.info("%s %05d end", who, i);
  // Leaves without running exit handlers or destructors, so the child neither reports test results
  // nor cleans up the fixture's files, which the parent still uses.
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string text = contents();
  ASSERT_LE(text.size(), base::log_file_t::default_max_size);
  ASSERT_EQ(text.back(), '\n');
  // Follows the columns of format_log_line. The eleven blanks are the separator after the time
  // stamp and the empty role column of ten; the five blanks before the logger name are a separator
  // and the fiber column of four, blank when there is no fiber.
  const std::regex shape(
      R"(   info \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} {11} *\S+ +(\d+) +\d+ {5} +writer - (child|parent) (\d{5}) end)");
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the cut leaves the first line partial
  std::map<std::string, int> last;
  std::map<std::string, std::string> pid_of;
  int count = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << "torn line: " << line;
    std::string source = m[2];
    int number = std::stoi(m[3]);
    // Each process's surviving lines are consecutive: none lost or mixed.
    if (last.count(source)) {
      // The first surviving number of each process depends on where the cut fell, so only the step
      // from one line to the next is checked: after 07213 must come 07214.
      ASSERT_EQ(number, last[source] + 1) << source;
      ASSERT_EQ(pid_of[source], m[1].str());
    }
    last[source] = number;
    pid_of[source] = m[1];
    ++count;
  }
  // A cut leaves 943719 bytes, which hold more than 5000 lines as long as a line stays below about
  // 188 bytes; these take some 120.
  EXPECT_GT(count, 5000);
  // The child starts with a copy of the parent's memory, so a process id remembered from before
  // the fork would show up here as the parent's.
  EXPECT_EQ(pid_of["child"], std::to_string(child));
  EXPECT_EQ(pid_of["parent"], std::to_string(getpid()));
  EXPECT_EQ(last["parent"], lines_each - 1);
}

// ---- the file lock, taken once per batch ----

// Whether another open file (another process's view) gets the file lock
// within `ms`.
bool lock_free_within(const std::string& path, int ms) {
  // A separate open gives a separate open file description, so its flock conflicts with the one
  // log_file_t holds even within this process. A duplicated descriptor would share the lock and
  // prove nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool got = false;
  // With ms 0 there is exactly one try. Only the nominal sleeps are counted, so the real wait can
  // be somewhat longer than ms.
  for (int waited = 0; waited <= ms && !got; waited += 2) {
    got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!got) ::usleep(2000);
  }
  // The probe gives the lock back at once; keeping it would hold up the next line the test writes.
  if (got) ::flock(fd, LOCK_UN);
  ::close(fd);
  return got;
}

// A batch that no clock ends by itself: the tests decide when it is idle.
base::log_file_t::batch_timing_t held_batches() {
  // max_lines keeps its default of 64, so a batch can still end by being full; the two times
  // become ten minutes.
  base::log_file_t::batch_timing_t timing;
  timing.max_ms = 600000;
  timing.idle_ms = 600000;
  return timing;
}

TEST(log_file, a_batch_keeps_the_lock_between_lines_and_gives_it_up_when_idle_or_full) {
  temp_dir_t dir;
  const std::string path = dir / "b.trace";
  base::log_file_t file(false);
  file.set_path(base::string_t(path.c_str()));
  file.set_batch_timing(held_batches());
  write_line(file, "first");
  EXPECT_TRUE(file.holds_file_lock());
  // Each line is in the file at once, the lock still held.
  EXPECT_NE(read_file(path).find(" - first\n"), std::string::npos);
  EXPECT_FALSE(lock_free_within(path, 0));

  // A full batch ends with its last line, however fast the lines come.
  const std::uint32_t full = held_batches().max_lines;
  // Starts at 1 because "first" already counts as a line of this batch: 63 more make 64, and the
  // last of them must release the lock.
  for (std::uint32_t i = 1; i < full; ++i) write_line(file, "%u", i);
  EXPECT_FALSE(file.holds_file_lock());
  EXPECT_TRUE(lock_free_within(path, 0));

  // An idle batch is ended by the unlocker.
  write_line(file, "again");
  EXPECT_TRUE(file.holds_file_lock());
  // Back to the defaults of 2 ms and 1 ms while the batch is open. The unlocker has to look again
  // at once, or it would go on sleeping by the ten-minute timing.
  file.set_batch_timing(base::log_file_t::batch_timing_t());
  // Has to come before the check of holds_file_lock, since it is the step that waits, up to about
  // two seconds, for the unlocker to act.
  EXPECT_TRUE(lock_free_within(path, 2000)) << "an idle batch kept the lock";
  EXPECT_FALSE(file.holds_file_lock());
}

TEST(log_file, a_new_path_ends_the_batch_on_the_old_file) {
  temp_dir_t dir;
  const std::string path = dir / "c.trace";
  base::log_file_t file(false);
  file.set_path(base::string_t(path.c_str()));
  file.set_batch_timing(held_batches());
  write_line(file, "one");
  ASSERT_TRUE(file.holds_file_lock());
  // The held lock and the remembered size belong to the old file, so neither may be carried over
  // to the new path.
  file.set_path(base::string_t((dir / "other.trace").c_str()));
  EXPECT_FALSE(file.holds_file_lock());
  EXPECT_TRUE(lock_free_within(path, 0));
  write_line(file, "two");
  EXPECT_NE(read_file(dir / "other.trace").find(" - two\n"), std::string::npos);
}

// Another process that holds the lock and does not run (stopped, traced)
// holds a line up for a bounded time only; the line lands.
TEST(log_file, a_lock_held_for_good_elsewhere_delays_a_line_only_so_long) {
  temp_dir_t dir;
  const std::string path = dir / "h.trace";
  // Created beforehand because the holder opens without O_CREAT, and so that the holder and the
  // writer meet on the same file.
  write_file(path, "");
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  base::log_file_t file(false);
  file.set_path(base::string_t(path.c_str()));
  std::atomic<bool> written{false};
  // Written from a second thread so that a write that never returns can be detected and released
  // instead of hanging the test.
  std::thread writer([&] {
    write_line(file, "passes");
    written = true;
  });
  // Allows about three seconds, well above the default lock_wait_ms of 200, so a slow machine does
  // not fail the test.
  for (int waited = 0; waited < 3000 && !written; waited += 5) ::usleep(5000);
  // Sampled before the holder unlocks. Read any later, it could be true for a writer that only got
  // through because of that unlock.
  const bool in_time = written;
  ::flock(holder, LOCK_UN);  // lets a writer still waiting go on
  writer.join();
  ::close(holder);
  EXPECT_TRUE(in_time) << "the line waited for the other's lock";
  EXPECT_NE(read_file(path).find(" - passes\n"), std::string::npos);
  // The line was appended without the lock, so no batch may have been opened for it.
  EXPECT_FALSE(file.holds_file_lock());
}

// A child forked while the parent's batch holds the lock still writes (it
// passes a lock its parent holds for good), and both lines land.
TEST_F(log_fixture, a_child_forked_inside_a_batch_writes_its_line) {
  // logger_t writes to the installed file, which outlives this test; that is why its timing is
  // saved here and put back below.
  base::log_file_t* file = base::installed_log_file();
  const base::log_file_t::batch_timing_t before = file->batch_timing();
  file->set_batch_timing(held_batches());
  base::logger_t logger("forker");
  logger.info("parent before");
  EXPECT_TRUE(file->holds_file_lock());
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    logger.info("child line");
    _exit(0);
  }
  int status = 0;
  pid_t ended = 0;
  // Polls for up to about five seconds, because a blocking waitpid would hang along with a child
  // stuck on the parent's lock.
  for (int waited = 0; waited < 5000 && ended == 0; waited += 5) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) ::usleep(5000);
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    // Reaps the killed child, so that it is gone before the test goes on.
    waitpid(child, &status, 0);
  }
  // Restored before the next ASSERT, which returns from the test on failure and would leave later
  // tests with ten-minute batches.
  file->set_batch_timing(before);
  ASSERT_EQ(ended, child) << "the child waited for the parent's lock";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = contents();
  EXPECT_NE(text.find("forker - parent before\n"), std::string::npos);
  EXPECT_NE(text.find("forker - child line\n"), std::string::npos);
}

// ---- rotation ----

TEST(log_file, rotation_links_to_the_next_free_number) {
  temp_dir_t dir;
  for (const char* name : {"x.trace", "x.3.trace", "x.10.trace", "x.old.trace", "x.7.other",
                           "y.12.trace", "x..trace", "x.2.5.trace"}) {
    // Only x.3.trace and x.10.trace have the form stem, one number, extension. The next number is
    // therefore 11, one above the highest although 0 to 2 are free, and 10 must beat 3 by value,
    // not as text.
    write_file(dir / name, "old\n");
  }
  base::log_file_t file(false);
  file.set_rotation(true);
  file.set_max_size(200);
  file.set_path(base::string_t((dir / "x.trace").c_str()));
  // The file starts with the 4 bytes of "old" and its line end. The line adds more than 200, so
  // this single write passes the limit and rotates.
  write_line(file, "%s", std::string(120, 'r').c_str());
  // Rotation comes after the line is written and takes the name away; the file appears again only
  // with the next write.
  EXPECT_FALSE(exists(dir / "x.trace"));
  std::string rotated = read_file(dir / "x.11.trace");
  EXPECT_EQ(rotated.substr(0, 4), "old\n");
  EXPECT_NE(rotated.find(std::string(120, 'r')), std::string::npos);

  write_line(file, "fresh");
  std::string fresh = read_file(dir / "x.trace");
  EXPECT_NE(fresh.find(" - fresh\n"), std::string::npos);
  EXPECT_EQ(fresh.find("old"), std::string::npos);
}

TEST(log_file, rotation_failures_fall_back_to_cutting) {
  temp_dir_t dir;
  struct {
    // Without an extension there is no place to insert the number, so rotation must report this
    // and leave the limit to the cut.
    const char* name;
    const char* message;
  } const cases[] = {{"noext", "Malformed logfile name. Could not rotate."}};
  for (const auto& c : cases) {
    std::string path = dir / c.name;
    base::log_file_t file(false);
    file.set_rotation(true);
    file.set_max_size(1000);
    file.set_path(base::string_t(path.c_str()));
    testing::internal::CaptureStderr();
    // Even cut to the 1023 bytes a message may have, the text passes the limit of 1000. The cut
    // then leaves 1000 - 1000 / 10 = 900 bytes.
    write_line(file, "%s", std::string(1500, 'c').c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(file_size(path), 900) << c.name;
  }
  // No path is set on this one, and rotate is called directly to see its own failure result and
  // message.
  base::log_file_t relative(false);
  relative.set_rotation(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(relative.rotate());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Logrotation failed."), std::string::npos);
}

TEST(log_file, process_that_rotated_elsewhere_is_followed) {
  // Another process may rotate the shared file; with rotation on, a writer
  // notices its descriptor no longer names the path and opens the new file.
  temp_dir_t dir;
  std::string path = dir / "s.trace";
  base::log_file_t file(false);
  file.set_rotation(true);
  file.set_path(base::string_t(path.c_str()));
  write_line(file, "one");
  // Plays the other process's part. The writer's descriptor still refers to the renamed file, so
  // an append that did not compare it with the path would land in s.0.trace.
  ASSERT_EQ(rename(path.c_str(), (dir / "s.0.trace").c_str()), 0);
  write_line(file, "two");
  EXPECT_NE(read_file(path).find(" - two\n"), std::string::npos);
  EXPECT_EQ(read_file(dir / "s.0.trace").find(" - two\n"), std::string::npos);
}

// ---- environment ----

TEST(log_file, environment_is_read_only_when_asked) {
  // Set before the objects below are constructed, since the constructor is what reads the
  // environment; 2k is 2 * 1024 = 2048.
  env_var_t max("TQ_LOG_MAX", "2k");
  env_var_t rotate("TQ_ROTATE_LOG", "1");
  base::log_file_t plain(false);
  EXPECT_EQ(plain.max_size(), base::log_file_t::default_max_size);
  EXPECT_FALSE(plain.rotation());
  base::log_file_t reading(true);
  EXPECT_EQ(reading.max_size(), 2048u);
  EXPECT_TRUE(reading.rotation());
}

// A value that cannot be used leaves the default limit and is reported on standard error; an empty
// or unset variable leaves the default silently.
TEST(log_file, log_max_values) {
  struct {
    const char* value;
    std::uint32_t expected;
    bool error;
  } const cases[] = {
      {"2k", 2048, false},         {"2K", 2048, false},
      {"3M", 3u * 1048576, false}, {"1g", 1073741824, false},
      {"5000", 5000, false},       {"8G", 0xFFFFFFFFu, false},  // beyond 32 bits: the largest limit
      {"2x", 0x100000, true},      {"K", 0x100000, true},
      {"12kb", 0x100000, true},    {"-5", 0x100000, true},
      {"0", 0x100000, true},  // a zero limit would keep nothing and never cut
      {"", 0x100000, false},       {nullptr, 0x100000, false},
  };
  for (const auto& c : cases) {
    env_var_t max("TQ_LOG_MAX", c.value);
    // Capturing starts before construction because the constructor itself prints the message.
    testing::internal::CaptureStderr();
    base::log_file_t file(true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(file.max_size(), c.expected) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(err.find("Could not parse envvar TQ_LOG_MAX") != std::string::npos, c.error)
        << (c.value ? c.value : "(unset)");
  }
}

// The value "11" makes sure that the whole string is compared and not just its first character.
TEST(log_file, rotate_flag_needs_exactly_one) {
  struct {
    const char* value;
    bool on;
  } const cases[] = {{"1", true}, {"0", false}, {"11", false}, {"yes", false}, {nullptr, false}};
  for (const auto& c : cases) {
    env_var_t rotate("TQ_ROTATE_LOG", c.value);
    base::log_file_t file(true);
    EXPECT_EQ(file.rotation(), c.on) << (c.value ? c.value : "(unset)");
  }
}

// ---- safe creation ----

TEST(log_file, creation_mode_depends_on_the_user) {
  EXPECT_EQ(base::log_file_mode(0), 0644u);
  EXPECT_EQ(base::log_file_mode(501), 0600u);
  EXPECT_EQ(base::log_file_mode(nobody), 0600u);

  temp_dir_t dir;
  std::string path = dir / "m.trace";
  // With the mask cleared, the file shows the mode that was asked for. Under a mask of 022 a
  // request for 0666 would also come out as 0644 and pass unnoticed.
  mode_t old_mask = umask(0);
  {
    base::log_file_t file(false);
    file.set_path(base::string_t(path.c_str()));
    ASSERT_TRUE(file.open());
  }
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask 07777 drops the file type bits from st_mode but keeps the set-id and sticky bits in
  // the comparison.
  EXPECT_EQ(st.st_mode & 07777, base::log_file_mode(geteuid()));
  EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
}

TEST(log_file, user_process_creates_an_owner_only_file) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  temp_dir_t dir;
  std::string sub = dir / "user";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  ASSERT_EQ(chown(sub.c_str(), nobody, nobody), 0);
  // The other user must be able to pass through the temporary directory to reach its own one
  // inside.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string path = sub + "/u.trace";
  std::fflush(nullptr);
  // Giving up root cannot be undone, so it happens in a child, which reports by exit status: 2
  // when the ids could not be changed, 3 when the file did not open.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    umask(0);
    // The group goes first: once setuid has dropped root, the process may no longer change its
    // group.
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
    base::log_file_t file(false);
    file.set_path(base::string_t(path.c_str()));
    _exit(file.open() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, nobody);
}

TEST(log_file, a_link_in_place_of_the_file_is_refused) {
  temp_dir_t dir;
  std::string target = dir / "victim";
  write_file(target, "keep\n");
  std::string path = dir / "l.trace";
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  base::log_file_t file(false);
  file.set_path(base::string_t(path.c_str()));
  testing::internal::CaptureStderr();
  // Goes through write, not open, so that both the refusal and its message on standard error are
  // covered.
  write_line(file, "must not land");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(target), "keep\n");
  EXPECT_NE(err.find("Error opening logfile ("), std::string::npos);
}

TEST(log_file, files_and_directories_of_other_users_are_refused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  temp_dir_t dir;
  // A file planted by another user in a shared sticky directory.
  std::string shared = dir / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  // mkdir applies the umask to its mode, so chmod is needed to get the exact bits.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::string planted = shared + "/p.trace";
  write_file(planted, "");
  ASSERT_EQ(chown(planted.c_str(), nobody, nobody), 0);
  // A directory that belongs to another user.
  std::string foreign = dir / "foreign";
  ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(chown(foreign.c_str(), nobody, nobody), 0);
  // A world-writable directory without the sticky bit.
  std::string open_dir = dir / "open";
  ASSERT_EQ(mkdir(open_dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);

  // The sticky directory is accepted for a new file because other users cannot remove or rename it
  // there. Ordinary permission bits do not stop root, so refusing the foreign and the open
  // directory is up to log_file_t itself.
  struct {
    std::string path;
    bool opens;
  } const cases[] = {
      {planted, false},
      {shared + "/mine.trace", true},
      {foreign + "/f.trace", false},
      {open_dir + "/o.trace", false},
      {dir / "plain.trace", true},
  };
  for (const auto& c : cases) {
    base::log_file_t file(false);
    file.set_path(base::string_t(c.path.c_str()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.open(), c.opens) << c.path;
    testing::internal::GetCapturedStderr();
  }
  // The planted file was created empty, so a size of 0 shows that the refused open wrote nothing
  // into it.
  EXPECT_EQ(file_size(planted), 0);
}

TEST(log_file, private_directory_check) {
  temp_dir_t dir;
  std::string own = dir / "own";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  std::string wide = dir / "wide";
  ASSERT_EQ(mkdir(wide.c_str(), 0700), 0);
  // Write permission for the group alone is enough to fail the check; the directory need not be
  // writable by everyone.
  ASSERT_EQ(chmod(wide.c_str(), 0770), 0);
  std::string link = dir / "link";
  ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
  std::string file = dir / "file";
  write_file(file, "");

  uid_t me = geteuid();
  EXPECT_TRUE(base::is_private_directory(own.c_str(), me));
  EXPECT_FALSE(base::is_private_directory(own.c_str(), me + 1));  // someone else's
  EXPECT_FALSE(base::is_private_directory(wide.c_str(), me));
  // The link leads to the directory that passed above, so it is refused for being a link, not for
  // its target.
  EXPECT_FALSE(base::is_private_directory(link.c_str(), me));
  EXPECT_FALSE(base::is_private_directory(file.c_str(), me));
  EXPECT_FALSE(base::is_private_directory((dir / "missing").c_str(), me));
  EXPECT_FALSE(base::is_private_directory(nullptr, me));
}

// ---- descriptors ----

TEST(log_file, descriptor_is_close_on_exec_and_reopened_when_closed_under_it) {
  // Closed between batches, and closed while a batch holds the lock.
  for (const bool in_batch : {false, true}) {
    SCOPED_TRACE(in_batch ? "inside a batch" : "between batches");
    temp_dir_t dir;
    std::string path = dir / "d.trace";
    base::log_file_t file(false);
    file.set_path(base::string_t(path.c_str()));
    if (in_batch) file.set_batch_timing(held_batches());
    write_line(file, "one");
    // Find the descriptor: the newest open one that names our file.
    int found = -1;
    // Searches the process's descriptors through /proc, as log_file_t does not expose its own. The
    // highest matching number wins.
    for (int fd = 0; fd < 1024; ++fd) {
      char link[64], target[512];
      std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
      ssize_t n = readlink(link, target, sizeof(target) - 1);
      // readlink adds no terminating NUL, so the string is built from the returned length.
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) found = fd;
    }
    ASSERT_GE(found, 0);
    EXPECT_TRUE(fcntl(found, F_GETFD) & FD_CLOEXEC);
    // With the default timing the batch ends by itself shortly after the line; waiting for that
    // makes sure the close below falls between batches.
    if (!in_batch) {
      EXPECT_TRUE(lock_free_within(path, 2000));
    }
    EXPECT_EQ(file.holds_file_lock(), in_batch);
    ::close(found);
    // log_file_t still remembers the closed descriptor's number, and in the batch case it also
    // believes it holds the lock, which vanished with the close. The write has to notice and open
    // the file again.
    write_line(file, "two");
    EXPECT_NE(read_file(path).find(" - two\n"), std::string::npos);
  }
}

TEST(log_file, local_timestamp_layouts) {
  std::string with_separators = base::local_timestamp(0).c_str();
  std::string compact = base::local_timestamp(1).c_str();
  EXPECT_TRUE(
      std::regex_match(with_separators, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")))
      << with_separators;
  // Seventeen digits: eight for the date, six for the time and three for the milliseconds.
  EXPECT_TRUE(std::regex_match(compact, std::regex(R"(\d{17})"))) << compact;
}

}  // namespace
