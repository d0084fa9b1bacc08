#pragma once
// The frontend's windows as its process sees them: a session opened in a
// window shows its dialogs there and draws its remote screen into the
// window's view, and the window's input goes back to the session. The
// windows themselves live in ui/; without them (no display, or a session
// asked for without a window) every session stays headless.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/frontend/frontend.h"
#include "base/threading/msg_loop_interface.h"
#include "config/store/config_provider.h"
#include "imaging/remote/session_window.h"
#include "platform/render/render_surface.h"
#include "session/outgoing/outgoing_session.h"
#include "session/outgoing/session_ui.h"

namespace app {

// What the network-status notice tells a user interface of the link to
// the relays (the keys a notice carries: "cur_relay", "cur_method",
// "cur_proxy", "cur_proxy_auth", "cur_cipher", "activity").
struct relay_info_t {
  base::string_t relay;
  base::string_t method;
  base::string_t proxy;  // "host" or "host:port"
  base::string_t proxy_auth;
  base::string_t cipher;
  base::string_t activity;
  bool operator==(const relay_info_t&) const = default;
};

// What a window is given of the session it shows.
struct window_session_t {
  // Whom the window's answers and input go to (the session; not owned).
  panel_listener_t* listener = nullptr;
  i_session_input_t* input = nullptr;
  // The session's own thread: the window's input and answers go there.
  base::i_msg_loop_t* control_loop = nullptr;
  // A point of the view (backing pixels, origin top left) to a pixel of
  // the remote screen, in place; false off the picture.
  std::function<bool(std::int32_t& x, std::int32_t& y)> map_point;
  // The view changed size: the picture is drawn for the new size.
  std::function<void()> surface_changed;
  // What the window's toolbar reads of the session (not owned; its state,
  // capabilities and permission words, which it guards itself).
  frontend_controller_t* controller = nullptr;
  // The remote monitor's size in pixels and whether its picture is
  // stretched to the view; false before there is a picture.
  std::function<bool(std::int32_t& width, std::int32_t& height, bool& stretched)> content_view;
  // At original size, where the picture stands in the view (backing
  // pixels): its offset and how far it can scroll on each axis (0: not at
  // all, as when it is scaled); false before there is a picture.
  std::function<bool(std::int32_t& x, std::int32_t& y, std::int32_t& range_x,
                     std::int32_t& range_y)>
      scroll_state;
  // Scrolls to fractions 0..1 of the ranges and draws again; true when the
  // picture moved.
  std::function<bool(float fx, float fy)> scroll_to;
};

// One session's hold on a window. The window outlives it: when it goes the
// window stays open without the session.
class i_frontend_window_t {
 public:
  virtual ~i_frontend_window_t() = default;
  // The session's panel: dialogs, password, state.
  virtual i_session_ui_t& ui() = 0;
  // What the remote screen draws into and tells of its content.
  virtual platform::i_render_surface_t& surface() = 0;
  virtual imaging::i_session_window_t& screen_window() = 0;
  // Control thread, once the session is built and before it starts.
  virtual void attach(const window_session_t& session) = 0;
  // Control thread, before the session goes: nothing of the window reaches
  // it afterwards.
  virtual void detach() = 0;
};

class i_window_side_t {
 public:
  virtual ~i_window_side_t() = default;
  // Off the main thread, which must be running its queue: the window the
  // session of `config` shows in (the last active one, or a new one); null
  // keeps the session headless.
  virtual std::unique_ptr<i_frontend_window_t> open_window(
      const outgoing_session_config_t& config) = 0;
  // Main thread: the frontend's settings once it has started, null before
  // it goes; what the windows watch beyond one session reads them here.
  virtual void use_settings(config::config_provider_t* settings) { (void)settings; }
  // The frontend whose requests the windows' dialogs send (comments, the
  // account's open sessions), null before it goes; any thread.
  virtual void use_frontend(frontend_t* frontend) { (void)frontend; }
  // Main thread, before the settings: what the windows may ask of the
  // frontend. `connect` opens a session (the user asked for it; it runs
  // on the frontend's own thread), `quit` ends the frontend, with
  // `relaunch` starting the program again once this process has let go of
  // its windows, and `logout` saying the desktop is logging out.
  struct frontend_actions_t {
    // The frontend's link to the relays: its state (0 offline, 1
    // connecting, 2 online, else failed), its last network status, and a
    // request for a new link.
    std::function<std::uint32_t()> relay_state;
    std::function<relay_info_t()> relay_info;
    std::function<void()> reconnect_relay;
    std::function<void(const std::string& address, std::uint32_t session_type)> connect;
    // Plays a session recording in a window.
    std::function<void(const std::string& path)> play;
    std::function<void(bool relaunch, bool logout)> quit;
    // The usage-reporting choice made in the install view before an
    // update, carried to this start.
    std::function<void(bool consent)> carry_consent;
    // The support-queue mode runs this frontend: a quit never asks.
    bool support_queue_mode = false;
    // That mode accepts a support request: its window stands for the main
    // window.
    bool support_queue_accept = false;
    // That mode asks for support: the request sheet opens with the
    // command's text and e-mail once the support queue is up.
    bool support_queue_request = false;
    // That mode connects to a request's machine: the session opens in a
    // window, or the wait view while the requester has not agreed yet.
    bool support_queue_connect = false;
    // A usage event of the windows (category 3, 2; no detail).
    std::function<void(const char* event)> report_usage;
  };
  virtual void use_frontend_actions(frontend_actions_t actions) { (void)actions; }
  // Any thread: the frontend's link to the relays changed, its state or
  // its network status; the windows read both again on their own thread.
  virtual void relay_changed() {}
  // Any thread: the machines LAN discovery found changed (added, renewed
  // or cleared); the windows fetch their tiles again on their own thread.
  virtual void discovery_changed() {}
  // Main thread, after the settings: a link or file from outside, which
  // the windows ask the user about before anything connects.
  virtual void open_from_outside(const std::string& text) { (void)text; }
  // Any thread: a message box of the frontend (a support-queue command
  // that failed), shown over the windows on their own thread.
  virtual void show_message(const std::string& title, const std::string& text) {
    (void)title;
    (void)text;
  }
};

// The windows of a frontend process and the loop that runs them.
class i_window_host_t {
 public:
  virtual ~i_window_host_t() = default;
  virtual i_window_side_t& side() = 0;
  // Main thread: the windows' events and the main queue, for about
  // `limit_us`.
  virtual void run_for(std::uint64_t limit_us) = 0;
  // A window was opened and every window is closed again.
  virtual bool all_closed() = 0;
};

}  // namespace app
