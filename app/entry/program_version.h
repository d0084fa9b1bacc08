#pragma once
// The program's own version and the names it builds on. IPC object names,
// the version query and the start-up log all take their numbers from here,
// so processes of one build agree on them without asking each other.

#include <cstdint>

#include "base/strings/key_prefix.h"
#include "base/strings/version.h"

namespace app {

inline constexpr uint32_t version_major = 9;
inline constexpr uint32_t version_minor = 0;
inline constexpr uint32_t version_patch = 0;
// The build's date and time as the decimal number yyyymmddhhmmss.
inline constexpr uint64_t version_build = 20250205153009ull;
inline constexpr const char* version_branch = "release/mac_9.0.x";

// The source revision this executable was built from (40 hex digits; zeros
// when the tree was not a git checkout).
const char* source_revision();

// The full record: the numbers above, the revision and the branch.
base::version_t korvane_version();

// Makes korvane_version() the process's program version
// (base::program_version()); later calls change nothing.
void publish_program_version();

// The prefix of settings keys and named system objects: "tq", or what the
// custom build set (app::load_custom_build) before anything else ran.
inline const char* key_prefix() { return base::key_prefix(); }

}  // namespace app
