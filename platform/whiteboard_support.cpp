#include "platform/whiteboard_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <string_view>

#include "platform/paths.h"

namespace platform {

bool whiteboard_available_for(std::uint32_t real_uid) { return real_uid != 0; }

bool whiteboard_available() {
  const auto uid = static_cast<std::uint32_t>(::getuid());
  // A test's super-user draws on the display server it started itself:
  // only in builds with the root seam, under a test's root, when asked.
  if (uid == 0 && root_seam_enabled() && !file_system_root().empty()) {
    const char* as_root = ::secure_getenv("KORVANE_WHITEBOARD_AS_ROOT");
    if (as_root != nullptr && std::string_view(as_root) == "1") return true;
  }
  return whiteboard_available_for(uid);
}

}  // namespace platform
