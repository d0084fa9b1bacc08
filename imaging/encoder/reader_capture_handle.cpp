/*
 * Passes frames from a change reader to the encoder, one at a time. Taking a frame copies the
 * reader's tile maps and motion into members, which the block and offset getters then hand out.
 * Locks are counted over one shared picture, and no new frame is taken while a lock is held, so
 * picture and maps belong together.
 */
#include "imaging/encoder/reader_capture_handle.h"

namespace imaging {

reader_capture_handle_t::reader_capture_handle_t(std::shared_ptr<frame_reader_t> reader,
                                                 std::string name, display_area_t area,
                                                 std::uint64_t id,
                                                 std::function<void()> before_rates)
    : reader_(std::move(reader)),
      name_(std::move(name)),
      area_(area),
      id_(id),
      before_rates_(std::move(before_rates)) {}

bool reader_capture_handle_t::take_frame() {
  std::lock_guard lock(mutex_);
  // The lock count is tested first, so a refused call does not advance the reader.
  if (locks_ != 0 || !reader_->update()) return false;
  const tile_map_t& changed = reader_->changed_tiles();
  columns_ = changed.columns();
  rows_ = changed.rows();
  changed_.assign(changed.flags(), changed.flags() + changed.tile_count());
  const base::point_t motion = reader_->motion();
  offset_ = {motion.x, motion.y};
  const tile_map_t& moved = reader_->moved_tiles();
  if (offset_ != move_offset_t{} && moved.same_grid(changed)) {
    moved_.assign(moved.flags(), moved.flags() + moved.tile_count());
  } else {
    // The moved map keeps the size of the changed one, because columns_ and rows_ describe both.
    moved_.assign(changed_.size(), 0);
  }
  return true;
}

image_t reader_capture_handle_t::lock_frame() {
  std::lock_guard lock(mutex_);
  if (locks_ == 0) image_ = reader_->image();
  // An empty picture adds no lock, so the caller owes no unlock for it.
  if (!image_.has_pixels()) return image_t();
  ++locks_;
  return image_;
}

void reader_capture_handle_t::unlock_frame() {
  std::lock_guard lock(mutex_);
  // After three locks only the third unlock releases the picture; an unlock without a lock does
  // nothing.
  if (locks_ == 0 || --locks_ != 0) return;
  reader_->release_image();
  image_ = image_t();
}

block_grid_t reader_capture_handle_t::changed_blocks() { return {changed_, columns_, rows_}; }

block_grid_t reader_capture_handle_t::moved_blocks() { return {moved_, columns_, rows_}; }

move_offset_t reader_capture_handle_t::move_offset() { return offset_; }

bool reader_capture_handle_t::fill_tile_rates(std::vector<double>& rates, std::uint32_t columns,
                                              std::uint32_t rows) {
  {
    // The hook must not call set_before_rates: it would wait for this same mutex.
    std::lock_guard lock(hook_mutex_);
    if (before_rates_) before_rates_();
  }
  tile_activity_t activity;
  if (!reader_->copy_activity(activity)) return false;
  rates.assign(std::size_t{columns} * rows, 0);
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < columns; ++x)
      rates[std::size_t{y} * columns + x] = activity.value(x, y);
  }
  return true;
}

void reader_capture_handle_t::set_before_rates(std::function<void()> before_rates) {
  std::lock_guard lock(hook_mutex_);
  before_rates_ = std::move(before_rates);
}

}  // namespace imaging
