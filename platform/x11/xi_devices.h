#pragma once
// Internal to the X11 backends: the slave devices of XInput 2, told apart
// into those through which XTest injects and the physical ones.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <functional>
#include <initializer_list>
#include <set>

namespace platform::x11 {

// The devices through which XTest injects: the server marks them with the
// device property "XTEST Device"; their names end in "XTEST pointer" or
// "XTEST keyboard" where the property is missing.
std::set<int> xtest_devices(Display* display);

// Slave keyboards and pointers that are not XTest devices.
std::set<int> physical_devices(Display* display);

// The XInput extension's major opcode when the server speaks XInput 2.2 or
// later; false otherwise.
bool xi2_opcode(Display* display, int& opcode);

// Selects, on the root window, the raw events `raw_types` of the master
// devices (whose raw events name the physical device as their source) and
// the hierarchy's changes of every device, and waits for the server.
void select_raw_events(Display* display, std::initializer_list<int> raw_types);

// Serves the pending events of a connection that selected raw events
// (`opcode` is XInput's): keeps `xtest` (the XTest devices) current through
// the hierarchy's changes and hands on each raw event with whether an XTest
// device made it.
void take_raw_events(Display* display, int opcode, std::set<int>& xtest,
                     const std::function<void(const XIRawEvent&, bool injected)>& take);

}  // namespace platform::x11
