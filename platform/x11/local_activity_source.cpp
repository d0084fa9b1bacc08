#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <cstring>
#include <set>

#include "platform/input/local_activity.h"
#include "platform/x11/event_loop.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/xi_devices.h"

namespace platform {

namespace {

using x11::xtest_devices;

class x11_activity_source_t : public i_local_activity_source_t {
 public:
  x11_activity_source_t(x11::display_ptr_t display, int opcode) : opcode_(opcode) {
    Display* d = display.get();
    xtest_ = xtest_devices(d);
    x11::select_raw_events(d, {XI_RawMotion, XI_RawKeyPress, XI_RawButtonPress});
    loop_.start(std::move(display), "local_input", [this](Display* d) { return step(d); });
  }

  std::uint64_t activity_count() override { return local_.load(std::memory_order_acquire); }
  std::uint64_t injected_count() override { return injected_.load(std::memory_order_acquire); }

 private:
  int step(Display* d) {
    if (d == nullptr) return -1;
    x11::take_raw_events(d, opcode_, xtest_, [this](const XIRawEvent&, bool injected) {
      (injected ? injected_ : local_).fetch_add(1, std::memory_order_acq_rel);
    });
    return 1000;
  }

  int opcode_;
  std::set<int> xtest_;
  std::atomic<std::uint64_t> local_{0};
  std::atomic<std::uint64_t> injected_{0};
  x11::event_loop_t loop_;
};

}  // namespace

std::unique_ptr<i_local_activity_source_t> make_x11_local_activity_source() {
  x11::display_ptr_t display = x11::open_display();
  if (!display) return nullptr;
  int opcode = 0;
  if (!x11::xi2_opcode(display.get(), opcode)) return nullptr;
  return std::make_unique<x11_activity_source_t>(std::move(display), opcode);
}

}  // namespace platform
