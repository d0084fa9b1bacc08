#pragma once
// Keeps the local user's physical keyboards and pointers from reaching the
// desktop while a remote user works, and tells what keys they press
// meanwhile. Input that a program injects (XTest on X11) still passes.

#include <cstdint>
#include <memory>

namespace platform {

struct input_block_event_t {
  enum kind_t : std::uint8_t { none = 0, key_down = 10, other = 1 };
  enum key_t : std::uint8_t { key_other = 0, key_escape = 53, key_return = 36 };
  kind_t kind = none;
  key_t key = key_other;
};

class i_input_block_source_t {
 public:
  virtual ~i_input_block_source_t() = default;
  // Takes the physical devices away from the desktop; false when it cannot
  // (no display, no right).
  virtual bool start() = 0;
  // The next event of a blocked device within `timeout_ms`; false when none came.
  virtual bool next(input_block_event_t& event, int timeout_ms) = 0;
  // Gives the devices back.
  virtual void stop() = 0;
};

// The console display (DISPLAY) through XInput 2: every physical slave
// keyboard and pointer grabbed, the XTest devices left alone. Null without
// a server or XInput 2.2.
std::unique_ptr<i_input_block_source_t> make_x11_input_block_source();

// Whether that source could hold anything on the console display: the
// server speaks XInput 2.2 and has a physical keyboard or pointer. Opens
// and closes a connection of its own.
bool x11_input_block_available();

}  // namespace platform
