#include "rpc/streams/buffers.h"

#include <cstring>

#include "rpc/core/except.h"

namespace quiver {

blob_buffer_t::blob_buffer_t(base::auto_blob_t& target, std::uint32_t start)
    : target_(target), position_(start) {
  if (!target_.is_valid()) target_ = base::auto_blob_t(initial_size);
  if (start >= target_.size()) throw except_t(rc::write_boundary_error);
}

std::uint8_t* blob_buffer_t::writable(std::uint32_t n) {
  const std::uint64_t need = std::uint64_t{position_} + n;
  if (need > target_.size()) {
    const std::uint64_t grown = std::uint64_t{target_.size()} + n + growth_slack;
    if (grown > UINT32_MAX) throw except_t(rc::write_boundary_error);
    base::auto_blob_t bigger(static_cast<std::uint32_t>(grown));
    if (position_ > 0) std::memcpy(bigger.data(), target_.data(), position_);
    target_ = bigger;
  }
  return target_.data() + position_;
}

void blob_buffer_t::advance(std::uint32_t n) {
  if (std::uint64_t{position_} + n > target_.size()) throw except_t(rc::write_boundary_error);
  position_ += n;
}

read_buffer_t::read_buffer_t(const base::auto_blob_t& view) : view_(view), size_(view.size()) {}

const std::uint8_t* read_buffer_t::readable(std::uint32_t n) const {
  if (n > remaining()) throw except_t(rc::read_boundary_error);
  return view_.data() + position_;
}

void read_buffer_t::advance(std::uint32_t n) {
  if (n > remaining()) throw except_t(rc::read_boundary_error);
  position_ += n;
}

void read_buffer_t::set_position(std::uint32_t p) {
  if (p > size_) throw except_t(rc::read_boundary_error);
  position_ = p;
}

}  // namespace quiver
