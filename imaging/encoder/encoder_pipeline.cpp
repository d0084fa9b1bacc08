#include "imaging/encoder/encoder_pipeline.h"

#include "base/time/time_values.h"

namespace imaging {

namespace {

picture_geometry_t geometry_of(const image_t& image) {
  return {image.width(), image.height(), image.format(), image.stride()};
}

}  // namespace

encoder_pipeline_t::encoder_pipeline_t(base::event_dispatcher_t* dispatcher,
                                       base::wake_pipe_t* workers, i_capture_display_t& display,
                                       i_encoder_owner_t& owner, std::uint32_t slice_count,
                                       clock_t clock)
    : base::dispatch_component_t(dispatcher),
      logger_("encoder"),
      workers_(workers),
      display_(display),
      owner_(owner),
      slice_count_(encoder_slice_count(slice_count)),
      clock_(clock ? std::move(clock) : clock_t([] { return base::uptime_ms(); })),
      coder_(slice_count_),
      stage1_([this](const frame_job_t& job, std::uint32_t part) { convert_part(job, part); },
              [this](const frame_job_t& job) { on_converted(job); }, [this] { wake_workers(); }),
      stage2_([this](const frame_job_t& job, std::uint32_t part) { code_part(job, part); },
              [this](const frame_job_t& job) { on_coded(job); }, [this] { wake_workers(); }) {
  using callable_t = base::wait_handler_t::callable_t;
  stage1_handler_ = std::make_unique<base::wait_handler_t>(
      dispatcher, workers_, callable_t([this](std::int32_t*) { stage1_.run(); }));
  stage2_handler_ = std::make_unique<base::wait_handler_t>(
      dispatcher, workers_, callable_t([this](std::int32_t*) { stage2_.run(); }));
  frame_handler_ = std::make_unique<base::wait_handler_t>(
      dispatcher, display_.frame_waitable(), callable_t([this](std::int32_t* v) { on_wake(v); }));
  timer_handler_ = std::make_unique<base::wait_handler_t>(
      dispatcher, &poll_timer_, callable_t([this](std::int32_t* v) { on_wake(v); }));
  logger_.info("Encoding in %u slices.", slice_count_);
}

encoder_pipeline_t::~encoder_pipeline_t() = default;

void encoder_pipeline_t::on_start() {
  set_current(display_.capture_monitor(""));
  configured_ = current().get();
  stage1_handler_->start();
  stage2_handler_->start();
  frame_handler_->start();
  timer_handler_->start();
  poll_timer_.start(0);
}

void encoder_pipeline_t::on_stop() {
  timer_handler_->stop();
  frame_handler_->stop();
  stage2_handler_->stop();
  stage1_handler_->stop();
  set_current(nullptr);
}

// Parts of one job may run on every woken worker at once.
void encoder_pipeline_t::wake_workers() {
  for (std::uint32_t i = 0; i < slice_count_; ++i) workers_->signal();
}

std::shared_ptr<i_capture_handle_t> encoder_pipeline_t::current() {
  std::lock_guard lock(handle_lock_);
  return current_;
}

void encoder_pipeline_t::set_current(std::shared_ptr<i_capture_handle_t> handle) {
  std::shared_ptr<i_capture_handle_t> old;
  std::lock_guard lock(handle_lock_);
  old.swap(current_);
  current_ = std::move(handle);
}

void encoder_pipeline_t::set_suspended(bool suspended) {
  settings_.set_suspended(suspended);
  // A resume codes the newest frame now: the poll would leave the peer,
  // which waits for it, idle for up to its period.
  if (!suspended) poll_timer_.start(0);
}

void encoder_pipeline_t::select_display(const std::string& name) {
  settings_.select_display(name);
  poll_timer_.start(0);
}

void encoder_pipeline_t::select_display_area(const std::string& name, const display_area_t& area) {
  settings_.select_display_area(name, area);
  poll_timer_.start(0);
}

void encoder_pipeline_t::select_display_id(std::uint64_t id) {
  settings_.select_display_id(id);
  poll_timer_.start(0);
}

encoder_statistics_t encoder_pipeline_t::statistics() {
  std::lock_guard lock(statistics_lock_);
  encoder_statistics_t out = statistics_;
  out.frames_per_second = frames_per_second_;
  return out;
}

void encoder_pipeline_t::request_reset() {
  reset_requested_ = true;
  display_.on_refresh_request();
  poll_timer_.start(0);
}

void encoder_pipeline_t::request_refresh() {
  refresh_requested_ = true;
  display_.on_refresh_request();
  poll_timer_.start(0);
}

// A wake-up that met the busy flag is not lost: whoever clears the flag
// sees it (the flag and the mark are seq_cst, so one side sees the other).
void encoder_pipeline_t::idle() {
  busy_ = 0;
  if (wake_pending_.exchange(false)) poll_timer_.start(0);
}

void encoder_pipeline_t::on_wake(std::int32_t*) {
  std::shared_ptr<i_capture_handle_t> handle = current();
  if (!handle) return;
  for (;;) {
    std::uint32_t expected = 0;
    if (busy_.compare_exchange_strong(expected, 1)) break;
    wake_pending_ = true;
    if (busy_ != 0) return;
  }
  wake_pending_ = false;
  // Before the first frame there is no geometry to renew: the request waits.
  if (reset_requested_ && coder_.epoch().geometry()) {
    reset_requested_ = false;
    refresh_requested_ = false;
    coder_.epoch().renew_caches();
    const picture_geometry_t geometry = *coder_.epoch().geometry();
    coder_.epoch().reconfigure(geometry, true, true, settings_.snapshot().quality, false);
    owner_.on_reset();
    settings_.resend_all();
    owner_.on_geometry(geometry, handle->name());
  } else if (refresh_requested_) {
    refresh_requested_ = false;
    settings_.resend_all();
  }
  frame_step();
}

// A selection that changes nothing keeps the handle; false when none is left.
bool encoder_pipeline_t::select(const encoder_settings_t& settings) {
  std::shared_ptr<i_capture_handle_t> handle = current();
  bool again = false;
  switch (settings.selection) {
    case display_selection_t::by_name:
      again = handle->name() != settings.display_name;
      break;
    case display_selection_t::by_name_and_area:
      again = handle->name() != settings.display_name || !(handle->area() == settings.area);
      break;
    case display_selection_t::by_id:
      again = handle->id() != settings.display_id;
      break;
  }
  if (!again) return true;
  std::shared_ptr<i_capture_handle_t> chosen;
  switch (settings.selection) {
    case display_selection_t::by_name:
      chosen = display_.capture_monitor(settings.display_name);
      break;
    case display_selection_t::by_name_and_area:
      chosen = display_.capture_monitor_area(settings.display_name, settings.area);
      break;
    case display_selection_t::by_id:
      chosen = display_.capture_by_id(settings.display_id);
      break;
  }
  logger_.info("Display \"%s\" now \"%s\".", handle->name().c_str(),
               chosen ? chosen->name().c_str() : "(none)");
  if (!chosen) {
    set_current(nullptr);
    return false;
  }
  if (chosen != handle) set_current(std::move(chosen));
  return true;
}

void encoder_pipeline_t::frame_step() {
  for (;;) {
    const encoder_settings_t peek = settings_.snapshot();
    if (peek.suspended != reported_suspended_) {
      reported_suspended_ = peek.suspended;
      owner_.on_suspended(peek.suspended);
    }
    if (peek.suspended) {
      poll_timer_.start(suspended_poll_us_);
      // A resume since the snapshot had its wake-up replaced by the poll.
      if (!settings_.snapshot().suspended) poll_timer_.start(0);
      return idle();
    }
    if (!current() || !select(peek)) return idle();
    std::shared_ptr<i_capture_handle_t> handle = current();
    const bool fresh = handle->take_frame();
    // A new quality or a resend on a still screen is coded from the frame
    // the peer has: waiting for a change would keep the old picture, and
    // the refinement waits for it, for as long as the screen stays still.
    const bool held = !fresh && handle.get() == configured_ && coder_.epoch().geometry() &&
                      (peek.change_type != change_incremental || peek.subsampling_changed);
    if (!fresh && !held) {
      if (refine_still_picture(*handle)) return;
      return idle();
    }
    if (frames_in_flight_ != 0) logger_.explode("A frame step while a frame is in flight.");
    frames_in_flight_ = 1;
    encoder_settings_t settings = settings_.take_frame_snapshot();
    const image_t image = handle->lock_frame();
    if (!image.has_pixels()) {
      frames_in_flight_ = 0;
      return idle();
    }
    const picture_geometry_t geometry = geometry_of(image);
    if (fresh) owner_.on_captured(geometry, image.bits());
    handle->unlock_frame();
    const encoder_settings_t reconfiguration = settings_.take_reconfigure_snapshot();
    if (coder_.epoch().reconfigure(geometry, false, handle.get() == configured_,
                                   reconfiguration.quality, reconfiguration.subsampling_changed)) {
      configured_ = handle.get();
      owner_.on_geometry(geometry, handle->name());
      settings.change_type = std::max(settings.change_type, change_everything);
      settings.quality = reconfiguration.quality;
    }
    frame_input_t input;
    input.image = image;
    if (fresh) {
      const block_grid_t changed = handle->changed_blocks();
      const block_grid_t moved = handle->moved_blocks();
      input.changed = changed.bytes;
      input.columns = changed.columns;
      input.rows = changed.rows;
      if (moved.columns == changed.columns && moved.rows == changed.rows) input.moved = moved.bytes;
      input.offset = handle->move_offset();
    }
    tile_change_map_t& map = coder_.epoch().change_map();
    rates_.clear();
    if (handle->fill_tile_rates(rates_, map.tile_columns(), map.tile_rows())) {
      input.tile_rates = rates_;
    }
    input.now_ms = clock_();
    const std::uint32_t n = coder_.plan(input, settings);
    if (n == 0) {
      coder_.converted();
      frames_in_flight_ = 0;
      continue;  // nothing to send: the next frame, if one waits
    }
    stage1_.enqueue({settings, handle->name()}, n);
    return;
  }
}

// Without a new frame the tiles the peer last saw in VP8 are sent sharp
// from the frame it has, once they are due; until then the poll timer waits
// for the earliest. True when a frame of them is in flight.
bool encoder_pipeline_t::refine_still_picture(i_capture_handle_t& handle) {
  const std::uint64_t due = coder_.refinement_due_ms();
  if (due == 0 || &handle != configured_) return false;
  const encoder_settings_t peek = settings_.snapshot();
  // A new quality or a resend waits for the frame step that reconfigures.
  if (peek.change_type != change_incremental || peek.subsampling_changed || peek.all_lossy ||
      !peek.lossy_detection) {
    return false;
  }
  const std::uint64_t now = clock_();
  if (now < due) {
    const std::uint64_t wait_us = (due - now) * 1000;
    const std::uint64_t armed = poll_timer_.remaining();
    if (armed == 0 || armed > wait_us) poll_timer_.start(static_cast<base::duration_t>(wait_us));
    return false;
  }
  const image_t image = handle.lock_frame();
  if (!image.has_pixels()) return false;
  handle.unlock_frame();
  if (!coder_.epoch().geometry() || *coder_.epoch().geometry() != geometry_of(image)) return false;
  frames_in_flight_ = 1;
  const encoder_settings_t settings = settings_.take_frame_snapshot();
  frame_input_t input;
  input.image = image;
  tile_change_map_t& map = coder_.epoch().change_map();
  rates_.clear();
  if (handle.fill_tile_rates(rates_, map.tile_columns(), map.tile_rows())) {
    input.tile_rates = rates_;
  }
  input.now_ms = now;
  const std::uint32_t n = coder_.plan(input, settings);
  if (n == 0) {
    coder_.converted();
    frames_in_flight_ = 0;
    return false;
  }
  stage1_.enqueue({settings, handle.name()}, n);
  return true;
}

void encoder_pipeline_t::convert_part(const frame_job_t&, std::uint32_t part) {
  std::shared_ptr<i_capture_handle_t> handle = current();
  if (!handle) return;
  const image_t image = handle->lock_frame();
  if (image.has_pixels()) {
    coder_.convert(part, image);
    handle->unlock_frame();
  }
}

void encoder_pipeline_t::on_converted(const frame_job_t& job) {
  coder_.converted();
  stage2_.enqueue(job, coder_.slices_in_frame());
}

void encoder_pipeline_t::code_part(const frame_job_t& job, std::uint32_t part) {
  coder_.code(part);
  owner_.on_slice(coder_.slice(part), coder_.slices_in_frame(), job.display);
}

void encoder_pipeline_t::on_coded(const frame_job_t&) {
  coder_.finish();
  {
    std::lock_guard lock(statistics_lock_);
    statistics_ = coder_.statistics();
  }
  frames_per_second_ = static_cast<std::int32_t>(frame_rate_.tick());
  owner_.on_frame_done();
  frames_in_flight_ = 0;
  frame_step();
}

}  // namespace imaging
