#include "base/process/process_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace base {

namespace {

bool set_lock(int fd, short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &request) == 0;
}

}  // namespace

bool process_lock_t::open(const system_object_name_t& name) {
  file_.set_quiet();
  return file_.open_or_create(name, 64);
}

bool process_lock_t::try_lock_for(std::uint32_t milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  if (!local_.try_lock_until(end)) return false;
  if (depth_ != 0) {
    ++depth_;
    return true;
  }
  // Another process's hold is only seen by trying: a short pause between tries.
  while (file_.is_open()) {
    if (set_lock(file_.descriptor(), F_WRLCK)) {
      depth_ = 1;
      return true;
    }
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) ||
        std::chrono::steady_clock::now() >= end)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  local_.unlock();
  return false;
}

void process_lock_t::unlock() {
  if (depth_ != 0 && --depth_ == 0 && file_.is_open()) set_lock(file_.descriptor(), F_UNLCK);
  local_.unlock();
}

void process_lock_t::close() {
  std::lock_guard<std::recursive_timed_mutex> guard(local_);
  file_.close();
  depth_ = 0;
}

}  // namespace base
