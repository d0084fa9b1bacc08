#pragma once
// A descriptor the handler's file work owns: closed when it goes.

#include <unistd.h>

namespace app {

class owned_fd_t {
 public:
  explicit owned_fd_t(int fd = -1) : fd_(fd) {}
  ~owned_fd_t() { reset(-1); }
  owned_fd_t(const owned_fd_t&) = delete;
  owned_fd_t& operator=(const owned_fd_t&) = delete;
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace app
