#pragma once
// What the remote image asks of the session window around it: the display
// panel that shows the remote screen (its content state, the monitor
// choice, the size change, the peer's highlight) and whether the window is
// the active one. The window belongs to the user interface; until one is
// attached `no_session_window_t` stands in and nothing is shown.

#include <cstdint>
#include <string>

#include "base/strings/geometry.h"

namespace imaging {

// The display panel's content state while it shows the remote screen.
inline constexpr std::uint32_t content_state_remote_screen = 8;

class i_session_window_t {
 public:
  virtual ~i_session_window_t() = default;
  // The panel shows `state` with a result of the program's own (category,
  // code).
  virtual void show_content_state(std::uint32_t state, std::int32_t category,
                                  std::int32_t code) = 0;
  // The monitor choice: one entry per remote monitor in list order, the
  // peer's current monitor marked.
  virtual void add_monitor_entry(std::uint32_t index, const std::string& name) = 0;
  virtual void mark_monitor(std::uint32_t index) = 0;
  // After the first picture of an announced list: show the marked monitor.
  virtual void select_marked_monitor() = 0;
  virtual void image_size_changed() = 0;
  // The peer's highlight (packet 0x0d); `present` false takes it away.
  virtual void set_highlight(bool present, const base::rect_t& area) = 0;
  // The session's window is the active window of the desktop.
  virtual bool is_window_active() = 0;
  // A screenshot was written to `path`, or not (`path` empty) for `error`;
  // any thread.
  virtual void screenshot_written(const std::string& path, const std::string& error) {
    (void)path;
    (void)error;
  }
};

class no_session_window_t final : public i_session_window_t {
 public:
  void show_content_state(std::uint32_t, std::int32_t, std::int32_t) override {}
  void add_monitor_entry(std::uint32_t, const std::string&) override {}
  void mark_monitor(std::uint32_t) override {}
  void select_marked_monitor() override {}
  void image_size_changed() override {}
  void set_highlight(bool, const base::rect_t&) override {}
  bool is_window_active() override { return false; }
};

}  // namespace imaging
