#pragma once
// The start's steps that reach the window and the peer once the running
// session's parts exist: the peer's stored night mode, the local keyboard
// layout, the on-screen keyboard, and the late start once the first
// picture is shown (the channel lists, the thumbnail request and the VPN's
// own start). The session decides when; these steps say what.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/logging/logger.h"
#include "protocol/channel/packet_link.h"
#include "session/outgoing/keyboard_layouts.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_settings.h"
#include "session/outgoing/session_ui.h"
#include "session/outgoing/session_view.h"

namespace app {

// What the start's steps ask of their session.
class i_outgoing_start_host_t {
 public:
  using parts_step_t =
      std::function<void(session_settings_t&, session_view_t&, session_actions_t&)>;
  virtual ~i_outgoing_start_host_t() = default;
  // Runs `step` on the running session's parts under their lock; nothing
  // while there are none.
  virtual void with_running_parts(const parts_step_t& step) = 0;
};

struct outgoing_start_config_t {
  std::uint32_t feature_flags = 0;
  bool playback = false;
  // The address book's thumbnail of the peer, and the picture kept under
  // another name (asked with when given).
  std::string thumbnail_path;
  std::string thumbnail_found;
};

class outgoing_start_t {
 public:
  // None of the pointers is owned.
  outgoing_start_t(const outgoing_start_config_t& config, i_outgoing_start_host_t* host,
                   i_session_ui_t* ui, i_packet_link_t* session_channel,
                   keyboard_layouts_t* layouts);

  // The remote image gets the peer's stored night mode.
  void show_stored_night_mode();
  // The panel gets the local layout and answers the keyboard mode.
  void report_local_layout();
  // Shows the on-screen keyboard at the start when the peer's setting
  // asks for it; hides it at the close.
  void show_keyboard(bool starting);
  // Once per session, while it runs.
  void late_start();

 private:
  base::logger_t logger_;
  outgoing_start_config_t config_;
  i_outgoing_start_host_t* host_;
  i_session_ui_t* ui_;
  i_packet_link_t* channel_;
  keyboard_layouts_t* layouts_;
  std::atomic<bool> late_started_{false};
};

}  // namespace app
