#pragma once
// The frontend's session windows: the list of them, the one that was
// active last, and which window a new session shows in. Without a flag
// for a tab of its own a session goes to the last active window (a new one
// when none was ever active); with it, to the window opened for the same
// address, else to a new one. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/session/windows/version_watch.h"
#include "ui/session/windows/window_controller.h"

namespace ui {

// The session's panel flag that asks for a tab of its own.
inline constexpr std::uint32_t panel_flag_own_tab = 8;

class panel_controller_t {
 public:
  using make_window_t = std::function<std::unique_ptr<window_controller_t>()>;

  explicit panel_controller_t(make_window_t make) : make_(std::move(make)) {}

  // The window for a new session to `address`; it is shown and raised.
  window_controller_t* choose_window(std::uint32_t panel_flags, const std::string& address);
  // A new window of its own (the new-tab button), shown, raised and active.
  window_controller_t* open_new_window();
  // The window showing a session of `type` to `address`; null when none.
  window_controller_t* window_showing(const std::string& address, std::uint32_t type) const;
  // The first window opened for `address`; null when none.
  window_controller_t* window_for(const std::string& address) const;
  void set_active(window_controller_t* window) {
    active_ = window;
    if (activated_) activated_(window);
  }
  // Called after a window became the active one.
  void set_activated_handler(std::function<void(window_controller_t*)> handler) {
    activated_ = std::move(handler);
  }
  window_controller_t* active() const { return active_; }
  const std::vector<std::unique_ptr<window_controller_t>>& windows() const { return windows_; }
  // A window was opened and none is shown any more.
  bool all_closed() const;

  // The announced program version is watched from now on (null: no more).
  void watch_version(std::unique_ptr<version_watch_t> watch);
  // The text of a newer program version, once one was announced; it stays
  // when the watch goes.
  std::optional<std::string> newer_version_available() const;

 private:
  window_controller_t* add_window();

  make_window_t make_;
  std::vector<std::unique_ptr<window_controller_t>> windows_;
  window_controller_t* active_ = nullptr;
  std::function<void(window_controller_t*)> activated_;
  std::unique_ptr<version_watch_t> version_;
  std::optional<std::string> newer_seen_;
};

}  // namespace ui
