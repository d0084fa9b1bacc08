#pragma once
// Text forms of durations, local times, large numbers and UUIDs, and two
// byte statistics that rate how guessable a password is.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

// "HH:MM:SS" (or "HH:MM" without seconds) of a duration in microseconds;
// hours are not limited to two digits.
string_t duration_text(uint64_t microseconds, bool with_seconds);

// The current local time as "HH:MM".
string_t local_time_text();
// The current local date and time as "YYYY-MM-DD, HH:MM".
string_t local_datetime_text();

// Up to 999999 the plain number; from 1000000 on, groups of three digits
// separated by blanks ("1 234 567").
string_t grouped_number_text(uint32_t value);

// Lower-case hex in the 8-4-4-4-12 pattern, bytes in their given order.
string_t uuid_text(const uint8_t (&bytes)[16]);

// The Shannon entropy in bits per byte; 0 for no bytes.
double shannon_entropy(const uint8_t* bytes, uint32_t count);

// The sum of |b[i+1] - b[i]| over neighbouring bytes taken as signed 8-bit
// values, divided by the count (not by the number of pairs); 0 for no bytes.
float mean_neighbour_difference(const uint8_t* bytes, uint32_t count);

}  // namespace base
