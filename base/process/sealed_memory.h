#pragma once
// Memory shared with a process of another user: an anonymous file
// (memfd) whose size is sealed, handed over a socket instead of being
// named. Neither side can shrink or grow it, so a mapping never loses its
// pages under the process that reads it. Its bytes stay writable by both:
// whoever reads them checks every index.

#include <cstdint>

#include "base/logging/logger.h"

namespace base {

class sealed_memory_t {
 public:
  sealed_memory_t();
  ~sealed_memory_t();
  sealed_memory_t(const sealed_memory_t&) = delete;
  sealed_memory_t& operator=(const sealed_memory_t&) = delete;

  // A new zeroed file of `size` bytes, sealed and mapped.
  bool create(std::uint32_t size);
  // Takes `fd` (closed on failure): used only when its size is sealed
  // against shrinking and growing and is exactly `size`.
  bool adopt(int fd, std::uint32_t size);
  void close();

  bool is_open() const { return mapping_ != nullptr; }
  void* data() const { return mapping_; }
  std::uint32_t size() const { return size_; }
  // The descriptor to hand over (stays owned here).
  int fd() const { return fd_; }

 private:
  bool map(std::uint32_t size);

  logger_t logger_;
  int fd_ = -1;
  void* mapping_ = nullptr;
  std::uint32_t size_ = 0;
};

}  // namespace base
