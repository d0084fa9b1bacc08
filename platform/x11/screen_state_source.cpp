#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <mutex>

#include "platform/display/screen_state.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

class x11_screen_state_source_t final : public i_screen_state_source_t {
 public:
  explicit x11_screen_state_source_t(x11::display_ptr_t display) : display_(std::move(display)) {
    int event = 0, error = 0;
    saver_ = XScreenSaverQueryExtension(display_.get(), &event, &error) != 0;
    dpms_ = DPMSQueryExtension(display_.get(), &event, &error) != 0 && DPMSCapable(display_.get());
  }

  std::optional<screen_state_t> query() override {
    std::lock_guard<std::mutex> guard(lock_);
    Display* d = display_.get();
    if (x11::connection_lost(d)) return std::nullopt;
    screen_state_t state;
    if (saver_) {
      XScreenSaverInfo* info = XScreenSaverAllocInfo();
      if (info == nullptr) return std::nullopt;
      if (XScreenSaverQueryInfo(d, DefaultRootWindow(d), info) != 0)
        state.saver_on = info->state == ScreenSaverOn;
      XFree(info);
    }
    if (dpms_) {
      CARD16 level = DPMSModeOn;
      BOOL enabled = False;
      if (DPMSInfo(d, &level, &enabled) != 0) state.asleep = enabled && level != DPMSModeOn;
    }
    if (x11::connection_lost(d)) return std::nullopt;
    return state;
  }

 private:
  std::mutex lock_;
  x11::display_ptr_t display_;
  bool saver_ = false;
  bool dpms_ = false;
};

}  // namespace

std::unique_ptr<i_screen_state_source_t> make_x11_screen_state_source() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  return std::make_unique<x11_screen_state_source_t>(std::move(display));
}

}  // namespace platform
