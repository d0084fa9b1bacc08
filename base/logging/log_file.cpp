#include "base/logging/log_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "base/files/fd_io.h"
#include "base/files/fs.h"
#include "base/logging/log_line.h"
#include "base/logging/log_settings.h"
#include "base/sync/condition.h"
#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "base/time/clock.h"
#include "platform/trusted_directory.h"

namespace base {

namespace {

std::atomic<log_file_t*> installed{nullptr};

// The whole buffer at `offset`, or at the end when offset is -1; a failure
// is told on stderr, the log's last resort.
bool write_all(int fd, const char* data, std::size_t size, off_t offset = -1) {
  if (offset < 0 ? base::write_all(fd, data, size) : base::pwrite_all(fd, data, size, offset)) {
    return true;
  }
  const int error = errno;
  std::fprintf(stderr, "Write failed (%d)\n", error);
  errno = error;
  return false;
}

// Parses TQ_LOG_MAX: a decimal number with an optional K, M or G. False
// when the text does not parse to its end.
bool parse_log_max(const char* text, std::uint32_t& out) {
  std::size_t length = std::strlen(text);
  std::uint64_t multiplier = 1;
  if (length >= 2) {
    switch (text[length - 1]) {
      case 'k':
      case 'K':
        multiplier = 1024;
        --length;
        break;
      case 'm':
      case 'M':
        multiplier = 1024 * 1024;
        --length;
        break;
      case 'g':
      case 'G':
        multiplier = 1024 * 1024 * 1024;
        --length;
        break;
      default:
        break;
    }
  }
  if (length == 0) return false;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (number > 0xFFFFFFFFull) number = 0x100000000ull;  // saturate, clamped below
  }
  std::uint64_t value = number * multiplier;
  out = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

mode_t log_file_mode(uid_t euid) { return euid == 0 ? 0644 : 0600; }

bool is_private_directory(const char* path, uid_t euid) {
  // The trusted rule, for a directory that is this user's alone and no link.
  struct stat st {};
  if (path == nullptr || lstat(path, &st) != 0) return false;
  return platform::is_trusted_directory(st, euid) && st.st_uid == euid &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

log_file_t::log_file_t(bool read_environment) {
  if (!read_environment) return;
  const char* rotate = std::getenv("TQ_ROTATE_LOG");
  rotate_ = rotate != nullptr && std::strcmp(rotate, "1") == 0;
  const char* max = std::getenv("TQ_LOG_MAX");
  // Unset or empty keeps the default; so does 0, which would let the file
  // grow without bound (nothing is kept, so nothing is ever cut).
  if (max != nullptr && max[0] != '\0') {
    std::uint32_t value = 0;
    if (parse_log_max(max, value) && value != 0) {
      max_size_ = value;
    } else {
      std::fputs("Could not parse envvar TQ_LOG_MAX\n", stderr);
    }
  }
}

log_file_t::~log_file_t() {
  if (unlocker_running_) {
    lock_.lock();
    stopping_ = true;
    batch_wake_->signal();
    lock_.unlock();
    pthread_join(unlocker_, nullptr);
  }
  close_fd();
  delete batch_wake_;
}

void log_file_t::set_path(const string_t& path) {
  std::lock_guard<mutex_t> guard(lock_);
  if (path == path_) return;
  path_ = path;
  close_fd();
}

string_t log_file_t::path() {
  std::lock_guard<mutex_t> guard(lock_);
  return path_;
}

void log_file_t::close_fd() {
  end_batch();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool log_file_t::holds_file_lock() {
  std::lock_guard<mutex_t> guard(lock_);
  return batch_open_;
}

void log_file_t::set_batch_timing(const batch_timing_t& timing) {
  std::lock_guard<mutex_t> guard(lock_);
  timing_ = timing;
  if (batch_wake_) batch_wake_->signal();
}

log_file_t::batch_timing_t log_file_t::batch_timing() {
  std::lock_guard<mutex_t> guard(lock_);
  return timing_;
}

namespace {

// A process waiting for the file lock says so with a read lock on the
// file's first byte (a record lock, apart from the file lock), so that a
// busy holder hands the lock over between its batches.
bool set_waiting_mark(int fd, bool on) {
  struct flock mark {};
  mark.l_type = on ? F_RDLCK : F_UNLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = 0;
  mark.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &mark) == 0;
}

bool others_wait(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The file lock within `wait_ms`: 0 when taken, ETIMEDOUT when another
// holds it all that time, else the error. A busy holder frees the lock
// only for a moment, which a sleeping try would hardly ever meet: the tries
// only yield the processor between them, and the waiting mark makes the
// holder wait for us.
int lock_within(int fd, std::uint32_t wait_ms) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK && errno != EINTR) return errno;
  if (wait_ms == 0) return ETIMEDOUT;
  const bool marked = set_waiting_mark(fd, true);
  const std::int64_t until = stopwatch_t::now() + std::int64_t{wait_ms} * 1000;
  int result = ETIMEDOUT;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      result = 0;
      break;
    }
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      result = error;
      break;
    }
    if (stopwatch_t::now() >= until) break;
    sched_yield();
  }
  if (marked) set_waiting_mark(fd, false);
  return result;
}

