#include "platform/display/privacy.h"

namespace platform {

privacy_mode_t::privacy_mode_t(i_screen_blanker_t& blanker, i_audio_output_t* output,
                               i_monitor_source_t* monitors,
                               std::function<void(std::string_view)> usage)
    : blanker_(blanker), output_(output), monitors_(monitors), usage_(std::move(usage)) {}

privacy_mode_t::~privacy_mode_t() {
  std::unique_ptr<i_monitor_source_t::watch_t> watch;
  {
    std::lock_guard<std::mutex> guard(lock_);
    watch = std::move(watch_);
  }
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
  if (output_ != nullptr) {
    muted_before_ = output_->muted();
    if (muted_before_ != true) output_->set_muted(true);
  }
  active_ = true;
  if (usage_) usage_("state=start");
}

void privacy_mode_t::stop() {
  std::unique_ptr<i_monitor_source_t::watch_t> watch;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const int old = holders_--;
    if (old > 1) return;
    if (old < 1) holders_ = 0;
    if (active_) {
      watch = std::move(watch_);
      // Only what privacy mode muted is unmuted.
      if (output_ != nullptr && muted_before_ != true) output_->set_muted(false);
      muted_before_.reset();
      if (usage_) usage_("state=stop");
    }
    blanker_.restore();
    active_ = false;
  }
  // The watch's thread may be in reblank; it is joined without the lock.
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
