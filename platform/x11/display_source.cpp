#include "platform/display_source.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/x11/monitor_list.h"
#include "platform/x11/x_connection.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {

namespace {

std::atomic<i_display_source_t*> installed{nullptr};

// Protocol errors are recorded against the request, not fatal: a setter
// may be refused, and an output or CRTC may vanish between two queries when
// a screen is unplugged (the query then gives null, which the callers skip).
using x_error_trap_t = x11::error_scope_t;
using x11::display_ptr_t;

struct resources_closer_t {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
using resources_ptr_t = std::unique_ptr<XRRScreenResources, resources_closer_t>;

struct crtc_closer_t {
  void operator()(XRRCrtcInfo* crtc) const { XRRFreeCrtcInfo(crtc); }
};
using crtc_ptr_t = std::unique_ptr<XRRCrtcInfo, crtc_closer_t>;

struct output_closer_t {
  void operator()(XRROutputInfo* output) const { XRRFreeOutputInfo(output); }
};
using output_ptr_t = std::unique_ptr<XRROutputInfo, output_closer_t>;

// No DISPLAY means no X server to ask; XOpenDisplay would fail the same way
// after a longer search.
display_ptr_t open_display() { return x11::open_display(); }

bool has_randr(Display* display, int wanted_minor) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return false;
  if (!XRRQueryVersion(display, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= wanted_minor);
}

bool has_randr_1_2(Display* display) { return has_randr(display, 2); }

const XRRModeInfo* find_mode(const XRRScreenResources& resources, RRMode id) {
  for (int i = 0; i < resources.nmode; ++i) {
    if (resources.modes[i].id == id) return &resources.modes[i];
  }
  return nullptr;
}

bool is_sideways(Rotation rotation) { return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0; }

struct active_output_t {
  RROutput output = 0;
  RRCrtc crtc = 0;
  display_info_t info;
  int x = 0;
  int y = 0;
};

std::vector<active_output_t> active_outputs(Display* display, Window root,
                                            XRRScreenResources& resources) {
  std::vector<active_output_t> result;
  for (int i = 0; i < resources.noutput; ++i) {
    const RROutput output_id = resources.outputs[i];
    output_ptr_t output(XRRGetOutputInfo(display, &resources, output_id));
    if (!output || output->crtc == 0 || output->connection == RR_Disconnected) continue;
    crtc_ptr_t crtc(XRRGetCrtcInfo(display, &resources, output->crtc));
    if (!crtc || crtc->mode == 0 || crtc->width == 0 || crtc->height == 0) continue;
    active_output_t entry;
    entry.output = output_id;
    entry.crtc = output->crtc;
    entry.x = crtc->x;
    entry.y = crtc->y;
    entry.info.id = static_cast<std::uint32_t>(output_id);
    entry.info.width = crtc->width;
    entry.info.height = crtc->height;
    entry.info.pixels_wide = crtc->width;
    entry.info.pixels_high = crtc->height;
    const bool sideways = is_sideways(crtc->rotation);
    for (int m = 0; m < output->nmode; ++m) {
      const XRRModeInfo* mode = find_mode(resources, output->modes[m]);
      if (mode == nullptr) continue;
      display_mode_t item;
      item.width = sideways ? mode->height : mode->width;
      item.height = sideways ? mode->width : mode->height;
      item.usable_for_desktop = (mode->modeFlags & (RR_Interlace | RR_DoubleScan)) == 0;
      item.handle = mode->id;
      entry.info.modes.push_back(item);
    }
    result.push_back(std::move(entry));
  }
  if (result.empty()) return result;
  // The main display: the primary output, else the one at the root's
  // origin, else the first.
  const RROutput primary = XRRGetOutputPrimary(display, root);
  auto main = std::find_if(result.begin(), result.end(),
                           [&](const active_output_t& e) { return e.output == primary; });
  if (main == result.end()) {
    main = std::find_if(result.begin(), result.end(),
                        [](const active_output_t& e) { return e.x == 0 && e.y == 0; });
  }
  if (main == result.end()) main = result.begin();
  main->info.is_main = true;
  const int origin_x = main->x;
  const int origin_y = main->y;
  for (active_output_t& entry : result) {
    entry.info.x = entry.x - origin_x;
    entry.info.y = entry.y - origin_y;
  }
  return result;
}

// Without RandR the X screens are the displays.
void list_screens(Display* display, std::vector<display_info_t>& out) {
  const int count = ScreenCount(display);
  for (int i = 0; i < count; ++i) {
    display_info_t info;
    info.id = static_cast<std::uint32_t>(i + 1);
    info.width = DisplayWidth(display, i);
    info.height = DisplayHeight(display, i);
    info.pixels_wide = static_cast<std::uint32_t>(DisplayWidth(display, i));
    info.pixels_high = static_cast<std::uint32_t>(DisplayHeight(display, i));
    info.is_main = i == DefaultScreen(display);
    display_mode_t mode;
    mode.width = info.pixels_wide;
    mode.height = info.pixels_high;
    info.modes.push_back(mode);
    out.push_back(std::move(info));
  }
}

// RandR 1.5 monitors are what the desktop shows as screens: one output may
// be split into several, and a monitor may have no output at all. Each is a
// display; one of an output takes that output's id and modes, so its mode
// can still be set.
std::vector<display_info_t> monitor_displays(const std::vector<monitor_t>& monitors,
                                             const std::vector<active_output_t>& outputs) {
  std::vector<display_info_t> result;
  const auto main =
      std::find_if(monitors.begin(), monitors.end(), [](const monitor_t& m) { return m.is_main; });
  const int origin_x = main != monitors.end() ? main->bounds.left : 0;
  const int origin_y = main != monitors.end() ? main->bounds.top : 0;
  for (const monitor_t& monitor : monitors) {
    const auto output = std::find_if(outputs.begin(), outputs.end(), [&](const active_output_t& e) {
      return e.info.id == monitor.id;
    });
    display_info_t info;
    if (output != outputs.end()) info = output->info;
    info.id = monitor.id;
    info.x = monitor.bounds.left - origin_x;
    info.y = monitor.bounds.top - origin_y;
    info.width = monitor.bounds.width();
    info.height = monitor.bounds.height();
    info.pixels_wide = static_cast<std::uint32_t>(monitor.bounds.width());
    info.pixels_high = static_cast<std::uint32_t>(monitor.bounds.height());
    info.is_main = monitor.is_main;
    if (info.modes.empty())
      info.modes.push_back({info.pixels_wide, info.pixels_high, true, false, 0});
    result.push_back(std::move(info));
  }
  return result;
}

class x11_source_t : public i_display_source_t {
 public:
  int list(std::vector<display_info_t>& out) override {
    out.clear();
    display_ptr_t display = open_display();
    if (!display) return 0;
    x_error_trap_t trap(display.get());
    if (!has_randr_1_2(display.get())) {
      list_screens(display.get(), out);
      return 0;
    }
    const Window root = DefaultRootWindow(display.get());
    resources_ptr_t resources(XRRGetScreenResourcesCurrent(display.get(), root));
    if (!resources) return BadImplementation;
    std::vector<active_output_t> outputs = active_outputs(display.get(), root, *resources);
    if (has_randr(display.get(), 5)) {
      out = monitor_displays(x11::list_monitors(display.get()), outputs);
      return 0;
    }
    for (active_output_t& entry : outputs) out.push_back(std::move(entry.info));
    return 0;
  }

