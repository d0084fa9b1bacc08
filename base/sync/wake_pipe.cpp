#include "base/sync/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "base/threading/worker_state.h"

namespace base {

wake_pipe_t::wake_pipe_t() : logger_("wake_pipe"), pipes_(new pipe_t[1]) {
  pthread_mutex_init(&lock_, nullptr);
  open_pipe(pipes_[0]);
}

wake_pipe_t::~wake_pipe_t() {
  for (std::uint32_t i = 0; i < count_; ++i) close_pipe(pipes_[i]);
  pthread_mutex_destroy(&lock_);
}

void wake_pipe_t::open_pipe(pipe_t& pipe) {
  int fds[2];
  // Non-blocking: a reset must never hang, and a pipe holds at most one byte.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    logger_.explode("Could not create a wake pipe (%d).", errno);
  }
  pipe.read_fd = fds[0];
  pipe.write_fd = fds[1];
  pipe.signalled = false;
}

void wake_pipe_t::close_pipe(pipe_t& pipe) {
  if (pipe.read_fd >= 0) ::close(pipe.read_fd);
  if (pipe.write_fd >= 0) ::close(pipe.write_fd);
  pipe.read_fd = pipe.write_fd = -1;
}

void wake_pipe_t::signal() {
  pthread_mutex_lock(&lock_);
  std::uint32_t target = 0;
  if (count_ > 1) {
    // Asked each time rather than kept: the dispatcher that owns the table
    // may be replaced.
    table_ = worker_state_table_t::current();
    if (table_ != nullptr) {
      target = table_->pick();
      if (target >= count_) target = count_ - 1;
    }
  }
  pipe_t& pipe = pipes_[target];
  if (!pipe.signalled) {
    char byte = '*';
    ssize_t n;
    do {
      n = ::write(pipe.write_fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) logger_.explode("Could not write the wake byte (%d).", errno);
    pipe.signalled = true;
  }
  pthread_mutex_unlock(&lock_);
}

std::int32_t wake_pipe_t::wait() { return wait_for(0); }

std::int32_t wake_pipe_t::wait_for(std::uint32_t) {
  logger_.explode("A wake pipe cannot be waited on by itself.");
}

std::int32_t wake_pipe_t::primary_fd() {
  pthread_mutex_lock(&lock_);
  std::int32_t fd = pipes_[0].read_fd;
  pthread_mutex_unlock(&lock_);
  return fd;
}

void wake_pipe_t::reset(std::uint32_t worker_index) {
  pthread_mutex_lock(&lock_);
  pipe_t& pipe = pipes_[worker_index < count_ ? worker_index : count_ - 1];
  if (pipe.signalled) {
    char byte;
    ssize_t n;
    do {
      n = ::read(pipe.read_fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) logger_.explode("Could not read the wake byte (%d).", errno);
    pipe.signalled = false;
  }
  pthread_mutex_unlock(&lock_);
}

void wake_pipe_t::set_worker_count(std::uint32_t count) {
  pthread_mutex_lock(&lock_);
  per_worker_ = true;
  if (count > count_) {
    std::unique_ptr<pipe_t[]> grown(new (std::nothrow) pipe_t[count]);
    if (!grown) logger_.explode("Out of memory for %u wake pipes.", count);
    for (std::uint32_t i = count_; i < count; ++i) open_pipe(grown[i]);
    // Existing pipes keep their descriptors and any pending signal.
    for (std::uint32_t i = 0; i < count_; ++i) grown[i] = pipes_[i];
    pipes_ = std::move(grown);
    count_ = count;
  }
  pthread_mutex_unlock(&lock_);
}

std::int32_t wake_pipe_t::fd(std::uint32_t worker_index) {
  pthread_mutex_lock(&lock_);
  std::int32_t fd = -1;
  if (!per_worker_) {
    fd = pipes_[0].read_fd;
  } else if (worker_index < count_) {
    fd = pipes_[worker_index].read_fd;
  } else {
    std::uint32_t count = count_;
    pthread_mutex_unlock(&lock_);
    logger_.explode("Wake pipe asked for worker %u of %u.", worker_index, count);
  }
  pthread_mutex_unlock(&lock_);
  return fd;
}

std::uint32_t wake_pipe_t::pipe_count() {
  pthread_mutex_lock(&lock_);
  std::uint32_t count = count_;
  pthread_mutex_unlock(&lock_);
  return count;
}

}  // namespace base
