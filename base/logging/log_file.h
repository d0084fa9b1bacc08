#pragma once
// The process's log file: every logger appends its lines here. All processes
// of an installation may share one file, so lines are appended under an
// exclusive advisory lock, and the file is kept below its size limit by
// cutting it from the front (or, when asked, by numbered rotation).
//
// The lock is taken once per batch of lines, not per line: it stays taken
// from one line to the next until the batch has max_lines lines, is max_ms
// old, or no line came for idle_ms (a small thread of the file's own ends
// it then; batch_timing_t). Every line is in the file when its write
// returns, so lines of processes that wait for one another keep their
// order; another process's line waits at most for the batch's end, and
// never longer than lock_wait_ms: a holder that does not run (stopped,
// traced) is passed by, the line appended without the lock, which only the
// cut from the front needs (appends never mix). While the lock is held
// nobody else appends (but such a passer), so the size read when a batch
// begins and the bytes written since tell the file's size without asking
// the system per line.

#include <pthread.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdint>

#include "base/strings/string.h"
#include "base/sync/mutex.h"

namespace base {

class condition_t;

class log_file_t {
 public:
  static constexpr std::uint32_t default_max_size = 0x100000;  // 1 MiB
  // How long a batch may hold the file lock; tests lengthen or shorten it.
  struct batch_timing_t {
    std::uint32_t max_lines = 64;
    std::uint32_t max_ms = 2;
    std::uint32_t idle_ms = 1;
    // A line waits at most this long for another process's lock; then the
    // lines of the next pass_ms try once only.
    std::uint32_t lock_wait_ms = 200;
    std::uint32_t pass_ms = 1000;
    // After a full batch, the longest wait for a waiting process to take
    // its turn.
    std::uint32_t hand_over_us = 2000;
    // How long after a line the unlocker keeps looking by itself.
    std::uint32_t linger_ms = 100;
  };

  // With read_environment, TQ_LOG_MAX and TQ_ROTATE_LOG are applied.
  explicit log_file_t(bool read_environment);
  ~log_file_t();
  log_file_t(const log_file_t&) = delete;
  log_file_t& operator=(const log_file_t&) = delete;

  void set_path(const string_t& path);
  string_t path();
  std::uint32_t max_size() const { return max_size_; }
  bool rotation() const { return rotate_; }
  void set_max_size(std::uint32_t size) { max_size_ = size; }
  void set_rotation(bool on) { rotate_ = on; }

  // Opens the file unless it is open and valid; false when it cannot be.
  bool open();
  // One line; at level explode the process ends afterwards, in every case.
  void write(std::uint32_t level, const char* logger_name, const char* format, va_list args);
  // A line of asterisks marking a process start.
  void write_banner();

  // Both run under the file lock when `write` finds the file too large.
  bool rotate();
  void truncate_to_recent(std::uint64_t size);

  // For tests: whether this process holds the file lock between lines.
  bool holds_file_lock();
  // The unlocker looks again at once.
  void set_batch_timing(const batch_timing_t& timing);
  batch_timing_t batch_timing();

 private:
  void close_fd();
  // Takes the file lock for a new batch (or finds the batch open) and reads
  // the size; unlocked when another held it for lock_wait_ms.
  enum batch_t { batch_locked, batch_unlocked, batch_failed };
  batch_t begin_batch();
  void end_batch();
  void start_unlocker();
  static void* unlocker_main(void* self);
  void run_unlocker();
  // False (errno kept) when the bytes could not be written.
  bool append(const char* data, std::size_t size);
  friend void install_log_file(bool read_environment);
  static void after_fork_prepare();
  static void after_fork_parent();
  static void after_fork_in_child();

  string_t path_;
  int fd_ = -1;
  mutex_t lock_;
  std::uint32_t max_size_ = default_max_size;
  bool rotate_ = false;
  bool reopen_after_fork_ = false;
  bool close_pending_ = false;  // rotated away: close after unlocking
  // The batch: the file lock is held, since when, the latest line, and the
  // file's size as this process knows it while it holds the lock.
  batch_timing_t timing_;
  bool batch_open_ = false;
  std::uint32_t batch_lines_ = 0;
  std::int64_t batch_began_us_ = 0;
  std::int64_t last_line_us_ = 0;
  std::uint64_t known_size_ = 0;
  std::int64_t passing_until_us_ = 0;
  bool hand_over_ = false;
  // The thread that ends idle batches (started with the first batch).
  condition_t* batch_wake_ = nullptr;
  pthread_t unlocker_{};
  bool unlocker_running_ = false;
  bool unlocker_asleep_ = false;
  bool stopping_ = false;
};

// Constructs the process's log file (once) and points every logger at it.
void install_log_file(bool read_environment);
// The installed log file; null before install_log_file.
log_file_t* installed_log_file();

void set_log_path(const string_t& path);
string_t log_path();

// The mode a new log file is created with: readable by all for a root
// process (the system-wide file), owner-only for a user process.
mode_t log_file_mode(uid_t euid);

// True when `path` is a real directory (not a link) owned by `euid` and
// writable by nobody else: the test a fallback directory in a shared place
// such as /tmp must pass before a log file is put into it.
bool is_private_directory(const char* path, uid_t euid);

// The local time as "YYYY-MM-DD hh:mm:ss.mmm", or with mode 1 as
// "YYYYMMDDhhmmssmmm".
string_t local_timestamp(int mode);

}  // namespace base
