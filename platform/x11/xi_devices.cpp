#include "platform/x11/xi_devices.h"

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

#include "platform/x11/x_connection.h"

namespace platform::x11 {

std::set<int> xtest_devices(Display* display) {
  std::set<int> result;
  x11::error_scope_t scope(display);
  const Atom marker = XInternAtom(display, "XTEST Device", True);
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count && devices != nullptr; ++i) {
    const XIDeviceInfo& device = devices[i];
    if (device.use != XISlavePointer && device.use != XISlaveKeyboard &&
        device.use != XIFloatingSlave) {
      continue;
    }
    bool xtest = device.name != nullptr && std::strstr(device.name, "XTEST") != nullptr;
    if (!xtest && marker != None) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XIGetProperty(display, device.deviceid, marker, 0, 1, False, AnyPropertyType, &type,
                        &format, &items, &after, &data) == Success) {
        xtest = type != None;
        if (data != nullptr) XFree(data);
      }
    }
    if (xtest) result.insert(device.deviceid);
  }
  if (devices != nullptr) XIFreeDeviceInfo(devices);
  return result;
}

std::set<int> physical_devices(Display* display) {
  const std::set<int> injected = xtest_devices(display);
  std::set<int> result;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count && devices != nullptr; ++i) {
    const XIDeviceInfo& device = devices[i];
    if (device.use != XISlavePointer && device.use != XISlaveKeyboard) continue;
    if (injected.count(device.deviceid) == 0) result.insert(device.deviceid);
  }
  if (devices != nullptr) XIFreeDeviceInfo(devices);
  return result;
}

bool xi2_opcode(Display* display, int& opcode) {
  int event = 0;
  int error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
  int major = 2;
  int minor = 2;
  return XIQueryVersion(display, &major, &minor) == Success &&
         (major > 2 || (major == 2 && minor >= 2));
}

void select_raw_events(Display* display, std::initializer_list<int> raw_types) {
  unsigned char raw[XIMaskLen(XI_LASTEVENT)] = {};
  for (const int type : raw_types) XISetMask(raw, type);
  unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(hierarchy, XI_HierarchyChanged);
  XIEventMask masks[2] = {{XIAllMasterDevices, sizeof raw, raw},
                          {XIAllDevices, sizeof hierarchy, hierarchy}};
  XISelectEvents(display, DefaultRootWindow(display), masks, 2);
  XSync(display, False);
}

void take_raw_events(Display* display, int opcode, std::set<int>& xtest,
                     const std::function<void(const XIRawEvent&, bool injected)>& take) {
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != opcode) continue;
    if (!XGetEventData(display, cookie)) continue;
    if (cookie->evtype == XI_HierarchyChanged) {
      xtest = xtest_devices(display);
    } else {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      take(*raw, xtest.count(raw->sourceid) != 0);
    }
    XFreeEventData(display, cookie);
  }
}

}  // namespace platform::x11
