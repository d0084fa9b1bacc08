#pragma once
// The byte buffers under the call streams: a growing write buffer over the
// caller's blob variable, and a bounds-checked read buffer over a view.

#include <cstdint>

#include "base/memory/blob.h"

namespace quiver {

// Writes into the caller's variable; growth replaces the caller's view, so
// the caller sees the grown storage. A fresh variable starts with 512 bytes.
class blob_buffer_t {
 public:
  static constexpr std::uint32_t initial_size = 512;
  static constexpr std::uint32_t growth_slack = 512;

  blob_buffer_t(base::auto_blob_t& target, std::uint32_t start);

  // n bytes at the position for the caller to fill; grows first when needed.
  std::uint8_t* writable(std::uint32_t n);
  void advance(std::uint32_t n);
  std::uint32_t get_position() const { return position_; }
  void set_position(std::uint32_t p) { position_ = p; }

 private:
  base::auto_blob_t& target_;
  std::uint32_t position_;
};

// Reads a copy of the view (sharing its storage). Every failing operation
// throws read_boundary_error and leaves the position where it was.
class read_buffer_t {
 public:
  explicit read_buffer_t(const base::auto_blob_t& view);

  const std::uint8_t* readable(std::uint32_t n) const;
  void advance(std::uint32_t n);
  std::uint32_t get_position() const { return position_; }
  void set_position(std::uint32_t p);
  std::uint32_t size() const { return size_; }
  std::uint32_t remaining() const { return size_ - position_; }

 private:
  base::auto_blob_t view_;
  std::uint32_t size_;
  std::uint32_t position_ = 0;
};

}  // namespace quiver
