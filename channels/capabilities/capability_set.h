#pragma once
// This side's capability record and the text form of a capability set, as
// the sessions announce and log them.

#include <cstdint>

#include "base/strings/string.h"
#include "protocol/records/capabilities.h"

namespace app {

inline constexpr std::uint64_t capability_remote_restart = 1ull << 14;
inline constexpr std::uint64_t capability_file_transfer = 0xc0000;  // server and client
inline constexpr std::uint64_t capability_quality_adaptive = 1ull << 37;
inline constexpr std::uint64_t capability_block_session_record = 1ull << 40;
inline constexpr std::uint64_t capability_remote_restart_pw = 1ull << 44;

// What the record depends on beyond the build: the process's rights and the
// disk-encryption answers.
struct local_capability_facts_t {
  bool superuser = false;
  bool encryption_off = false;  // base::filevault_disabled
  bool encryption_on = false;   // base::filevault_enabled
};

// The facts of this process: its real user id and the encryption answers.
local_capability_facts_t current_capability_facts();

// The record for the given facts, with this build's system code and version.
capabilities_t local_capabilities(const local_capability_facts_t& facts);
// Computed afresh on every call.
capabilities_t local_capabilities();

inline bool has_quality_adaptive(const capabilities_t& caps) {
  return (caps.bits & capability_quality_adaptive) != 0;
}
inline bool has_block_session_record(const capabilities_t& caps) {
  return (caps.bits & capability_block_session_record) != 0;
}

// The bit of a capability name ("keyboard2" is 3); -1 for an unknown name.
int capability_index(const char* name);

// The names of the set bits in bit order, joined by ", "; a bit without a
// name appears as its decimal index.
base::string_t capability_names(std::uint64_t bits);

}  // namespace app
