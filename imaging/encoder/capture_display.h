#pragma once
// The encoder's capture display over the platform's screen capture: the
// first request for a monitor, an area of one or a window starts its
// capture stream and change detector; every frame of the stream goes
// through the detector (hashing only the dirty rectangles the capture
// reports) and signals the frame waitable. The handles are readers of the
// detectors.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/logging/logger.h"
#include "base/sync/event.h"
#include "imaging/change/frame_change_detector.h"
#include "imaging/change/moved_region.h"
#include "imaging/encoder/capture_source.h"
#include "imaging/encoder/reader_capture_handle.h"
#include "platform/capture/screen_capture.h"

namespace imaging {

class capture_display_t : public i_capture_display_t {
 public:
  // `options` give the rates and cursor capture; the monitor name is the request's.
  explicit capture_display_t(platform::i_screen_capture_factory_t& factory,
                             platform::capture_options_t options = {});
  // Stops every stream before the detectors go.
  ~capture_display_t() override;

  base::waitable_t* frame_waitable() override { return &frames_; }
  std::shared_ptr<i_capture_handle_t> capture_monitor(const std::string& name) override;
  // The part of the monitor in its own coordinates, with its own stream and
  // detector; null for an empty area. The handle keeps the requested area.
  std::shared_ptr<i_capture_handle_t> capture_monitor_area(const std::string& name,
                                                           const display_area_t& area) override;
  // Ids are window ids (X ids fit 32 bits; larger ones name nothing).
  std::shared_ptr<i_capture_handle_t> capture_by_id(std::uint64_t id) override;
  // The next frame of every monitor counts as changed everywhere.
  void on_refresh_request() override;
  // While the screens sleep no stream runs (the handles stay); on waking
  // every stream starts again and its first frame counts as changed.
  void set_screens_asleep(bool asleep);

 private:
  struct monitor_capture_t : platform::i_capture_sink_t {
    monitor_capture_t(capture_display_t& display, const std::string& key,
                      const std::string& handle_name, const display_area_t& area, std::uint64_t id);
    // The encoder may still hold the handle.
    ~monitor_capture_t() override;
    void on_frame(const platform::captured_frame_t& frame) override;
    void on_capture_error(const std::string& what) override;
    void roll_if_due();

    capture_display_t& display;
    std::string name;
    moved_region_detector_t moves;
    frame_change_detector_t detector;
    std::shared_ptr<reader_capture_handle_t> handle;
    platform::capture_options_t options;  // what the stream starts with again
    std::unique_ptr<platform::i_screen_capture_t> stream;
    std::atomic<bool> forget{false};
    std::mutex roll_lock;
    std::chrono::steady_clock::time_point rolled = std::chrono::steady_clock::now();
  };

  // The stream and handle of `key`, started with `options` on first use.
  std::shared_ptr<i_capture_handle_t> capture(const std::string& key,
                                              const platform::capture_options_t& options,
                                              const display_area_t& area, std::uint64_t id);

  base::logger_t logger_;
  platform::i_screen_capture_factory_t& factory_;
  platform::capture_options_t options_;
  base::event_t frames_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<monitor_capture_t>> monitors_;
  bool asleep_ = false;
};

}  // namespace imaging
