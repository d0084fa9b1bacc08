#include "base/containers/ring_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/error/exception.h"

namespace base {

void ring_buffer_t::reallocate(std::uint32_t capacity) {
  const std::uint32_t keep = std::min(filled(), capacity - 1);
  std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[capacity]);
  if (keep > 0) read(fresh.get(), keep, true);
  data_ = std::move(fresh);
  read_ = 0;
  write_ = keep;
  capacity_ = capacity;
}

void ring_buffer_t::reserve(std::uint32_t n) { reallocate(std::max(n, min_capacity)); }

void ring_buffer_t::write(const std::uint8_t* bytes, std::uint32_t n) {
  if (n == 0) return;
  const std::uint64_t needed = std::uint64_t{filled()} + n + 1;
  if (capacity_ < needed) {
    std::uint64_t grown = std::max(capacity_, min_capacity);
    while (grown < needed) grown *= 2;
    if (grown > 0xFFFFFFFFull) throw invalid_argument_exception_t("size", n);
    reallocate(static_cast<std::uint32_t>(grown));
  }
  const std::uint32_t first = std::min(n, capacity_ - write_);
  std::memcpy(data_.get() + write_, bytes, first);
  std::memcpy(data_.get(), bytes + first, n - first);
  write_ = static_cast<std::uint32_t>((std::uint64_t{write_} + n) % capacity_);
}

void ring_buffer_t::check_readable(std::uint32_t n) const {
  if (filled() < n) throw invalid_argument_exception_t("size", n);
}

void ring_buffer_t::read(std::uint8_t* out, std::uint32_t n, bool peek) {
  check_readable(n);
  if (n == 0) return;
  const std::uint32_t first = std::min(n, capacity_ - read_);
  std::memcpy(out, data_.get() + read_, first);
  std::memcpy(out + first, data_.get(), n - first);
  if (!peek) read_ = static_cast<std::uint32_t>((std::uint64_t{read_} + n) % capacity_);
}

void ring_buffer_t::consume(std::uint32_t n) {
  check_readable(n);
  if (n == 0) return;
  read_ = static_cast<std::uint32_t>((std::uint64_t{read_} + n) % capacity_);
}

}  // namespace base
