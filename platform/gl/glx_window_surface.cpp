// The OpenGL view under X11: a window of its own with a double-buffered GLX
// context (legacy, so fixed-function drawing works) on its own connection.

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <mutex>

#include "platform/gl/gl_render_api.h"
#include "platform/render/render_surface.h"
#include "platform/x11/argb_cursor.h"
#include "platform/x11/x_connection.h"

namespace platform {
namespace {

// The constructor cannot return a failure, so it fills *problem and leaves context_ null, which
// ready() reports. Whatever was made up to that point stays in the members for the destructor to
// free. Drawing and presenting need a surface that is ready.
class glx_window_surface_t final : public i_render_surface_t {
 public:
  glx_window_surface_t(std::int32_t width, std::int32_t height, std::string* problem)
      : width_(width), height_(height) {
    connection_ = x11::open_display();
    display_ = connection_.get();
    if (display_ == nullptr) {
      *problem = "no X display";
      return;
    }
    int attributes[] = {GLX_RGBA,
                        GLX_DOUBLEBUFFER,
                        GLX_RED_SIZE,
                        8,
                        GLX_GREEN_SIZE,
                        8,
                        GLX_BLUE_SIZE,
                        8,
                        GLX_ALPHA_SIZE,
                        8,
                        None};
    XVisualInfo* visual = glXChooseVisual(display_, DefaultScreen(display_), attributes);
    if (visual == nullptr) {
      // An alpha channel is preferred but not required, so a server without such a visual gets a
      // second request for plain double-buffered RGB.
      int no_alpha[] = {
          GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
      visual = glXChooseVisual(display_, DefaultScreen(display_), no_alpha);
    }
    if (visual == nullptr) {
      *problem = "the X server offers no GLX visual";
      return;
    }
    // Protocol errors are recorded, not fatal.
    x11::error_scope_t errors(display_);
    const Window root = RootWindow(display_, visual->screen);
    XSetWindowAttributes window_attributes{};
    // A window whose visual differs from its parent's cannot inherit the parent's colormap, so it
    // gets one made for the chosen visual.
    colormap_ = XCreateColormap(display_, root, visual->visual, AllocNone);
    window_attributes.colormap = colormap_;
    // Without a border pixel the window would inherit the root's border pixmap, which X refuses
    // with BadMatch when the depths differ.
    window_attributes.border_pixel = 0;
    window_ = XCreateWindow(display_, root, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, visual->depth, InputOutput,
                            visual->visual, CWColormap | CWBorderPixel, &window_attributes);
    context_ = glXCreateContext(display_, visual, nullptr, True);
    // The visual description is needed for the window and the context and must be freed after
    // both, on the failing path too.
    XFree(visual);
    if (context_ == nullptr) {
      *problem = "no GLX context";
      return;
    }
    XMapWindow(display_, window_);
    if (errors.error() != 0) {
      *problem = "the X server refused the GL window";
      glXDestroyContext(display_, context_);
      // Clearing the handle makes ready() false and keeps the destructor from destroying the
      // context twice.
      context_ = nullptr;
    }
  }

  ~glx_window_surface_t() override {
    // Once the connection is lost, no requests are sent for the single resources. Otherwise they
    // are freed here, in the body, because connection_ is destroyed after it.
    if (display_ == nullptr || x11::connection_lost(display_)) return;
    x11::error_scope_t errors(display_);
    if (context_ != nullptr) glXDestroyContext(display_, context_);
    if (window_ != 0) XDestroyWindow(display_, window_);
    if (cursor_ != 0) XFreeCursor(display_, cursor_);
    if (colormap_ != 0) XFreeColormap(display_, colormap_);
  }

  bool ready() const { return context_ != nullptr; }

  rect_t bounds() override { return {0, 0, width_, height_}; }
  // The window's pointer shows the picture; one that cannot be made keeps
  // the pointer as it was.
  void set_cursor(const cursor_view_t& cursor) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!ready() || x11::connection_lost(display_)) return;
    x11::error_scope_t errors(display_);
    const Cursor made = x11::make_argb_cursor(display_, window_, cursor);
    // The old cursor is still in place at this point, so a failure changes nothing.
    if (made == 0) return;
    XDefineCursor(display_, window_, made);
    // The new cursor is already set when the old one is freed, and cursor_ then holds the one to
    // free next time.
    if (cursor_ != 0) XFreeCursor(display_, cursor_);
    cursor_ = made;
    XFlush(display_);
  }
  void present() override {
    // Sharing the lock with run_in_context() keeps a swap from landing in the middle of another
    // thread's drawing; being recursive, it also lets the work itself call present().
    std::lock_guard<std::recursive_mutex> guard(lock_);
    glXSwapBuffers(display_, window_);
  }
  void set_option(std::uint32_t) override {}
  void run_in_context(const std::function<void(i_render_api_t&)>& work) override {
    // Taken before the context is made current and released after it is let go, because a context
    // can be current in just one thread at a time.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    struct current_t {
      int& depth;
      Display* display;
      current_t(int& n, Display* d, Window w, GLXContext c) : depth(n), display(d) {
        // Work that runs more work in the context keeps it current throughout.
        if (depth++ == 0) glXMakeCurrent(d, w, c);
      }
      ~current_t() {
        // An outer call raises the depth to 1 and binds; a nested one goes to 2 and back to 1
        // without unbinding; the outer one reaches 0 and releases the context. As a destructor,
        // this also runs when the work throws.
        if (--depth == 0) glXMakeCurrent(display, None, nullptr);
      }
    } current(depth_, display_, window_, context_);
    work(api_);
  }

 private:
  std::int32_t width_;
  std::int32_t height_;
  x11::display_ptr_t connection_;
  Display* display_ = nullptr;
  Colormap colormap_ = 0;
  Window window_ = 0;
  GLXContext context_ = nullptr;
  Cursor cursor_ = 0;
  std::recursive_mutex lock_;
  int depth_ = 0;  // nested run_in_context calls
  gl::gl_render_api_t api_;
};

}  // namespace

// Returns null on failure and copies the reason to *problem, which may be null; on success
// *problem is left alone.
std::unique_ptr<i_render_surface_t> make_x11_gl_window_surface(std::int32_t width,
                                                               std::int32_t height,
                                                               std::string* problem) {
  std::string why;
  auto surface = std::make_unique<glx_window_surface_t>(width, height, &why);
  if (!surface->ready()) {
    if (problem != nullptr) *problem = why;
    return nullptr;
  }
  return surface;
}

}  // namespace platform
