#pragma once
// Random bytes and numbers from the TLS library's cryptographic generator,
// its result always checked: a failed draw never hands out predictable or
// zeroed bytes.

#include <cstdint>

#include "base/memory/blob.h"

namespace base {

// n random bytes (ids, nonces, keys, salts). Callers do not test the result,
// so a failing generator throws base::exception_t.
auto_blob_t random_blob(uint32_t n);
// n random bytes; a result without storage when the generator fails.
auto_blob_t secure_random_blob(uint32_t n);
// 64 random bits; throws base::exception_t when the generator fails.
uint64_t random_u64();
// A value in [0, limit), 0 for a limit of 0; throws base::exception_t when
// the generator fails.
uint32_t random_below(uint32_t limit);
// Seeds the C library generator (rand) for the code that draws from it.
void seed_random();

}  // namespace base
