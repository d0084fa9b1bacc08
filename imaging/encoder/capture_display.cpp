#include "imaging/encoder/capture_display.h"

#include "imaging/change/platform_frame.h"

namespace imaging {

namespace {

// A stuck reader holds at most this many frames of the capture.
constexpr std::uint32_t detector_slots = 4;

}  // namespace

capture_display_t::monitor_capture_t::monitor_capture_t(capture_display_t& display,
                                                        const std::string& key,
                                                        const std::string& handle_name,
                                                        const display_area_t& area,
                                                        std::uint64_t id)
    : display(display),
      name(key),
      detector(base::string_t(key.c_str()), &moves, detector_slots),
      handle(std::make_shared<reader_capture_handle_t>(detector.create_reader(), handle_name, area,
                                                       id, [this] { roll_if_due(); })) {}

capture_display_t::monitor_capture_t::~monitor_capture_t() { handle->set_before_rates({}); }

// From the capture's thread at each frame and from the encoder's before it
// reads the rates: without frames the rates still fall once a second.
void capture_display_t::monitor_capture_t::roll_if_due() {
  std::lock_guard lock(roll_lock);
  const auto now = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::duration<double, std::milli>(now - rolled).count();
  if (elapsed < 1000) return;
  detector.roll_activity(elapsed);
  rolled = now;
}

void capture_display_t::monitor_capture_t::on_frame(const platform::captured_frame_t& frame) {
  if (!frame.frame) return;
  if (forget.exchange(false)) detector.forget_previous_frame();
  const frame_ref_t ref = std::make_shared<platform_frame_t>(frame.frame);
  tile_map_t dirty(static_cast<std::uint32_t>(std::max(0, frame.frame->width())),
                   static_cast<std::uint32_t>(std::max(0, frame.frame->height())));
  for (const platform::rect_t& rect : frame.dirty) {
    dirty.mark_rect({rect.left, rect.top, rect.right, rect.bottom});
  }
  frame_ref_t previous;
  if (!detector.process(ref, previous, frame.whole ? nullptr : &dirty)) return;
  roll_if_due();
  display.frames_.signal();
}

void capture_display_t::monitor_capture_t::on_capture_error(const std::string& what) {
  display.logger_.warning("Capture of \"%s\" ended: %s", name.c_str(), what.c_str());
}

capture_display_t::capture_display_t(platform::i_screen_capture_factory_t& factory,
                                     platform::capture_options_t options)
    : logger_("capture_display"), factory_(factory), options_(std::move(options)) {}

capture_display_t::~capture_display_t() {
  std::lock_guard lock(mutex_);
  for (auto& [name, monitor] : monitors_) monitor->stream.reset();
}

std::shared_ptr<i_capture_handle_t> capture_display_t::capture(
    const std::string& key, const platform::capture_options_t& options, const display_area_t& area,
    std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = monitors_.find(key);
  if (found != monitors_.end()) return found->second->handle;
  const std::string handle_name = options.window != 0 ? key : options.monitor_name;
  auto monitor = std::make_unique<monitor_capture_t>(*this, key, handle_name, area, id);
  monitor->options = options;
  // Asleep, the stream starts with the screens' waking.
  if (!asleep_) {
    monitor->stream = factory_.start(options, *monitor);
    if (!monitor->stream) return nullptr;
  }
  std::shared_ptr<i_capture_handle_t> handle = monitor->handle;
  monitors_.emplace(key, std::move(monitor));
  return handle;
}

std::shared_ptr<i_capture_handle_t> capture_display_t::capture_monitor(const std::string& name) {
  platform::capture_options_t options = options_;
  options.monitor_name = name;
  return capture(name, options, {}, 0);
}

std::shared_ptr<i_capture_handle_t> capture_display_t::capture_monitor_area(
    const std::string& name, const display_area_t& area) {
  if (area.width <= 0 || area.height <= 0) return nullptr;
  platform::capture_options_t options = options_;
  options.monitor_name = name;
  options.area = {area.x, area.y, area.x + area.width, area.y + area.height};
  const std::string key = name + "@" + std::to_string(area.x) + "," + std::to_string(area.y) + "," +
                          std::to_string(area.width) + "x" + std::to_string(area.height);
  return capture(key, options, area, 0);
}

std::shared_ptr<i_capture_handle_t> capture_display_t::capture_by_id(std::uint64_t id) {
  if (id == 0 || id > 0xFFFFFFFFu) return nullptr;
  platform::capture_options_t options = options_;
  options.window = id;
  return capture("window_" + std::to_string(id), options, {}, id);
}

void capture_display_t::set_screens_asleep(bool asleep) {
  std::lock_guard lock(mutex_);
  if (asleep == asleep_) return;
  asleep_ = asleep;
  for (auto& [name, monitor] : monitors_) {
    if (asleep) {
      monitor->stream.reset();
      continue;
    }
    monitor->forget = true;
    monitor->stream = factory_.start(monitor->options, *monitor);
    if (!monitor->stream) logger_.warning("The capture of %s did not start again", name.c_str());
  }
  logger_.info("Capture %s (%zu streams)", asleep ? "stopped: the screens sleep" : "started again",
               monitors_.size());
}

void capture_display_t::on_refresh_request() {
  std::lock_guard lock(mutex_);
  for (auto& [name, monitor] : monitors_) monitor->forget = true;
}

}  // namespace imaging
