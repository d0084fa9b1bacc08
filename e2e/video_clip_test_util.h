#pragma once
// The video workload's frames: ffmpeg's testsrc2 clip (Debian package
// ffmpeg) at the screen's size and 30 frames a second, read from its
// standard output as raw 32-bit pixels. A thread reads a few frames ahead,
// since a 4K frame takes ffmpeg about as long as a step lasts.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_test_util.h"

namespace e2e {

class video_clip_t {
 public:
  // Every run of the clip has this many frames; later steps keep the last.
  static constexpr int frames = 240;

  video_clip_t(int width, int height) : width_(width), height_(height) {}
  ~video_clip_t() { stop(); }
  video_clip_t(const video_clip_t&) = delete;
  video_clip_t& operator=(const video_clip_t&) = delete;

  // Empty when the clip can run here.
  std::string why() const {
    if (find_program("ffmpeg").empty()) return "ffmpeg is not installed (Debian package ffmpeg)";
    return {};
  }

  // Frame `step` as 0x..RRGGBB pixels, rows top first; null when ffmpeg gave
  // none within 5 s. A step before the last one asked starts the clip again.
  const std::uint32_t* frame(int step) {
    if (step < shown_step_ || !child_) {
      stop();
      if (!start()) return nullptr;
    }
    const int wanted = std::min(step, frames - 1);
    std::unique_lock<std::mutex> held(lock_);
    while (shown_step_ < wanted) {
      if (!wake_.wait_for(held, std::chrono::seconds(5),
                          [&] { return !ahead_.empty() || ended_; }) ||
          (ahead_.empty() && shown_.empty())) {
        std::fprintf(stderr, "[ figures ] the video clip gave no frame %d\n", step);
        return nullptr;
      }
      if (ahead_.empty()) return shown_.data();
      shown_ = std::move(ahead_.front());
      ahead_.pop_front();
      ++shown_step_;
      wake_.notify_all();
    }
    return shown_.data();
  }

 private:
  static constexpr std::size_t ahead_limit = 4;

  bool start() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    spawn_t spec;
    spec.argv = {
        find_program("ffmpeg"),
        "-hide_banner",
        "-loglevel",
        "error",
        "-nostdin",
        "-f",
        "lavfi",
        "-i",
        "testsrc2=size=" + std::to_string(width_) + "x" + std::to_string(height_) + ":rate=30",
        "-frames:v",
        std::to_string(frames),
        "-pix_fmt",
        "bgra",
        "-f",
        "rawvideo",
        "-"};
    spec.stdout_fd = ends[1];
    child_ = std::make_unique<child_t>(spec);
    ::close(ends[1]);
    read_fd_ = ends[0];
    shown_step_ = -1;
    ended_ = false;
    reader_ = std::thread([this] { read_all(); });
    return true;
  }

  void stop() {
    {
      const std::lock_guard<std::mutex> held(lock_);
      stopping_ = true;
      wake_.notify_all();
    }
    if (child_) child_->kill_now();
    if (reader_.joinable()) reader_.join();
    if (read_fd_ >= 0) ::close(read_fd_);
    read_fd_ = -1;
    child_.reset();
    const std::lock_guard<std::mutex> held(lock_);
    ahead_.clear();
    stopping_ = false;
  }

  // Until ffmpeg ends or the clip stops; every wait is bounded.
  void read_all() {
    const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 4;
    for (;;) {
      std::vector<std::uint32_t> next(bytes / 4);
      auto* at = reinterpret_cast<char*>(next.data());
      std::size_t got = 0;
      while (got < bytes) {
        pollfd readable{read_fd_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, 5000);
        const ssize_t n = ready == 1 ? ::read(read_fd_, at + got, bytes - got) : -1;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      std::unique_lock<std::mutex> held(lock_);
      if (got < bytes || stopping_) {
        ended_ = true;
        wake_.notify_all();
        return;
      }
      wake_.wait(held, [&] { return stopping_ || ahead_.size() < ahead_limit; });
      if (stopping_) return;
      ahead_.push_back(std::move(next));
      wake_.notify_all();
    }
  }

  int width_, height_;
  std::unique_ptr<child_t> child_;
  int read_fd_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::vector<std::uint32_t>> ahead_;
  std::vector<std::uint32_t> shown_;
  int shown_step_ = -1;
  bool ended_ = false;
  bool stopping_ = false;
};

}  // namespace e2e
