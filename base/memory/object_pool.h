#pragma once
// Fixed-size elements from one preallocated array, for pipelines that take
// many equal records per frame and release them all at once with `reset`.
// Elements are not given back one by one.

#include <cstdint>

#include "base/logging/logger.h"

namespace base {

class object_pool_t {
 public:
  // Throws base::out_of_memory_exception_t when the storage cannot be had,
  // and base::invalid_argument_exception_t for a count of 0.
  object_pool_t(uint32_t count, uint32_t element_size);
  ~object_pool_t();
  object_pool_t(const object_pool_t&) = delete;
  object_pool_t& operator=(const object_pool_t&) = delete;

  // The next free element. The chain's last slot is never handed out, so at
  // most count - 1 elements are out at once; asking for more is a sizing
  // fault of the owner and ends the process.
  void* take();
  // Every slot becomes free again.
  void reset();

  uint32_t count() const { return count_; }
  uint32_t element_size() const { return element_size_; }
  uint32_t taken() const { return taken_; }

 private:
  logger_t logger_;
  uint32_t count_;
  uint32_t element_size_;
  uint32_t taken_ = 0;
  uint8_t* storage_ = nullptr;
  int32_t* next_ = nullptr;
  int32_t head_ = 0;
  int32_t tail_ = 0;
};

}  // namespace base
