#pragma once
// A machine's screen split into two RandR monitors side by side, as a
// desktop with two monitors lays it out: the right one keeps the server's
// output, the left one has none. Both go again with this object, and the
// output's own monitor comes back over the whole screen.

#include <string>

#include "platform/x11/x_client_test_util.h"

namespace e2e {

class x_split_monitors_t {
 public:
  // `display` outlives this; the split is at `left_width` pixels.
  x_split_monitors_t(Display* display, int left_width) : display_(display) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root());
    if (resources == nullptr) return;
    const RROutput output = resources->noutput > 0 ? resources->outputs[0] : 0;
    XRRFreeScreenResources(resources);
    if (output == 0) return;
    const int width = DisplayWidth(display_, DefaultScreen(display_));
    const int height = DisplayHeight(display_, DefaultScreen(display_));
    split_ = add("E2E-RIGHT", left_width, 0, width - left_width, height, output) &&
             add("E2E-LEFT", 0, 0, left_width, height, 0);
  }
  // Only monitors that are there: the server refuses to delete another.
  ~x_split_monitors_t() {
    for (const char* name : {"E2E-LEFT", "E2E-RIGHT"}) {
      if (listed(name)) XRRDeleteMonitor(display_, root(), XInternAtom(display_, name, False));
    }
    XSync(display_, False);
  }
  x_split_monitors_t(const x_split_monitors_t&) = delete;
  x_split_monitors_t& operator=(const x_split_monitors_t&) = delete;

  bool split() const { return split_; }

 private:
  Window root() const { return DefaultRootWindow(display_); }
  bool add(const std::string& name, int x, int y, int w, int h, RROutput output) {
    return platform::test::set_randr_monitor(display_, name, x, y, w, h, output) && listed(name);
  }
  bool listed(const std::string& name) const {
    const Atom wanted = XInternAtom(display_, name.c_str(), False);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, root(), False, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || monitors[i].name == wanted;
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return found;
  }

  Display* display_;
  bool split_ = false;
};

}  // namespace e2e
