// The offscreen OpenGL surface: an EGL pbuffer on Mesa's surfaceless
// platform, with a compatibility context for the fixed-function drawing.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>

#include "platform/gl/gl_render_api.h"
#include "platform/render/render_surface.h"

namespace platform {
namespace {

// The constructor takes display, configuration, pbuffer and context in that order and stops at the
// first failure with a reason in `problem`. Handles not reached keep their EGL_NO_ values, which
// tell the destructor what there is to free.
class egl_offscreen_surface_t final : public i_render_surface_t {
 public:
  egl_offscreen_surface_t(std::int32_t width, std::int32_t height, std::string* problem)
      : width_(width), height_(height) {
    // An extension function, so it is looked up at run time and may be missing.
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_display == nullptr) {
      *problem = "EGL has no platform displays";
      return;
    }
    display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) {
      // Marks the display as unusable, so the destructor makes no EGL calls on one that was never
      // initialized.
      display_ = EGL_NO_DISPLAY;
      *problem = "no surfaceless EGL display";
      return;
    }
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                        EGL_PBUFFER_BIT,
                                        EGL_RED_SIZE,
                                        8,
                                        EGL_GREEN_SIZE,
                                        8,
                                        EGL_BLUE_SIZE,
                                        8,
                                        EGL_ALPHA_SIZE,
                                        8,
                                        EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call also succeeds when nothing matches and then gives a count of 0, hence the second
    // test.
    if (!eglChooseConfig(display_, config_attributes, &config, 1, &count) || count < 1) {
      *problem = "no EGL configuration for an RGBA pbuffer";
      return;
    }
    const EGLint surface_attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, surface_attributes);
    // eglCreateContext makes a context for the API bound to the thread, which is OpenGL ES by
    // default; the binding has to come first.
    if (surface_ == EGL_NO_SURFACE || !eglBindAPI(EGL_OPENGL_API)) {
      *problem = "no EGL pbuffer";
      return;
    }
    // A context without a profile request is the compatibility profile.
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
    if (context_ == EGL_NO_CONTEXT) *problem = "no EGL OpenGL context";
  }

  ~egl_offscreen_surface_t() override {
    if (display_ == EGL_NO_DISPLAY) return;
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    eglReleaseThread();
  }

  // The context is made last, so having one means that each earlier step worked.
  bool ready() const { return context_ != EGL_NO_CONTEXT; }

  rect_t bounds() override { return {0, 0, width_, height_}; }
  void set_cursor(const cursor_view_t&) override {}
  void present() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A swap has no effect on a pbuffer, which has no second buffer to show.
    eglSwapBuffers(display_, surface_);
  }
  void set_option(std::uint32_t) override {}
  void run_in_context(const std::function<void(i_render_api_t&)>& work) override {
    // A context can be current on only one thread at a time, so the lock is held for as long as
    // the work runs. It is recursive because work may call run_in_context again on the same
    // thread.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Binds on the way from depth 0 to 1 and unbinds on the way back to 0: a nested call goes 1,
    // 2, 1 and leaves the binding alone. Being a destructor's job, the unbinding also happens when
    // the work throws, and it comes before the lock is released, so the next thread finds the
    // context free.
    struct current_t {
      int& depth;
      EGLDisplay display;
      current_t(int& n, EGLDisplay d, EGLSurface s, EGLContext c) : depth(n), display(d) {
        // Work that runs more work in the context keeps it current throughout.
        if (depth++ == 0) eglMakeCurrent(d, s, s, c);
      }
      ~current_t() {
        if (--depth == 0) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
    } current(depth_, display_, surface_, context_);
    work(api_);
  }

 private:
  std::int32_t width_;
  std::int32_t height_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  std::recursive_mutex lock_;
  int depth_ = 0;  // nested run_in_context calls
  gl::gl_render_api_t api_;
};

}  // namespace

std::unique_ptr<i_render_surface_t> make_offscreen_gl_surface(std::int32_t width,
                                                              std::int32_t height,
                                                              std::string* problem) {
  std::string why;
  auto surface = std::make_unique<egl_offscreen_surface_t>(width, height, &why);
  // A surface that failed halfway is destroyed on return, which frees the parts it did get. The
  // caller may pass a null `problem`; the constructor may not get one, hence the local string.
  if (!surface->ready()) {
    if (problem != nullptr) *problem = why;
    return nullptr;
  }
  return surface;
}

}  // namespace platform
