/*
 * Draws from the TLS library's generator through one checked helper, and each caller decides
 * whether a failure throws or gives a blob without storage. seed_random stands apart: it seeds
 * rand from the clock.
 */
#include "base/crypto/random.h"

#include <openssl/rand.h>
#include <sys/time.h>

#include <cstdlib>

#include "base/error/exception.h"

namespace base {

namespace {

bool draw(void* out, uint32_t n) {
  if (n == 0) return true;
  // RAND_bytes takes an int count; draw large requests in pieces.
  auto* bytes = static_cast<unsigned char*>(out);
  while (n > 0) {
    const uint32_t piece = n > 0x40000000u ? 0x40000000u : n;
    if (RAND_bytes(bytes, static_cast<int>(piece)) != 1) return false;
    bytes += piece;
    n -= piece;
  }
  return true;
}

[[noreturn]] void throw_generator_failed() {
  throw exception_t("The random number generator failed.");
}

}  // namespace

auto_blob_t random_blob(uint32_t n) {
  auto_blob_t out(n);
  if (!draw(out.data(), n)) throw_generator_failed();
  return out;
}

auto_blob_t secure_random_blob(uint32_t n) {
  auto_blob_t out(n);
  if (!draw(out.data(), n)) return auto_blob_t();
  return out;
}

uint64_t random_u64() {
  uint64_t value = 0;
  if (!draw(&value, sizeof value)) throw_generator_failed();
  return value;
}

// Scales a 32-bit draw to the limit instead of taking a remainder: with a limit of 10, a draw of
// 0x80000000 gives 5 and the largest draw, 0xFFFFFFFF, gives 9.
uint32_t random_below(uint32_t limit) {
  if (limit == 0) return 0;
  uint32_t value = 0;
  if (!draw(&value, sizeof value)) throw_generator_failed();
  // The high word of a 64-bit product stays below the limit.
  return static_cast<uint32_t>((static_cast<uint64_t>(value) * limit) >> 32);
}

void seed_random() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::srand(static_cast<uint32_t>(now.tv_sec) + static_cast<uint32_t>(now.tv_usec));
}

}  // namespace base
