#pragma once
// What the backend draws over its own screens while it is controlled: the
// whiteboard of every session's peer, the frames round watched screens and
// the remote users' pointers, all on the RandR monitors of the display
// (the whiteboard and the frames made anew when they change), and the frame
// of each screen-recording session round its monitor. Made with
// the first session from the backend's settings; any thread calls it,
// windows live on the main thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "channels/input/input_session.h"
#include "config/store/config_item.h"
#include "platform/display/monitors.h"
#include "platform/main_queue.h"
#include "session/incoming/session_handlers.h"
#include "ui/overlays/recording_frame_overlay.h"
#include "ui/overlays/screen_frame_overlay.h"
#include "ui/overlays/whiteboard_board.h"

namespace ui {

class controlled_overlays_t {
 public:
  struct env_t {
    platform::main_queue_t* queue = nullptr;
    config::config_provider_t* settings = nullptr;
    std::unique_ptr<platform::i_monitor_source_t> monitors;
    // Once per process, at the first whiteboard shape; may be empty.
    std::function<void()> report_usage;
    // Whether this process may draw the whiteboard; empty: the platform's
    // answer (never for the super-user). A test seam.
    std::function<bool()> whiteboard_available;
  };
  explicit controlled_overlays_t(env_t env);
  // Main thread.
  ~controlled_overlays_t();
  controlled_overlays_t(const controlled_overlays_t&) = delete;
  controlled_overlays_t& operator=(const controlled_overlays_t&) = delete;

  // One session's whiteboard: its peer draws as `user`.
  std::unique_ptr<app::i_whiteboard_overlay_t> whiteboard_for(std::uint32_t user);
  std::unique_ptr<app::i_user_pointer_overlay_t> pointer_for(const QString& name,
                                                             std::uint32_t serial);
  void monitor_watched(std::uint32_t serial, std::uint32_t monitor);
  void recording_frame(std::uint32_t serial, const app::recording_frame_t& frame);
  void session_gone(std::uint32_t serial);

  wb::board_t& board() { return *board_; }
  // Null without settings.
  screen_frame_overlay_t* frames() { return frames_.get(); }
  recording_frame_overlay_t& recording_frames() { return *recording_; }

 private:
  std::vector<platform::monitor_t> monitors();

  env_t env_;
  std::mutex monitors_lock_;
  std::vector<platform::monitor_t> cached_;
  std::unique_ptr<wb::board_t> board_;
  std::unique_ptr<screen_frame_overlay_t> frames_;
  std::unique_ptr<recording_frame_overlay_t> recording_;
  std::unique_ptr<platform::i_monitor_source_t::watch_t> watch_;
};

}  // namespace ui
