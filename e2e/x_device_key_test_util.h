#pragma once
// Keys of a machine's own keyboard: the X server's physical keyboard device
// ("Xvfb keyboard"), not the XTest one a session's injector uses, so a local
// input block holds them back. Include after gtest: Xlib's macros would
// rename its identifiers.

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <string>

#include "e2e/x_screen_test_util.h"

namespace e2e {

class x_device_keyboard_t {
 public:
  x_device_keyboard_t(const std::string& display, int netns_fd) : screen_(display, netns_fd) {
    if (!screen_.open()) return;
    Display* d = screen_.display();
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(d, &count);
    XID id = 0;
    for (int i = 0; i < count; ++i) {
      const char* name = devices[i].name;
      if (devices[i].use == IsXExtensionKeyboard && std::strstr(name, "XTEST") == nullptr)
        id = devices[i].id;
    }
    if (devices != nullptr) XFreeDeviceList(devices);
    if (id != 0) device_ = XOpenDevice(d, id);
  }
  ~x_device_keyboard_t() {
    if (device_ != nullptr) XCloseDevice(screen_.display(), device_);
  }
  x_device_keyboard_t(const x_device_keyboard_t&) = delete;
  x_device_keyboard_t& operator=(const x_device_keyboard_t&) = delete;

  bool ready() const { return device_ != nullptr; }
  // A press and release of the key code, as the user at the console types it.
  bool press(unsigned keycode) {
    if (device_ == nullptr) return false;
    Display* d = screen_.display();
    XTestFakeDeviceKeyEvent(d, device_, keycode, True, nullptr, 0, 0);
    XTestFakeDeviceKeyEvent(d, device_, keycode, False, nullptr, 0, 0);
    XSync(d, False);
    return true;
  }

 private:
  x_screen_t screen_;
  XDevice* device_ = nullptr;
};

}  // namespace e2e
