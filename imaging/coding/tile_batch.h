#pragma once
// A fixed-capacity batch of coding-tile records with three output buffers
// and the quality they are coded at (the encoder's tile slice). The record
// type belongs to the coder; it offers `column`, `row`, `mask` and
// `assign_quality(quality)`, which gives it fresh codec state.

#include <array>
#include <cstdint>
#include <memory>

#include "base/memory/byte_buffer.h"
#include "imaging/coding/image_quality.h"
#include "imaging/tiles/tile_change_map.h"

namespace imaging {

template <class record_t>
class tile_batch_t {
 public:
  static constexpr std::uint32_t buffer_bytes = 4096;

  explicit tile_batch_t(std::uint32_t capacity)
      : capacity_(capacity), records_(std::make_unique<record_t[]>(capacity)) {
    for (base::byte_buffer_t& buffer : out_) buffer = base::byte_buffer_t(buffer_bytes);
  }
  // Records go from the last to the first.
  ~tile_batch_t() {
    for (std::uint32_t i = capacity_; i > 0; --i) records_[i - 1] = record_t();
  }
  tile_batch_t(const tile_batch_t&) = delete;
  tile_batch_t& operator=(const tile_batch_t&) = delete;

  // False, changing nothing, when the batch is full.
  bool push(std::uint16_t column, std::uint16_t row, std::int32_t mask) {
    if (count_ >= capacity_) return false;
    record_t& record = records_[count_++];
    record.column = column;
    record.row = row;
    record.mask = mask;
    return true;
  }
  void reset() {
    count_ = 0;
    for (base::byte_buffer_t& buffer : out_) buffer.clear();
  }
  void apply_quality() {
    for (std::uint32_t i = 0; i < capacity_; ++i) records_[i].assign_quality(quality_);
    quality_applied_ = true;
  }
  // Records get new codec state only when applied before and the subsampling changes.
  void set_quality(const image_quality_t& quality) {
    const bool rebuild = quality_applied_ && quality.subsampling() != quality_.subsampling();
    quality_ = quality;
    if (rebuild) apply_quality();
  }
  image_quality_t quality() const { return quality_; }
  bool quality_applied() const { return quality_applied_; }

  std::uint32_t count() const { return count_; }
  std::uint32_t capacity() const { return capacity_; }
  record_t& record(std::uint32_t i) { return records_[i]; }
  const record_t& record(std::uint32_t i) const { return records_[i]; }
  base::byte_buffer_t& out(std::size_t i) { return out_[i]; }
  const base::byte_buffer_t& out(std::size_t i) const { return out_[i]; }

  // Where the batch stands among the frame's slices; its streams go with it.
  std::uint8_t index = 0;
  // The frame's move offsets (the wire carries up to two).
  std::array<move_offset_t, 2> moves{};
  std::uint32_t move_count = 0;

 private:
  std::uint32_t count_ = 0;
  std::uint32_t capacity_;
  std::unique_ptr<record_t[]> records_;
  std::array<base::byte_buffer_t, 3> out_;
  image_quality_t quality_;
  bool quality_applied_ = false;
};

// The encoder's name for the same batch.
template <class record_t>
using tile_slice_t = tile_batch_t<record_t>;

}  // namespace imaging
