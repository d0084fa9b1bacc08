#pragma once
// What the encoder pipeline needs of the capture: a display that hands out
// capture handles of its monitors and signals new frames, and the handle of
// one monitor's frames with what changed since the frame before.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/sync/waitable.h"
#include "imaging/encoder/encoder_settings.h"
#include "imaging/image/image.h"
#include "imaging/tiles/tile_change_map.h"

namespace imaging {

// One byte per 16 x 16 block, `columns` per row.
struct block_grid_t {
  std::span<const std::uint8_t> bytes;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
};

class i_capture_handle_t {
 public:
  virtual ~i_capture_handle_t() = default;
  virtual std::string name() const = 0;
  virtual display_area_t area() const = 0;
  virtual std::uint64_t id() const = 0;
  // Makes the next captured frame current; false when none is waiting.
  virtual bool take_frame() = 0;
  // The current frame, locked until `unlock_frame` (once per picture with
  // pixels); no pixels when there is none. Several workers lock at once.
  virtual image_t lock_frame() = 0;
  virtual void unlock_frame() = 0;
  // Of the current frame against the one before; valid until the next take.
  virtual block_grid_t changed_blocks() = 0;
  // The changed blocks whose content came from `move_offset` away.
  virtual block_grid_t moved_blocks() = 0;
  virtual move_offset_t move_offset() = 0;
  // Changes per second of each 64 x 64 tile, `columns` x `rows`; false
  // when the capture keeps none.
  virtual bool fill_tile_rates(std::vector<double>& rates, std::uint32_t columns,
                               std::uint32_t rows) = 0;
};

class i_capture_display_t {
 public:
  virtual ~i_capture_display_t() = default;
  // Signalled when any monitor has a new frame.
  virtual base::waitable_t* frame_waitable() = 0;
  // Null when there is no such monitor; "" is the main one.
  virtual std::shared_ptr<i_capture_handle_t> capture_monitor(const std::string& name) = 0;
  virtual std::shared_ptr<i_capture_handle_t> capture_monitor_area(const std::string& name,
                                                                   const display_area_t& area) = 0;
  virtual std::shared_ptr<i_capture_handle_t> capture_by_id(std::uint64_t id) = 0;
  // The peer asked for the picture again.
  virtual void on_refresh_request() = 0;
};

}  // namespace imaging