// After a full batch, while another process waits: until it has taken the
// lock (its mark goes) or `wait_us` passed.
void let_others_in(int fd, std::int64_t wait_us) {
  const std::int64_t until = stopwatch_t::now() + wait_us;
  while (others_wait(fd) && stopwatch_t::now() < until) sched_yield();
}

}  // namespace

log_file_t::batch_t log_file_t::begin_batch() {
  if (batch_open_) return batch_locked;
  // The descriptor is ours alone (reopened after a fork), so it holds no
  // lock to release first. Once a holder was passed by, the next lines try
  // once only for a while: it is not running.
  const bool passing = stopwatch_t::now() < passing_until_us_;
  if (hand_over_) {
    hand_over_ = false;
    let_others_in(fd_, std::int64_t{timing_.hand_over_us});
  }
  int error = lock_within(fd_, passing ? 0 : timing_.lock_wait_ms);
  if (error == EBADF) {
    // Closed under us: the reopened file has a descriptor of its own.
    close_fd();
    if (!open()) {
      std::fputs("Error. Could not reopen logfile.\n", stderr);
      return batch_failed;
    }
    error = lock_within(fd_, passing ? 0 : timing_.lock_wait_ms);
  }
  // A holder that does not run (stopped, traced) must not stop every other
  // process's logging: the line is appended without the lock, which only
  // the cut from the front needs (appends never mix).
  if (error == ETIMEDOUT) {
    if (!passing) passing_until_us_ = stopwatch_t::now() + std::int64_t{timing_.pass_ms} * 1000;
    return batch_unlocked;
  }
  passing_until_us_ = 0;
  if (error != 0) {
    std::fprintf(stderr, "Error. Could not flock file (%d)\n", error);
    return batch_failed;
  }
  // Others appended since our last batch: the size once, then our own bytes.
  const off_t end = lseek(fd_, 0, SEEK_END);
  known_size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
  batch_open_ = true;
  batch_lines_ = 0;
  batch_began_us_ = stopwatch_t::now();
  start_unlocker();
  // Only an unlocker asleep for good needs a call (a system call each).
  if (unlocker_asleep_) batch_wake_->signal();
  return batch_locked;
}

