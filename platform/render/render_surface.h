#pragma once
// The drawing area of a remote screen view as the core sees it: its bounds,
// the cursor the view shows, presenting a drawn frame and running drawing
// work with the view's context current. Backends: memory (always there),
// an OpenGL window under X11 and an offscreen OpenGL buffer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/rect.h"
#include "platform/render/render_api.h"

namespace platform {

// A cursor picture for the view's own pointer.
struct cursor_view_t {
  bgra_view_t pixels;
  std::int32_t hot_x = 0;
  std::int32_t hot_y = 0;
};

class i_render_surface_t {
 public:
  virtual ~i_render_surface_t() = default;
  // {0, 0, width, height} of the view; the zero rectangle without one.
  virtual rect_t bounds() = 0;
  // The view's pointer shows this picture (copied).
  virtual void set_cursor(const cursor_view_t& cursor) = 0;
  // Shows what was drawn since the last present.
  virtual void present() = 0;
  virtual void set_option(std::uint32_t option) = 0;
  // Locks the context, makes it current, runs `work` with the view's drawing
  // layer, clears the current context and unlocks; synchronous. An exception
  // from `work` passes through after the context is released.
  virtual void run_in_context(const std::function<void(i_render_api_t&)>& work) = 0;
};

// A surface whose drawing area follows its view's size. Its textures stay
// when the size changes, as a GL context's do when its window is resized:
// a renderer that made one just before need not hear of the change first.
class i_resizable_render_surface_t : public i_render_surface_t {
 public:
  // A new drawing area of `width` x `height`; what was drawn goes.
  virtual void resize(std::int32_t width, std::int32_t height) = 0;
};

// Draws into memory; `width` x `height` pixels.
std::unique_ptr<i_resizable_render_surface_t> make_memory_render_surface(std::int32_t width,
                                                                         std::int32_t height);
// An offscreen OpenGL buffer (EGL pbuffer on Mesa, no display needed); null
// with `problem` set when it cannot be made.
std::unique_ptr<i_render_surface_t> make_offscreen_gl_surface(std::int32_t width,
                                                              std::int32_t height,
                                                              std::string* problem);
// A window with an OpenGL (GLX) context on the X server in DISPLAY; null with
// `problem` set when it cannot be made.
std::unique_ptr<i_render_surface_t> make_x11_gl_window_surface(std::int32_t width,
                                                               std::int32_t height,
                                                               std::string* problem);

}  // namespace platform
