#pragma once
// The display panel, panel controller and status listener of one outgoing
// session, as the session calls them. The user interface implements it;
// until it exists the headless implementation does.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "protocol/records/terminal_user.h"
#include "session/outgoing/session_auth.h"
#include "session/outgoing/session_view.h"

namespace app {

class i_permission_listener_t;

class i_session_ui_t : public i_auth_prompt_t {
 public:
  // Dialog kinds of the panel.
  enum dialog_t : std::uint32_t {
    dialog_connecting = 1,
    dialog_sent = 3,
    dialog_deprecated = 4,
    dialog_wait_accept = 5,
    dialog_ended = 6,
    dialog_restart_closed = 7,
    dialog_first_image = 8,
    dialog_bandwidth_limit = 9,
  };

  virtual void show_error(std::uint32_t code, std::uint32_t value) = 0;
  virtual void set_session_id(std::uint32_t session_id) = 0;
  virtual void set_client_id(std::uint32_t client_id) = 0;
  // The panel's content-view operation, with the packet's id.
  virtual void content_view(std::uint32_t packet_id) = 0;
  virtual void text_composition(std::int32_t layout) = 0;
  virtual void recording_indicator(bool on) = 0;
  // The peer's user sessions to choose from (the listed records and the
  // current choice); `error_type` says why an earlier choice failed.
  virtual void terminal_user_dialog(std::uint32_t kind, std::uint32_t error_type,
                                    const std::vector<terminal_user_t>& users,
                                    const terminal_user_t& current) = 0;
  virtual void playback_progress(std::uint32_t field, std::uint64_t value) = 0;
  // The status listener: the session changed, its peer information
  // changed, its time passed.
  virtual void session_status() = 0;
  virtual void peer_info_changed() = 0;
  // The panel controller: the session's panel is closed.
  virtual void session_closed() = 0;
  // The panel's permission-change interface; none when it has none.
  virtual i_permission_listener_t* permission_listener() { return nullptr; }
  // What the session's settings and input ask of the panel; none without
  // a window.
  virtual i_display_panel_t* display_panel() { return nullptr; }
  // The remote-restart dialog, once the service answers an armed request:
  // the peer's name and whether credentials are asked for.
  virtual void remote_restart_dialog(const base::string_t& address, bool credentials) {
    (void)address;
    (void)credentials;
  }
  // A support session ended: true when the user is asked whether the
  // request closes (the answer comes as support_request_answered); false
  // leaves the request open without asking.
  virtual bool ask_support_request_end(const base::string_t& request) {
    (void)request;
    return false;
  }
  // The peer took the restart request (true) or not.
  virtual void remote_restart_acknowledged(bool) {}
  // The status listener's session time, each second while running.
  virtual void session_time(std::uint64_t) {}
  // The panel keeps its views when they are in these lists of the
  // session's channels, else it switches its content view.
  virtual void channel_lists(const std::vector<std::int32_t>&, const std::vector<std::int32_t>&) {}
};

}  // namespace app
