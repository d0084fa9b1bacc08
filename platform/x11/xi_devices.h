#pragma once
// Internal to the X11 backends: the slave devices of XInput 2, told apart
// into those through which XTest injects and the physical ones.

#include <X11/Xlib.h>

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

}  // namespace platform::x11
