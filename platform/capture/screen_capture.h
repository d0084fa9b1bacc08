#pragma once
// A stream of frames of one monitor, of an area of it, or of one window.
// The stream calls its sink on a thread of its own; a failure to start or
// to go on (no such monitor or window, no display server, a pixel layout
// the pipeline has no format for, a window that went away) reaches the
// sink as a capture error and ends the stream, never the process.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/capture/frame.h"
#include "platform/display/cursor.h"

namespace platform {

class i_capture_sink_t {
 public:
  virtual ~i_capture_sink_t() = default;
  // A new frame. The frame stays the sink's for as long as it holds the
  // reference; the stream never writes into a frame someone else holds.
  virtual void on_frame(const captured_frame_t& frame) = 0;
  // The cursor picture changed (with cursor capture on).
  virtual void on_cursor(const cursor_image_t&) {}
  // The stream has ended with `what`; no frame follows.
  virtual void on_capture_error(const std::string& what) = 0;
};

struct capture_options_t {
  // "screen_%i", or empty for the main monitor.
  std::string monitor_name;
  // Not empty: only this part of the monitor, in the monitor's own
  // coordinates (its top left is 0, 0), cut to the monitor.
  rect_t area;
  // Not 0: the contents of this window instead of a monitor (its size,
  // following its moves and resizes; the stream ends when it goes away).
  std::uint64_t window = 0;
  // Frames per second at most.
  int max_rate = 60;
  // Whole grabs per second where the server has no damage reports.
  int fallback_rate = 10;
  // Off: whole grabs at fallback_rate even where damage is reported.
  bool use_damage = true;
  bool with_cursor = true;
};

class i_screen_capture_t {
 public:
  // Stops the stream; no sink call runs after the destructor returns.
  virtual ~i_screen_capture_t() = default;
  // The captured part's bounds in the desktop, as last captured.
  virtual rect_t area() const = 0;
};

class i_screen_capture_factory_t {
 public:
  virtual ~i_screen_capture_factory_t() = default;
  // Starts a stream; null when it could not start (the sink has heard why).
  virtual std::unique_ptr<i_screen_capture_t> start(const capture_options_t& options,
                                                    i_capture_sink_t& sink) = 0;
};

// XShm grabs of the server in DISPLAY, driven by XDamage, with the cursor
// from XFixes.
i_screen_capture_factory_t& x11_screen_capture();

}  // namespace platform
