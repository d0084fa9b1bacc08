#pragma once
// Privacy mode: the local screens are blanked and the default output is
// muted while at least one holder keeps the mode on. The output's mute
// state from before is put back at the end: an output the user had muted
// stays muted.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/audio/audio.h"
#include "platform/display/monitors.h"

namespace platform {

class i_screen_blanker_t {
 public:
  virtual ~i_screen_blanker_t() = default;
  // Blanks every active display; false when the displays cannot be found.
  virtual bool blank() = 0;
  // Blanks what a layout change brought (while blanked).
  virtual void reblank() = 0;
  // Shows every display as before; harmless when nothing was blanked.
  virtual void restore() = 0;
};

// CRTC gamma ramps at zero where RandR gamma works; otherwise (or without
// `use_gamma`) black override-redirect windows over each monitor, which a
// capture of the screen shows as well. Null without a server.
std::unique_ptr<i_screen_blanker_t> make_x11_screen_blanker(bool use_gamma = true);

class privacy_mode_t {
 public:
  // `output` and `monitors` may be null (no sound, no layout watch);
  // `usage` hears "state=start" and "state=stop". While the mode is on the
  // displays are blanked again every `reblank_every` too: another program
  // may have put its own gamma ramps back, which no layout change tells.
  privacy_mode_t(i_screen_blanker_t& blanker, i_audio_output_t* output,
                 i_monitor_source_t* monitors,
                 std::function<void(std::string_view)> usage = nullptr,
                 std::chrono::milliseconds reblank_every = std::chrono::seconds(15));
  ~privacy_mode_t();
  privacy_mode_t(const privacy_mode_t&) = delete;
  privacy_mode_t& operator=(const privacy_mode_t&) = delete;

  void start();
  void stop();
  bool active() const;
  int holders() const;

 private:
  mutable std::mutex lock_;
  i_screen_blanker_t& blanker_;
  i_audio_output_t* output_;
  i_monitor_source_t* monitors_;
  std::function<void(std::string_view)> usage_;
  bool active_ = false;
  int holders_ = 0;
  std::optional<bool> muted_before_;
  std::unique_ptr<i_monitor_source_t::watch_t> watch_;
  std::chrono::milliseconds reblank_every_;
  std::condition_variable timer_wake_;
  bool timer_stopping_ = false;
  std::thread timer_;
};

}  // namespace platform
