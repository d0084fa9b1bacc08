#include "platform/whiteboard_support.h"

#include <unistd.h>

namespace platform {

bool whiteboard_available_for(std::uint32_t real_uid) { return real_uid != 0; }

bool whiteboard_available() {
  return whiteboard_available_for(static_cast<std::uint32_t>(::getuid()));
}

}  // namespace platform