void log_file_t::end_batch() {
  if (!batch_open_) return;
  batch_open_ = false;
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

void log_file_t::start_unlocker() {
  if (unlocker_running_) return;
  if (!batch_wake_) batch_wake_ = new condition_t();
  // A plain thread: this one must never log.
  unlocker_running_ = pthread_create(&unlocker_, nullptr, &log_file_t::unlocker_main, this) == 0;
}

void* log_file_t::unlocker_main(void* self) {
  pthread_setname_np(pthread_self(), "log_unlock");
  static_cast<log_file_t*>(self)->run_unlocker();
  return nullptr;
}

void log_file_t::run_unlocker() {
  lock_.lock();
  while (!stopping_) {
    const std::int64_t now = stopwatch_t::now();
    if (!batch_open_) {
      // While lines keep coming it looks again on its own, so that a new
      // batch need not wake it; after a quiet spell it sleeps until called.
      if (now - last_line_us_ < std::int64_t{timing_.linger_ms} * 1000) {
        batch_wake_->wait_for(lock_, timing_.idle_ms);
      } else {
        unlocker_asleep_ = true;
        batch_wake_->wait(lock_);
        unlocker_asleep_ = false;
      }
      continue;
    }
    const std::int64_t idle_end = last_line_us_ + std::int64_t{timing_.idle_ms} * 1000;
    const std::int64_t age_end = batch_began_us_ + std::int64_t{timing_.max_ms} * 1000;
    const std::int64_t end = idle_end < age_end ? idle_end : age_end;
    if (now >= end) {
      end_batch();
      continue;
    }
    batch_wake_->wait_for(lock_, static_cast<std::uint32_t>((end - now + 999) / 1000));
  }
  lock_.unlock();
}

bool log_file_t::open() {
  std::lock_guard<mutex_t> guard(lock_);
  if (close_pending_) {
    close_pending_ = false;
    close_fd();
  }
  if (reopen_after_fork_) {
    // The descriptor is shared with the parent, and so would be its file
    // lock: the child needs an open file of its own.
    reopen_after_fork_ = false;
    close_fd();
  }
  // A descriptor closed under us shows as EBADF from the file lock, which
  // reopens the file: no need to ask the system on every line.
  if (fd_ >= 0) {
    if (!rotate_) return true;
    // Another process may have rotated the file away under us.
    struct stat open_st {
    }, path_st{};
    if (fstat(fd_, &open_st) == 0 && stat(path_.c_str(), &path_st) == 0 &&
        open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino) {
      return true;
    }
  }
  close_fd();
  uid_t euid = geteuid();
  int error = 0;
  if (path_.empty()) {
    error = ENOENT;
  } else if (!platform::is_trusted_directory(platform::directory_of(path_.c_str()), euid)) {
    error = EACCES;
  } else {
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                    log_file_mode(euid));
    if (fd < 0) {
      error = errno;
    } else {
      struct stat st {};
      // A file someone else put in our place is not ours to write.
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != euid && st.st_uid != 0)) {
        error = EACCES;
        ::close(fd);
      } else {
        fd_ = fd;
      }
    }
  }
  if (fd_ < 0) {
    std::fprintf(stderr, "Error opening logfile (%d)\n", error);
    return false;
  }
  return true;
}

