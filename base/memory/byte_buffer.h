#pragma once
// A staging buffer for byte streams: one contiguous array whose readable
// region [begin, end) is consumed at the front and appended at the back.
// Consumed space is reclaimed by compaction, and only when an append would
// not fit otherwise; the array grows by doubling and never shrinks.

#include <cstdint>

namespace base {

class byte_buffer_t {
 public:
  static constexpr uint32_t default_capacity = 4096;

  byte_buffer_t();
  explicit byte_buffer_t(uint32_t capacity);
  ~byte_buffer_t();

  // Copies hold the same readable bytes in an array of the same capacity.
  byte_buffer_t(const byte_buffer_t& other);
  byte_buffer_t& operator=(const byte_buffer_t& other);
  // A moved-from buffer is empty with capacity 0 (it grows again on demand).
  byte_buffer_t(byte_buffer_t&& other) noexcept;
  byte_buffer_t& operator=(byte_buffer_t&& other) noexcept;
  void swap(byte_buffer_t& other) noexcept;

  // Room for n more bytes after the readable region; gives the write
  // pointer, or null when the buffer cannot hold that much (beyond 32 bits).
  uint8_t* prepare(uint32_t n);
  // Takes n bytes written at the pointer from `prepare` into the readable
  // region (never more than the array holds).
  void commit(uint32_t n);
  // Appends n uninitialised bytes; null when they cannot be held.
  uint8_t* grow(uint32_t n);
  // Copies n bytes to the end; throws base::out_of_memory_exception_t when
  // the buffer cannot hold them.
  void append(const void* bytes, uint32_t n);
  // Appends every readable byte of this buffer to `other` (this one is left
  // as it is); gives the count.
  uint32_t append_to(byte_buffer_t& other) const;

  uint32_t size() const { return end_ - begin_; }
  uint32_t length() const { return end_ - begin_; }
  bool empty() const { return end_ == begin_; }
  uint32_t capacity() const { return capacity_; }

  // The first readable byte when at least n bytes are readable, else null.
  uint8_t* peek(uint32_t n);
  const uint8_t* peek(uint32_t n) const;
  // Copies up to n bytes from the front without consuming them.
  uint32_t peek_copy(void* destination, uint32_t n) const;
  // Drops n bytes from the front (at most what is readable).
  void consume(uint32_t n);
  // Sets the readable size to n and gives the previous one. Growing makes
  // room first (the new bytes are uninitialised); throws
  // base::out_of_memory_exception_t when that is impossible.
  uint32_t resize(uint32_t n);
  // Empties the buffer and keeps the array.
  void clear() { begin_ = end_ = 0; }

  // The capacity that holds `needed` bytes by doubling `capacity` (from 1
  // when it is 0), capped at the 32-bit range; 0 when `needed` exceeds it.
  static uint32_t grown_capacity(uint32_t capacity, uint64_t needed);

 private:
  // The growth rule: afterwards n bytes fit after end. False when the buffer
  // cannot hold readable + n bytes.
  bool make_room(uint32_t n);

  uint32_t end_ = 0;
  uint32_t begin_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
};

}  // namespace base
