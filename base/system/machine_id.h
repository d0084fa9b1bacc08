#pragma once
// A stable identifier of the machine for the device identity service: the
// SHA-1 of a fixed salt and the system's machine id, as 40 lower-case hex
// digits. Stable across restarts and reinstallation, different between
// machines.

#include "base/strings/string.h"

namespace base {

// Empty when the system has no machine id.
string_t machine_id();
// The identifier derived from one machine id text; empty for an empty text.
string_t machine_id_of(const string_t& system_id);

}  // namespace base
