#pragma once
// Small process-environment helpers shared by many subsystems: the home and
// temporary directories, the console user, the calling thread's error
// number, short sleeps and a few integer helpers. The console user's name
// and uid are in base/host_info.h.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

// The home directory of the process's password entry; without one, the
// environment's HOME, which is then cached and returned from then on.
string_t home_directory();

// "/tmp" below the file-system root, cached on first use.
string_t temp_directory();

// The id of the main display (the first one when none is marked main);
// 0 when there is no display.
uint32_t main_display_id();

// The calling thread's errno.
int last_error_number();

// Sleeps the calling thread for at least that long (interrupted sleeps are
// resumed).
void sleep_ms(uint32_t milliseconds);

// The largest k with 2^k <= n for n >= 1; 0xFFFFFFFF for 0.
uint32_t log2_floor(uint32_t n);

// Always "en" here: the user-interface language is chosen elsewhere.
string_t system_language();

}  // namespace base
