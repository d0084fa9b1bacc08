#pragma once
// For tests of the capture's users and of the capture itself: a sink that
// keeps what arrives and lets the test wait for it, and a capture factory
// whose frames the test pushes.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/screen_capture.h"

namespace platform::test {

class recording_capture_sink_t : public i_capture_sink_t {
 public:
  void on_frame(const captured_frame_t& frame) override {
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back(frame);
    // Only the newest frames are held, as a consumer would.
    if (frames_.size() > keep) frames_.erase(frames_.begin());
    ++frame_count_;
    changed_.notify_all();
  }
  void on_cursor(const cursor_image_t& cursor) override {
    std::lock_guard<std::mutex> guard(lock_);
    cursors_.push_back(cursor);
    changed_.notify_all();
  }
  void on_capture_error(const std::string& what) override {
    std::lock_guard<std::mutex> guard(lock_);
    errors_.push_back(what);
    changed_.notify_all();
  }

  // Waits (bounded) until `ready` holds over the frames, cursors and errors.
  bool wait_for(const std::function<bool(const recording_capture_sink_t&)>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return ready(*this); });
  }
  // The first frame after `count` frames had arrived.
  std::optional<captured_frame_t> next_frame_after(
      std::uint64_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if (!wait_for([&](const recording_capture_sink_t& s) { return s.frame_count_ > count; },
                  limit)) {
      return std::nullopt;
    }
    std::lock_guard<std::mutex> guard(lock_);
    return frames_.back();
  }

  // Under the sink's lock (inside wait_for) or once the stream is gone.
  std::uint64_t frame_count() const { return frame_count_; }
  const std::vector<captured_frame_t>& frames() const { return frames_; }
  const std::vector<cursor_image_t>& cursors() const { return cursors_; }
  const std::vector<std::string>& errors() const { return errors_; }

  std::uint64_t frame_count_locked() {
    std::lock_guard<std::mutex> guard(lock_);
    return frame_count_;
  }
  std::vector<std::string> errors_locked() {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_;
  }
  void drop_frames() {
    std::lock_guard<std::mutex> guard(lock_);
    frames_.clear();
  }

  std::size_t keep = 2;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<captured_frame_t> frames_;
  std::uint64_t frame_count_ = 0;
  std::vector<cursor_image_t> cursors_;
  std::vector<std::string> errors_;
};

// A capture of frames the test makes: `push` hands one to the running
// stream's sink on the caller's thread. The frames pushed are the
// monitor's; a stream of an area gets the area cut out of them. Window
// streams start only for the test's `windows` and end by `close_window`.
// Streams may start on another thread than the test's (an encoder's frame
// step): `wait_for_starts` and `options_of_last` read what they did.
class scripted_screen_capture_t : public i_screen_capture_factory_t {
 public:
  std::unique_ptr<i_screen_capture_t> start(const capture_options_t& options,
                                            i_capture_sink_t& sink) override {
    std::lock_guard<std::mutex> guard(lock_);
    started_.notify_all();
    ++starts;
    last_options = options;
    if (!start_error.empty()) {
      sink.on_capture_error(start_error);
      return nullptr;
    }
    if (options.window != 0 && windows.count(options.window) == 0) {
      sink.on_capture_error("no window " + std::to_string(options.window));
      return nullptr;
    }
    if (options.window == 0 && !options.area.empty() && area_of(options).empty()) {
      sink.on_capture_error("the area lies outside the monitor");
      return nullptr;
    }
    auto stream = std::make_unique<stream_t>(*this, sink, options);
    running_ = stream.get();
    return stream;
  }

  // Waits (bounded) until `count` streams were asked for.
  bool wait_for_starts(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> guard(lock_);
    return started_.wait_for(guard, limit, [&] { return starts >= count; });
  }
  capture_options_t options_of_last() {
    std::lock_guard<std::mutex> guard(lock_);
    return last_options;
  }

  // The running window stream of `window` ends as the X11 one does.
  bool close_window(std::uint64_t window) {
    std::lock_guard<std::mutex> guard(lock_);
    windows.erase(window);
    if (running_ == nullptr || running_->options.window != window) return false;
    running_->sink.on_capture_error("the window is gone");
    running_ = nullptr;
    return true;
  }

  // A whole frame of the given size filled with one byte value.
  bool push_solid(std::int32_t width, std::int32_t height, std::uint8_t value,
                  std::vector<rect_t> dirty = {}) {
    auto frame = std::make_shared<frame_t>(width, height, pixel_format_t::bgrx);
    std::fill(frame->pixels(), frame->pixels() + frame->size_bytes(), value);
    captured_frame_t out;
    out.frame = frame;
    out.whole = dirty.empty();
    out.dirty = dirty.empty() ? std::vector<rect_t>{rect_t{0, 0, width, height}} : dirty;
    return push(out);
  }

  bool push(captured_frame_t frame) {
    std::lock_guard<std::mutex> guard(lock_);
    if (running_ == nullptr) return false;
    frame.sequence = ++sequence_;
    const rect_t& part = running_->options.area;
    if (running_->options.window == 0 && !part.empty()) {
      frame = cropped(frame, part);
      if (!frame.frame || frame.dirty.empty()) return true;
    }
    running_->sink.on_frame(frame);
    return true;
  }

  // Ends the running stream with `what`.
  bool fail(const std::string& what) {
    std::lock_guard<std::mutex> guard(lock_);
    if (running_ == nullptr) return false;
    running_->sink.on_capture_error(what);
    running_ = nullptr;
    return true;
  }

  bool running() {
    std::lock_guard<std::mutex> guard(lock_);
    return running_ != nullptr;
  }

  // Non-empty: start fails with this text.
  std::string start_error;
  int starts = 0;
  capture_options_t last_options;
  // The monitor's bounds.
  rect_t area{0, 0, 1920, 1080};
  // The windows a stream may show, by id, with their bounds.
  std::map<std::uint64_t, rect_t> windows;

 private:
  rect_t area_of(const capture_options_t& options) const {
    if (options.window != 0) {
      auto found = windows.find(options.window);
      return found != windows.end() ? found->second : rect_t{};
    }
    if (options.area.empty()) return area;
    const rect_t& a = options.area;
    return intersect(
        rect_t{area.left + a.left, area.top + a.top, area.left + a.right, area.top + a.bottom},
        area);
  }

  struct stream_t : i_screen_capture_t {
    stream_t(scripted_screen_capture_t& owner, i_capture_sink_t& s, capture_options_t o)
        : owner(owner), sink(s), options(std::move(o)) {}
    ~stream_t() override {
      std::lock_guard<std::mutex> guard(owner.lock_);
      if (owner.running_ == this) owner.running_ = nullptr;
    }
    rect_t area() const override {
      std::lock_guard<std::mutex> guard(owner.lock_);
      return owner.area_of(options);
    }
    scripted_screen_capture_t& owner;
    i_capture_sink_t& sink;
    capture_options_t options;
  };

  std::mutex lock_;
  std::condition_variable started_;
  stream_t* running_ = nullptr;  // under lock_
  std::uint64_t sequence_ = 0;
};

}  // namespace platform::test
