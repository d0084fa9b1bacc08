#pragma once
// A growable byte ring. One byte always stays free, so equal read and write
// positions mean empty.

#include <cstdint>
#include <memory>

namespace base {

class ring_buffer_t {
 public:
  static constexpr std::uint32_t min_capacity = 4096;

  ring_buffer_t() = default;
  ring_buffer_t(const ring_buffer_t&) = delete;
  ring_buffer_t& operator=(const ring_buffer_t&) = delete;

  // A new array of n bytes (at least min_capacity) that keeps the readable
  // bytes, as many as fit.
  void reserve(std::uint32_t n);
  // Grows (doubling) when the bytes do not fit beside the free byte.
  void write(const std::uint8_t* bytes, std::uint32_t n);
  // Throws invalid_argument_exception_t ("size", n) when fewer than n
  // bytes are readable; a peek leaves them in the ring.
  void read(std::uint8_t* out, std::uint32_t n, bool peek = false);
  void consume(std::uint32_t n);

  std::uint32_t filled() const {
    return write_ >= read_ ? write_ - read_ : write_ + capacity_ - read_;
  }
  std::uint32_t capacity() const { return capacity_; }

 private:
  void check_readable(std::uint32_t n) const;
  // Moves the readable bytes to the front of a new array of `capacity`.
  void reallocate(std::uint32_t capacity);

  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t read_ = 0;
  std::uint32_t write_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace base