void log_file_t::write(std::uint32_t level, const char* logger_name, const char* format,
                       va_list args) {
  // The logger has checked the level already.
  std::lock_guard<mutex_t> guard(lock_);
  if (path_.empty()) {
    // No path set (yet): lines have nowhere to go, which is no error of
    // the file. A fatal line still says why the process ends.
    if (level == log_explode) {
      report_explode_on_stderr(logger_name, format, args);
      std::abort();
    }
    return;
  }
  if (!open()) {
    std::fputs("Logging error.", stderr);
    // An explode-level caller cannot go on, whether or not its line landed.
    if (level == log_explode) std::abort();
    return;
  }

  char message[log_message_size];
  format_log_message(message, format, args);

  timeval now{};
  gettimeofday(&now, nullptr);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);

  char system_name[32];
  thread_name(system_name, sizeof(system_name));

  log_line_fields_t fields{};
  fields.level = level;
  fields.year = utc.tm_year + 1900;
  fields.month = utc.tm_mon + 1;
  fields.day = utc.tm_mday;
  fields.hour = utc.tm_hour;
  fields.minute = utc.tm_min;
  fields.second = utc.tm_sec;
  fields.millisecond = static_cast<int>(now.tv_usec / 1000);
  fields.role = log_process_role();
  fields.thread_name = log_thread_name(system_name);
  fields.process_id = static_cast<std::uint32_t>(current_process_id());
  fields.thread_id = current_thread_id();
  fields.fiber_id = fiber::current_id();
  fields.logger_name = logger_name;
  fields.message = message;
  char line[log_line_size];
  std::size_t length = format_log_line(line, fields);

  batch_t batch = begin_batch();
  if (batch == batch_unlocked) write_all(fd_, line, length);
  if (batch == batch_locked && !append(line, length) && errno == EBADF) {
    // Closed under the open batch: its lock went with the descriptor, and
    // the number may be another's by now, so it is neither unlocked nor
    // closed. The line goes to the file opened again.
    batch_open_ = false;
    fd_ = -1;
    batch = open() ? begin_batch() : batch_failed;
    if (batch == batch_unlocked) write_all(fd_, line, length);
    if (batch == batch_locked) append(line, length);
  }
  if (batch == batch_locked) {
    ++batch_lines_;
    last_line_us_ = stopwatch_t::now();
    if (batch_lines_ >= timing_.max_lines ||
        last_line_us_ - batch_began_us_ >= std::int64_t{timing_.max_ms} * 1000) {
      // Busy: a waiting process gets the next turn (one question a batch).
      hand_over_ = others_wait(fd_);
      end_batch();
    }
  }
  if (close_pending_) {
    close_pending_ = false;
    close_fd();
  }
  // The process ends: nobody may wait for its lock meanwhile.
  if (level == log_explode) end_batch();

  if (level == log_explode) std::abort();
}

bool log_file_t::append(const char* data, std::size_t size) {
  // Under the batch's lock the file grows by our bytes alone.
  if (!write_all(fd_, data, size)) return false;
  known_size_ += size;
  if (known_size_ > max_size_) {
    if (!rotate()) truncate_to_recent(known_size_);
  }
  return true;
}

void log_file_t::truncate_to_recent(std::uint64_t size) {
  std::uint64_t keep = max_size_ - max_size_ / 10;
  if (keep >= size) return;
  std::unique_ptr<char[]> block(new (std::nothrow) char[keep]);
  if (!block) return;
  std::size_t got = pread_all(fd_, block.get(), keep, static_cast<off_t>(size - keep));
  if (got == 0) return;
  // Writing at offset 0 needs the append mode off for the moment; every
  // other writer waits on the file lock meanwhile.
  int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_APPEND) != 0) return;
  if (write_all(fd_, block.get(), got, 0)) {
    if (ftruncate(fd_, static_cast<off_t>(got)) != 0) {
      std::fprintf(stderr, "Write failed (%d)\n", errno);
    } else {
      known_size_ = got;
    }
  }
  fcntl(fd_, F_SETFL, flags);
}

