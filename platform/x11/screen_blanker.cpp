#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/display/privacy.h"
#include "platform/x11/monitor_list.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

struct gamma_closer_t {
  void operator()(XRRCrtcGamma* gamma) const { XRRFreeGamma(gamma); }
};
using gamma_ptr_t = std::unique_ptr<XRRCrtcGamma, gamma_closer_t>;

class x11_blanker_t : public i_screen_blanker_t {
 public:
  x11_blanker_t(x11::display_ptr_t display, bool use_gamma)
      : display_(std::move(display)), use_gamma_(use_gamma) {}
  ~x11_blanker_t() override { restore(); }

  bool blank() override {
    std::lock_guard<std::mutex> guard(lock_);
    return blank_locked();
  }

  void reblank() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (blanked_) blank_locked();
  }

  void restore() override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (x11::connection_lost(d)) return;
    x11::error_scope_t scope(d);
    for (auto& [crtc, gamma] : saved_) XRRSetCrtcGamma(d, crtc, gamma.get());
    saved_.clear();
    for (Window window : windows_) XDestroyWindow(d, window);
    windows_.clear();
    XSync(d, False);
    blanked_ = false;
  }

 private:
  bool blank_locked() {
    Display* d = display_.get();
    if (x11::connection_lost(d)) return false;
    x11::error_scope_t scope(d);
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* resources = use_gamma_ ? XRRGetScreenResourcesCurrent(d, root) : nullptr;
    bool gamma_works = resources != nullptr;
    for (int i = 0; resources != nullptr && i < resources->ncrtc; ++i) {
      const RRCrtc crtc = resources->crtcs[i];
      XRRCrtcInfo* info = XRRGetCrtcInfo(d, resources, crtc);
      const bool active = info != nullptr && info->mode != 0;
      if (info != nullptr) XRRFreeCrtcInfo(info);
      if (!active) continue;
      const int size = XRRGetCrtcGammaSize(d, crtc);
      if (size <= 0) {
        gamma_works = false;
        continue;
      }
      if (saved_.count(crtc) == 0) saved_[crtc] = gamma_ptr_t(XRRGetCrtcGamma(d, crtc));
      gamma_ptr_t black(XRRAllocGamma(size));
      if (!black) {
        gamma_works = false;
        continue;
      }
      for (int j = 0; j < size; ++j) black->red[j] = black->green[j] = black->blue[j] = 0;
      XRRSetCrtcGamma(d, crtc, black.get());
    }
    if (resources != nullptr) XRRFreeScreenResources(resources);
    if (scope.error() != 0) gamma_works = false;
    if (!gamma_works) cover_monitors(d);
    XSync(d, False);
    blanked_ = true;
    return true;
  }

  // Black windows above everything, one per monitor, made anew each time.
  void cover_monitors(Display* d) {
    for (Window window : windows_) XDestroyWindow(d, window);
    windows_.clear();
    const int screen = DefaultScreen(d);
    for (const monitor_t& monitor : x11::list_monitors(d)) {
      XSetWindowAttributes attributes{};
      attributes.override_redirect = True;
      attributes.background_pixel = BlackPixel(d, screen);
      const Window window =
          XCreateWindow(d, DefaultRootWindow(d), monitor.bounds.left, monitor.bounds.top,
                        static_cast<unsigned>(monitor.bounds.width()),
                        static_cast<unsigned>(monitor.bounds.height()), 0, CopyFromParent,
                        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
      XMapRaised(d, window);
      windows_.push_back(window);
    }
  }

  std::mutex lock_;
  x11::display_ptr_t display_;
  bool use_gamma_;
  std::map<RRCrtc, gamma_ptr_t> saved_;
  std::vector<Window> windows_;
  bool blanked_ = false;
};

}  // namespace

std::unique_ptr<i_screen_blanker_t> make_x11_screen_blanker(bool use_gamma) {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  return std::make_unique<x11_blanker_t>(std::move(display), use_gamma);
}

}  // namespace platform
