#include "session/incoming/session_serial.h"

namespace app {

std::uint32_t next_session_serial() {
  static session_serial_counter_t counter;
  return counter.next();
}

}  // namespace app
