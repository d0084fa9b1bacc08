#pragma once
// For tests of the capture's users and of the capture itself: a sink that
// keeps what arrives and lets the test wait for it, and a capture factory
// whose frames the test pushes.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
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
// stream's sink on the caller's thread.
class scripted_screen_capture_t : public i_screen_capture_factory_t {
 public:
  std::unique_ptr<i_screen_capture_t> start(const capture_options_t& options,
                                            i_capture_sink_t& sink) override {
    ++starts;
    last_options = options;
    if (!start_error.empty()) {
      sink.on_capture_error(start_error);
      return nullptr;
    }
    auto stream = std::make_unique<stream_t>(*this, sink);
    return stream;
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
    if (running_ == nullptr) return false;
    frame.sequence = ++sequence_;
    running_->sink.on_frame(frame);
    return true;
  }

  // Ends the running stream with `what`.
  bool fail(const std::string& what) {
    if (running_ == nullptr) return false;
    running_->sink.on_capture_error(what);
    running_ = nullptr;
    return true;
  }

  bool running() const { return running_ != nullptr; }

  // Non-empty: start fails with this text.
  std::string start_error;
  int starts = 0;
  capture_options_t last_options;
  rect_t area{0, 0, 1920, 1080};

 private:
  struct stream_t : i_screen_capture_t {
    stream_t(scripted_screen_capture_t& owner, i_capture_sink_t& s) : owner(owner), sink(s) {
      owner.running_ = this;
    }
    ~stream_t() override {
      if (owner.running_ == this) owner.running_ = nullptr;
    }
    rect_t area() const override { return owner.area; }
    scripted_screen_capture_t& owner;
    i_capture_sink_t& sink;
  };

  stream_t* running_ = nullptr;
  std::uint64_t sequence_ = 0;
};

}  // namespace platform::test
