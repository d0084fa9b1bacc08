#include "platform/permission_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/home_dir.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

bool screen_grabs(Display* display) {
  x11::error_scope_t errors(display);
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
  const bool grabbed = image != nullptr && errors.error_after_reply() == 0;
  if (image != nullptr) XDestroyImage(image);
  return grabbed;
}

bool xtest_answers(Display* display) {
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(display, &event, &error, &major, &minor) == True;
}

bool home_readable() {
  if (runs_as_root()) return true;
  const std::string home = home_directory();
  if (home.empty()) return false;
  const int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

class system_probe_t final : public i_permission_probe_t {
 public:
  bool granted(permission_t permission) override {
    switch (permission) {
      case permission_t::screen_recording:
      case permission_t::accessibility: {
        const x11::display_ptr_t display = x11::open_display();
        if (display == nullptr) return false;
        return permission == permission_t::screen_recording ? screen_grabs(display.get())
                                                            : xtest_answers(display.get());
      }
      case permission_t::full_disk_access:
        return home_readable();
    }
    return false;
  }
};

}  // namespace

i_permission_probe_t& system_permission_probe() {
  static system_probe_t probe;
  return probe;
}

}  // namespace platform
