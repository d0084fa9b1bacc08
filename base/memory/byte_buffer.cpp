/*
 * Keeps a byte queue in one heap array, with begin_ <= end_ <= capacity_ holding between calls.
 * Space for new bytes comes from make_room, which may slide the readable bytes to the front or
 * replace the array, and only then is anything written at end_. A pointer from prepare, grow or
 * peek therefore holds only until a later call has to make room.
 */
#include "base/memory/byte_buffer.h"

#include <cstring>
#include <utility>

#include "base/error/exception.h"

namespace base {

byte_buffer_t::byte_buffer_t() : byte_buffer_t(default_capacity) {}

byte_buffer_t::byte_buffer_t(uint32_t capacity)
    : data_(capacity ? new uint8_t[capacity] : nullptr), capacity_(capacity) {}

byte_buffer_t::~byte_buffer_t() { delete[] data_; }

byte_buffer_t::byte_buffer_t(const byte_buffer_t& other) : byte_buffer_t(other.capacity_) {
  const uint32_t n = other.size();
  if (n) std::memcpy(data_, other.data_ + other.begin_, n);
  end_ = n;
}

byte_buffer_t& byte_buffer_t::operator=(const byte_buffer_t& other) {
  if (this != &other) {
    byte_buffer_t copy(other);
    swap(copy);
  }
  return *this;
}

// Starts from the member defaults (no array, capacity 0), and the swap hands that state to other.
byte_buffer_t::byte_buffer_t(byte_buffer_t&& other) noexcept { swap(other); }

byte_buffer_t& byte_buffer_t::operator=(byte_buffer_t&& other) noexcept {
  if (this != &other) {
    // taken ends up with the old array of this buffer and frees it at the closing brace.
    byte_buffer_t taken(std::move(other));
    swap(taken);
  }
  return *this;
}

void byte_buffer_t::swap(byte_buffer_t& other) noexcept {
  std::swap(end_, other.end_);
  std::swap(begin_, other.begin_);
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
}

uint32_t byte_buffer_t::grown_capacity(uint32_t capacity, uint64_t needed) {
  constexpr uint64_t limit = UINT32_MAX;
  if (needed > limit) return 0;
  // 64-bit arithmetic, so doubling past 2^31 cannot wrap; a capacity of 0
  // starts from 1 instead of doubling forever.
  uint64_t grown = capacity ? capacity : 1;
  while (grown < needed) grown *= 2;
  return static_cast<uint32_t>(grown < limit ? grown : limit);
}

// Tries the cheapest way first: nothing moves if n bytes fit after end_, then compaction, then a
// larger array. With capacity 16, begin_ 8, end_ 14 and n 4, the 6 + 4 bytes fit the array but 14
// + 4 does not, so the 6 bytes move to the front and end_ becomes 6.
bool byte_buffer_t::make_room(uint32_t n) {
  const uint32_t readable = size();
  const uint64_t needed = uint64_t{readable} + n;
  if (needed > capacity_) {
    const uint32_t grown = grown_capacity(capacity_, needed);
    if (grown == 0) return false;
    // The old array is deleted only after new has succeeded and the bytes are copied, so a
    // throwing new leaves the buffer as it was.
    auto* fresh = new uint8_t[grown];
    if (readable) std::memcpy(fresh, data_ + begin_, readable);
    delete[] data_;
    data_ = fresh;
    capacity_ = grown;
    begin_ = 0;
    end_ = readable;
  } else if (uint64_t{end_} + n > capacity_) {
    // Source and target may overlap, which memcpy does not allow.
    if (readable) std::memmove(data_, data_ + begin_, readable);
    begin_ = 0;
    end_ = readable;
  }
  return true;
}

uint8_t* byte_buffer_t::prepare(uint32_t n) {
  if (!make_room(n)) return nullptr;
  return data_ + end_;
}

void byte_buffer_t::commit(uint32_t n) {
  const uint32_t room = capacity_ - end_;
  end_ += n < room ? n : room;
}

uint8_t* byte_buffer_t::grow(uint32_t n) {
  if (!make_room(n)) return nullptr;
  uint8_t* at = data_ + end_;
  end_ += n;
  return at;
}

void byte_buffer_t::append(const void* bytes, uint32_t n) {
  if (!make_room(n)) throw out_of_memory_exception_t();
  if (n) std::memcpy(data_ + end_, bytes, n);
  end_ += n;
}

uint32_t byte_buffer_t::append_to(byte_buffer_t& other) const {
  const uint32_t n = size();
  // append would read through a pointer taken before make_room, which may have freed that array;
  // here data_ is read afterwards.
  if (&other == this) {
    // Making room may move the readable bytes; they stay readable, and the
    // room after them does not overlap them.
    if (!other.make_room(n)) throw out_of_memory_exception_t();
    if (n) std::memcpy(other.data_ + other.end_, data_ + begin_, n);
    other.end_ += n;
    return n;
  }
  other.append(data_ + begin_, n);
  return n;
}

uint8_t* byte_buffer_t::peek(uint32_t n) { return size() >= n ? data_ + begin_ : nullptr; }

const uint8_t* byte_buffer_t::peek(uint32_t n) const {
  return size() >= n ? data_ + begin_ : nullptr;
}

uint32_t byte_buffer_t::peek_copy(void* destination, uint32_t n) const {
  const uint32_t count = n < size() ? n : size();
  if (count) std::memcpy(destination, data_ + begin_, count);
  return count;
}

void byte_buffer_t::consume(uint32_t n) { begin_ += n < size() ? n : size(); }

uint32_t byte_buffer_t::resize(uint32_t n) {
  const uint32_t previous = size();
  if (n > previous && !make_room(n - previous)) throw out_of_memory_exception_t();
  // begin_ has to be read after make_room, which may have set it to 0.
  end_ = begin_ + n;
  return previous;
}

}  // namespace base
