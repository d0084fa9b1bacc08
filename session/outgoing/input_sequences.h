#pragma once
// The two sequence counters of the input packets: one for keys, texts and
// the secure attention sequence, one for pointer and motion events. Each
// packet takes the value before an atomic increment, truncated to 8 bits,
// so the first carries 0 and numbers stay unique across threads.

#include <atomic>
#include <cstdint>

namespace app {

struct input_sequences_t {
  std::uint8_t next_key() { return static_cast<std::uint8_t>(key.fetch_add(1)); }
  std::uint8_t next_pointer() { return static_cast<std::uint8_t>(pointer.fetch_add(1)); }

  std::atomic<std::uint32_t> key{0};
  std::atomic<std::uint32_t> pointer{0};
};

}  // namespace app
