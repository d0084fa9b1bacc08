#pragma once
// Internal to the X11 backends: the monitors of one connection.

#include <X11/Xlib.h>

#include <vector>

#include "platform/display/monitors.h"

namespace platform::x11 {

// RandR monitors (1.5), else the default screen as one monitor; ordered.
std::vector<monitor_t> list_monitors(Display* display);

// RandR's first event number, -1 without RandR.
int randr_event_base(Display* display);

// Whether an event on a watch of the root tells of changed monitors: RandR's
// notices and the root's own resize, nothing else sent to the root.
bool is_monitor_change(const XEvent& event, int randr_base, Window root);

}  // namespace platform::x11
