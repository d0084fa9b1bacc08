#pragma once
// Whether the service will hold the console's keyboards and pointers for a
// backend's sessions. Two checks meet there: the service takes a block
// request only from the console user's own backend (never root's, whose
// sessions may be anyone's), and the service itself can hold the devices
// only as root or as that console user's own service.

#include <cstdint>

namespace app {

struct local_block_facts_t {
  std::uint32_t backend_uid = 0;
  std::uint32_t service_uid = 0;
  std::uint32_t console_uid = 0;  // 0: nobody, or the login screen
  bool system_wide = false;
};

inline bool service_blocks_for(const local_block_facts_t& facts) {
  if (facts.console_uid == 0 || facts.backend_uid != facts.console_uid) return false;
  if (facts.system_wide) return facts.service_uid == 0;
  return facts.service_uid == facts.backend_uid;
}

}  // namespace app
