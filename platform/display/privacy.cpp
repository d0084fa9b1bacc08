#include "platform/display/privacy.h"

namespace platform {

privacy_mode_t::privacy_mode_t(i_screen_blanker_t& blanker, i_audio_output_t* output,
                               i_monitor_source_t* monitors,
                               std::function<void(std::string_view)> usage,
                               std::chrono::milliseconds reblank_every)
    : blanker_(blanker),
      output_(output),
      monitors_(monitors),
      usage_(std::move(usage)),
      reblank_every_(reblank_every) {}

privacy_mode_t::~privacy_mode_t() {
  std::unique_ptr<i_monitor_source_t::watch_t> watch;
  std::thread timer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    watch = std::move(watch_);
    timer_stopping_ = true;
    timer = std::move(timer_);
  }
  timer_wake_.notify_all();
  if (timer.joinable()) timer.join();
}

void privacy_mode_t::start() {
  std::lock_guard<std::mutex> guard(lock_);
  ++holders_;
  if (active_) return;
  // Displays that cannot be found leave the mode off; the holder still counts.
  if (!blanker_.blank()) return;
  if (monitors_ != nullptr) {
    watch_ = monitors_->watch([this] { blanker_.reblank(); });
  }
  if (reblank_every_.count() > 0) {
    timer_stopping_ = false;
    timer_ = std::thread([this] {
      std::unique_lock<std::mutex> guard(lock_);
      while (!timer_wake_.wait_for(guard, reblank_every_, [this] { return timer_stopping_; })) {
        blanker_.reblank();
      }
    });
  }
  if (output_ != nullptr) {
    muted_before_ = output_->muted();
    if (muted_before_ != true) output_->set_muted(true);
  }
  active_ = true;
  if (usage_) usage_("state=start");
}

void privacy_mode_t::stop() {
  std::unique_ptr<i_monitor_source_t::watch_t> watch;
  std::thread timer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const int old = holders_--;
    if (old > 1) return;
    if (old < 1) holders_ = 0;
    if (active_) {
      watch = std::move(watch_);
      timer_stopping_ = true;
      timer = std::move(timer_);
      // Only what privacy mode muted is unmuted.
      if (output_ != nullptr && muted_before_ != true) output_->set_muted(false);
      muted_before_.reset();
      if (usage_) usage_("state=stop");
    }
    blanker_.restore();
    active_ = false;
  }
  // The watch's thread may be in reblank; it and the timer are joined
  // without the lock.
  timer_wake_.notify_all();
  if (timer.joinable()) timer.join();
}

bool privacy_mode_t::active() const {
  std::lock_guard<std::mutex> guard(lock_);
  return active_;
}

int privacy_mode_t::holders() const {
  std::lock_guard<std::mutex> guard(lock_);
  return holders_;
}

}  // namespace platform