  int set_mode(std::uint32_t display_id, const display_mode_t& mode) override {
    display_ptr_t display = open_display();
    if (!display) return BadImplementation;
    x_error_trap_t trap(display.get());
    if (!has_randr_1_2(display.get())) return BadImplementation;
    const Window root = DefaultRootWindow(display.get());
    resources_ptr_t resources(XRRGetScreenResourcesCurrent(display.get(), root));
    if (!resources) return BadImplementation;
    const std::vector<active_output_t> outputs = active_outputs(display.get(), root, *resources);
    const auto target = std::find_if(outputs.begin(), outputs.end(), [&](const active_output_t& e) {
      return e.info.id == display_id;
    });
    if (target == outputs.end()) return BadMatch;
    const auto known =
        std::find_if(target->info.modes.begin(), target->info.modes.end(),
                     [&](const display_mode_t& m) { return m.handle == mode.handle; });
    if (known == target->info.modes.end()) return BadMatch;
    crtc_ptr_t crtc(XRRGetCrtcInfo(display.get(), resources.get(), target->crtc));
    if (!crtc) return BadImplementation;

    // The screen must hold every display once the mode is set.
    int screen_width = 0;
    int screen_height = 0;
    for (const active_output_t& entry : outputs) {
      const bool is_target = entry.crtc == target->crtc;
      const int w = is_target ? static_cast<int>(known->width) : static_cast<int>(entry.info.width);
      const int h =
          is_target ? static_cast<int>(known->height) : static_cast<int>(entry.info.height);
      screen_width = std::max(screen_width, entry.x + w);
      screen_height = std::max(screen_height, entry.y + h);
    }
    int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
    if (XRRGetScreenSizeRange(display.get(), root, &min_w, &min_h, &max_w, &max_h)) {
      if (screen_width > max_w || screen_height > max_h) return BadValue;
      screen_width = std::max(screen_width, min_w);
      screen_height = std::max(screen_height, min_h);
    }
    const int screen = DefaultScreen(display.get());
    const int current_width = DisplayWidth(display.get(), screen);
    const int current_height = DisplayHeight(display.get(), screen);
    const bool grow = screen_width > current_width || screen_height > current_height;

    trap.clear();
    // Keeps the screen's density when its size changes.
    const auto set_screen_size = [&] {
      const int mm_w = static_cast<int>(screen_width * 25.4 / 96.0);
      const int mm_h = static_cast<int>(screen_height * 25.4 / 96.0);
      XRRSetScreenSize(display.get(), root, screen_width, screen_height, mm_w, mm_h);
    };
    if (grow) set_screen_size();
    const Status status =
        XRRSetCrtcConfig(display.get(), resources.get(), target->crtc, CurrentTime, crtc->x,
                         crtc->y, known->handle, crtc->rotation, crtc->outputs, crtc->noutput);
    if (status != RRSetConfigSuccess) {
      trap.error();
      return status;
    }
    if (!grow && (screen_width != current_width || screen_height != current_height)) {
      set_screen_size();
    }
    return trap.error();
  }
};

}  // namespace

i_display_source_t& x11_display_source() {
  static x11_source_t source;
  return source;
}

i_display_source_t& display_source() {
  i_display_source_t* source = installed.load();
  return source != nullptr ? *source : x11_display_source();
}

void set_display_source(i_display_source_t* source) { installed.store(source); }

bool find_display(std::uint32_t id, display_info_t& out) {
  std::vector<display_info_t> displays;
  if (display_source().list(displays) != 0) return false;
  for (display_info_t& display : displays) {
    if (display.id == id) {
      out = std::move(display);
      return true;
    }
  }
  return false;
}

double max_backing_scale() {
  std::vector<display_info_t> displays;
  if (display_source().list(displays) != 0) return 0;
  double scale = 0;
  for (const display_info_t& display : displays) scale = std::max(scale, display.backing_scale);
  return scale;
}

}  // namespace platform
