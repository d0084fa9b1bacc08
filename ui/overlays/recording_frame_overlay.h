#pragma once
// The frame a screen-recording session draws round the monitor it records,
// in the colour and width of the recording settings (the session reads
// them), apart from the privacy frames. One overlay window per recording
// session, titled like the privacy frames so a capture leaves it out; any
// thread calls it, the windows live on the main thread.

#include <cstdint>
#include <map>
#include <memory>

#include "app/controlled/controlled_side_app.h"
#include "ui/overlays/overlay_thread.h"
#include "ui/overlays/overlay_window.h"

namespace ui {

class recording_frame_overlay_t {
 public:
  // `defer`: the windows' first shows (a test seam; empty: Qt's timer).
  explicit recording_frame_overlay_t(platform::main_queue_t* queue,
                                     overlay_view_t::defer_t defer = {});
  ~recording_frame_overlay_t();
  recording_frame_overlay_t(const recording_frame_overlay_t&) = delete;
  recording_frame_overlay_t& operator=(const recording_frame_overlay_t&) = delete;

  // Any thread. A frame of a session moves its window to the new monitor.
  void show(std::uint32_t session, const app::recording_frame_t& frame);
  void remove(std::uint32_t session);

  // Main thread (tests); null without a frame of that session.
  overlay_window_t* window(std::uint32_t session);

 private:
  overlay_thread_t thread_;
  overlay_view_t::defer_t defer_;
  std::map<std::uint32_t, std::unique_ptr<overlay_window_t>> windows_;
};

}  // namespace ui