bool log_file_t::rotate() {
  if (!rotate_) return false;
  std::string path(path_.c_str());
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    std::fputs("Logrotation failed.\n", stderr);
    return false;
  }
  std::string dir = path.substr(0, slash);
  std::string file = path.substr(slash + 1);
  std::size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    std::fputs("Malformed logfile name. Could not rotate.\n", stderr);
    return false;
  }
  std::string stem = file.substr(0, dot);
  std::string extension = file.substr(dot + 1);
  // Rotated copies are "<stem>.<n>.<extension>", or "<stem>.<n>" when the
  // extension is empty.
  std::string suffix = extension.empty() ? std::string() : "." + extension;

  DIR* listing = opendir(dir.empty() ? "/" : dir.c_str());
  if (listing == nullptr) {
    std::fputs("Could not open dir.\n", stderr);
    return false;
  }
  long long highest = -1;
  while (dirent* entry = readdir(listing)) {
    std::string_view name(entry->d_name);
    std::size_t fixed = stem.size() + 1 + suffix.size();
    if (name.size() <= fixed) continue;
    if (name.substr(0, stem.size()) != stem || name[stem.size()] != '.') continue;
    if (name.substr(name.size() - suffix.size()) != suffix) continue;
    std::string_view digits = name.substr(stem.size() + 1, name.size() - fixed);
    if (digits.size() > 9) continue;  // keeps the next number in range
    bool all_digits = true;
    long long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        all_digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    if (all_digits && value > highest) highest = value;
  }
  closedir(listing);

  char number[24];
  std::snprintf(number, sizeof(number), "%d", static_cast<int>(highest + 1));
  std::string target = dir + "/" + stem + "." + number + suffix;
  if (link(path.c_str(), target.c_str()) != 0) {
    std::fputs("Could not rotate logfile.", stderr);
    return false;
  }
  unlink(path.c_str());
  // Closed once the file lock is released, so that the lock is never
  // released through a descriptor number that may already be reused.
  close_pending_ = true;
  return true;
}

void log_file_t::write_banner() {
  std::lock_guard<mutex_t> guard(lock_);
  if (path_.empty() || !open()) return;
  char banner[38];
  for (int i = 0; i < 18; ++i) {
    banner[2 * i] = ' ';
    banner[2 * i + 1] = '*';
  }
  banner[36] = '\n';
  banner[37] = '\0';
  const batch_t batch = begin_batch();
  if (batch == batch_unlocked) write_all(fd_, banner, 37);
  if (batch != batch_locked) return;
  if (write_all(fd_, banner, 37)) known_size_ += 37;
  last_line_us_ = stopwatch_t::now();
}

void log_file_t::after_fork_prepare() {
  log_file_t* file = installed.load();
  if (file != nullptr) file->lock_.lock();
}

void log_file_t::after_fork_parent() {
  log_file_t* file = installed.load();
  if (file != nullptr) file->lock_.unlock();
}

void log_file_t::after_fork_in_child() {
  log_file_t* file = installed.load();
  if (file == nullptr) return;
  // The child's only thread has a new id, so the lock taken before the fork
  // is not its own: start the mutex afresh.
  file->lock_.reset_in_child();
  file->reopen_after_fork_ = true;
  // A batch of the parent's holds the lock through the shared descriptor:
  // the parent's unlocker ends it; the child has no unlocker yet and makes
  // its own (the parent's wake-up object is left as it is).
  file->batch_open_ = false;
  file->unlocker_running_ = false;
  file->unlocker_asleep_ = false;
  file->batch_wake_ = nullptr;
}

void install_log_file(bool read_environment) {
  static mutex_t install_lock;
  install_lock.lock();
  if (installed.load() == nullptr) {
    // Never destroyed: lines may still come during static destruction.
    alignas(log_file_t) static unsigned char storage[sizeof(log_file_t)];
    log_file_t* file = new (storage) log_file_t(read_environment);
    installed.store(file);
    pthread_atfork(log_file_t::after_fork_prepare, log_file_t::after_fork_parent,
                   log_file_t::after_fork_in_child);
  }
  install_lock.unlock();
}

log_file_t* installed_log_file() { return installed.load(); }

void set_log_path(const string_t& path) {
  log_file_t* file = installed.load();
  if (file != nullptr) file->set_path(path);
}

string_t log_path() {
  log_file_t* file = installed.load();
  return file != nullptr ? file->path() : string_t();
}

string_t local_timestamp(int mode) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const char* format =
      mode == 1 ? "%04i%02i%02i%02i%02i%02i%03i" : "%04i-%02i-%02i %02i:%02i:%02i.%03i";
  return string_t::format(format, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<int>(now.tv_usec / 1000));
}

}  // namespace base
