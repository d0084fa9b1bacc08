#pragma once
// The remote screen without a window: the remote image drawn into a memory
// surface, its picture readable and writable as a PNG file. What the
// frontend uses until a window shows the session, and what end-to-end
// tests look at.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "base/dispatch/event_dispatcher.h"
#include "imaging/image/image.h"
#include "imaging/remote/session_window.h"
#include "platform/render/render_surface.h"
#include "session/outgoing/session_screen.h"

namespace app {

class remote_screen_t;

class headless_screen_t {
 public:
  // The surface's size bounds nothing of the picture: the remote image
  // keeps the peer's size. Screenshots go to `screenshot_directory`.
  headless_screen_t(base::event_dispatcher_t* dispatcher, std::string screenshot_directory,
                    std::int32_t width = 1280, std::int32_t height = 800);
  ~headless_screen_t();
  headless_screen_t(const headless_screen_t&) = delete;
  headless_screen_t& operator=(const headless_screen_t&) = delete;

  // Before the first screen: the screens draw into a window's surface and
  // tell that window of their content (neither is owned; both outlive the
  // screens).
  void show_in(platform::i_render_surface_t* surface, imaging::i_session_window_t* window) {
    window_surface_ = surface;
    window_ = window;
  }
  // The session's screen maker; the screens it makes must not outlive this.
  session_screen_factory_t factory();

  // A copy of the picture shown; no pixels before the first frame.
  imaging::image_t picture();
  // Writes the picture shown; false before the first frame or on failure.
  bool save_png(const std::string& path);
  // The screens write "presented <monotonic us> <rrggbb>" (the pixel at
  // the picture's top-left corner) to `out` at every present; null: nothing.
  void set_present_probe(std::FILE* out) { probe_.store(out); }
  // The window's surface changed size: the current screen draws anew.
  void surface_changed();
  // A point of the drawing area to a pixel of the monitor shown, in place;
  // false without a picture or off it.
  bool map_point(std::int32_t& x, std::int32_t& y);
  // The shown monitor's size in pixels and whether the picture is stretched
  // to the view; false without a picture.
  bool content_view(std::int32_t& width, std::int32_t& height, bool& stretched);
  // The picture's scroll offset and ranges in the view (0 where it fits or
  // is scaled); false without one.
  bool scroll_state(std::int32_t& x, std::int32_t& y, std::int32_t& range_x, std::int32_t& range_y);
  // Fractions 0..1 of the ranges; draws again and answers true when the
  // picture moved.
  bool scroll_to(float fx, float fy);
  // Image-stream packets the current screen took off the channel.
  std::uint64_t packets_taken();

 private:
  class screen_t;
  friend class screen_t;
  void forget(screen_t* screen);

  base::event_dispatcher_t* dispatcher_;
  std::string screenshot_directory_;
  std::int32_t width_;
  std::int32_t height_;
  platform::i_render_surface_t* window_surface_ = nullptr;
  imaging::i_session_window_t* window_ = nullptr;
  std::mutex lock_;
  screen_t* current_ = nullptr;  // under lock_
  std::atomic<std::FILE*> probe_{nullptr};
};

}  // namespace app
