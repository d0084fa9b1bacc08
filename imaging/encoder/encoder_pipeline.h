#pragma once
// The controlled side's encoder: captured frames become tile slices for the
// peer. A frame step runs on a worker when the display signals a frame (or
// the poll timer fires): it picks the monitor, takes the frame, reconfigures
// on a new geometry, plans the frame and hands it to stage 1 (conversion,
// one part per slice), whose completion hands it to stage 2 (coding, one
// part per slice, each slice handed to the owner from its worker), whose
// completion finishes the frame and steps again. The busy flag keeps one
// frame in flight; while suspended the pipeline polls every 25 ms, and a
// resume through `set_suspended` wakes it at once. Without
// new frames it wakes when tiles left in VP8 are due to be sent sharp.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/dispatch/dispatch_component.h"
#include "base/logging/logger.h"
#include "base/sync/wait_handler.h"
#include "base/sync/waitable_timer.h"
#include "base/sync/wake_pipe.h"
#include "base/time/rate_counter.h"
#include "imaging/encoder/capture_source.h"
#include "imaging/encoder/encoder_stage.h"
#include "imaging/encoder/frame_coder.h"

namespace imaging {

class i_encoder_owner_t {
 public:
  virtual ~i_encoder_owner_t() = default;
  // Before the first slice of a new configuration, and after a reset.
  virtual void on_geometry(const picture_geometry_t& geometry, const std::string& display) = 0;
  // Concurrently from several workers, in no fixed order within a frame.
  virtual void on_slice(const encoder_slice_t& slice, std::uint32_t slices_in_frame,
                        const std::string& display) = 0;
  virtual void on_frame_done() = 0;
  virtual void on_reset() = 0;
  virtual void on_suspended(bool suspended) = 0;
  // Every captured frame before its changes are coded; pixels locked meanwhile.
  virtual void on_captured(const picture_geometry_t& geometry, const std::uint8_t* pixels) = 0;
};

class encoder_pipeline_t : public base::dispatch_component_t {
 public:
  using clock_t = std::function<std::uint64_t()>;
  static constexpr base::duration_t suspended_poll_default_us = 25000;

  // `workers` is the dispatcher's worker wake pipe, which the stages share
  // with the rest of the application. The clock gives milliseconds of one
  // monotonic clock (uptime by default).
  encoder_pipeline_t(base::event_dispatcher_t* dispatcher, base::wake_pipe_t* workers,
                     i_capture_display_t& display, i_encoder_owner_t& owner,
                     std::uint32_t slice_count, clock_t clock = {});
  ~encoder_pipeline_t() override;

  // The plain setters (suspension, quality, levels, flags); they take
  // effect at the next frame step.
  encoder_settings_store_t& settings() { return settings_; }
  // As the setting, and a resume steps at once.
  void set_suspended(bool suspended);
  // Tests lengthen the suspended poll to see what wakes the pipeline.
  void set_suspended_poll_us(base::duration_t period) { suspended_poll_us_ = period; }
  // Selections wake the pipeline at once.
  void select_display(const std::string& name);
  void select_display_area(const std::string& name, const display_area_t& area);
  void select_display_id(std::uint64_t id);
  encoder_statistics_t statistics();
  // New caches and configuration at the next wake-up (once a geometry is known).
  void request_reset();
  // Every tile resent at the next wake-up.
  void request_refresh();

  std::uint32_t slice_count() const { return slice_count_; }

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  struct frame_job_t {
    encoder_settings_t settings;
    std::string display;
  };

  void on_wake(std::int32_t* value);
  void frame_step();
  bool select(const encoder_settings_t& settings);
  std::shared_ptr<i_capture_handle_t> current();
  void set_current(std::shared_ptr<i_capture_handle_t> handle);
  void idle();
  bool refine_still_picture(i_capture_handle_t& handle);
  void convert_part(const frame_job_t& job, std::uint32_t part);
  void on_converted(const frame_job_t& job);
  void code_part(const frame_job_t& job, std::uint32_t part);
  void on_coded(const frame_job_t& job);
  void wake_workers();

  base::logger_t logger_;
  base::wake_pipe_t* workers_;
  i_capture_display_t& display_;
  i_encoder_owner_t& owner_;
  std::uint32_t slice_count_;
  clock_t clock_;
  std::atomic<base::duration_t> suspended_poll_us_{suspended_poll_default_us};
  encoder_settings_store_t settings_;
  frame_coder_t coder_;
  std::atomic<std::uint32_t> busy_{0};
  // A wake-up came while busy: step again once idle.
  std::atomic<bool> wake_pending_{false};
  std::mutex handle_lock_;
  std::shared_ptr<i_capture_handle_t> current_;
  const i_capture_handle_t* configured_ = nullptr;
  std::vector<double> rates_;
  encoder_stage_t<frame_job_t> stage1_;
  encoder_stage_t<frame_job_t> stage2_;
  base::waitable_timer_t poll_timer_;
  std::unique_ptr<base::wait_handler_t> stage1_handler_;
  std::unique_ptr<base::wait_handler_t> stage2_handler_;
  std::unique_ptr<base::wait_handler_t> frame_handler_;
  std::unique_ptr<base::wait_handler_t> timer_handler_;
  base::rate_counter_t frame_rate_;
  std::atomic<std::int32_t> frames_per_second_{0};
  std::mutex statistics_lock_;
  encoder_statistics_t statistics_;
  std::int32_t frames_in_flight_ = 0;
  bool reported_suspended_ = false;
  std::atomic<bool> reset_requested_{false};
  std::atomic<bool> refresh_requested_{false};
};

}  // namespace imaging
