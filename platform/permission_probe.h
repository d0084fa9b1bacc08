#pragma once
// What this machine grants the program, tested afresh on every call: the
// screen (the console display opens and a grab of it succeeds), input
// (the display's XTest extension answers) and files (the home folder can be
// read; root always can). Nothing is cached.

#include <cstdint>

namespace platform {

enum class permission_t : std::int32_t {
  screen_recording = 0,
  accessibility = 1,  // injected keyboard and pointer input
  full_disk_access = 2,
};

class i_permission_probe_t {
 public:
  virtual ~i_permission_probe_t() = default;
  virtual bool granted(permission_t permission) = 0;
};

// The X server in DISPLAY and the process's home.
i_permission_probe_t& system_permission_probe();

}  // namespace platform
