#pragma once
// The encoder's capture handle over a reader of one monitor's change
// detector: each taken frame brings the 16-pixel tiles that changed, the
// tiles that moved with the detector's motion (content at p before is at
// p + motion now) and the 64-pixel blocks' change rates. The frame's
// picture is locked once however many workers ask for it at a time.
// `before_rates` runs before the rates are read: the capture rolls its
// rates there, so that a still screen's rates fall without frames. The
// capture clears it before it goes; the handle may outlive it.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/change/frame_change_detector.h"
#include "imaging/encoder/capture_source.h"

namespace imaging {

class reader_capture_handle_t : public i_capture_handle_t {
 public:
  reader_capture_handle_t(std::shared_ptr<frame_reader_t> reader, std::string name,
                          display_area_t area = {}, std::uint64_t id = 0,
                          std::function<void()> before_rates = {});

  std::string name() const override { return name_; }
  display_area_t area() const override { return area_; }
  std::uint64_t id() const override { return id_; }
  bool take_frame() override;
  image_t lock_frame() override;
  void unlock_frame() override;
  block_grid_t changed_blocks() override;
  block_grid_t moved_blocks() override;
  move_offset_t move_offset() override;
  bool fill_tile_rates(std::vector<double>& rates, std::uint32_t columns,
                       std::uint32_t rows) override;
  // Waits for a call of the old one to end.
  void set_before_rates(std::function<void()> before_rates);

 private:
  std::shared_ptr<frame_reader_t> reader_;
  std::string name_;
  display_area_t area_;
  std::uint64_t id_;
  std::mutex hook_mutex_;
  std::function<void()> before_rates_;
  std::mutex mutex_;
  image_t image_;
  std::uint32_t locks_ = 0;
  std::vector<std::uint8_t> changed_;
  std::vector<std::uint8_t> moved_;
  std::uint32_t columns_ = 0;
  std::uint32_t rows_ = 0;
  move_offset_t offset_;
};

}  // namespace imaging
