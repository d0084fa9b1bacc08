// A link's ring as a process of another user may leave it: the fuzzer is
// that peer, writing through the ring's rules or scribbling over the
// header. The reader must stay inside the segment and take no more than the
// capacity; the writer must find no more room than there is. While nobody
// scribbles, what the reader takes is exactly what the writer put, and the
// reader is told to wake the writer after a take from a full ring.
//
// Input: a script of steps, each an operation byte and its argument:
//   0 x(12)  the header's 12 bytes are replaced with x
//   1 n(2)   the reader takes up to n * 64 bytes
//   2 n(2)   the writer appends n * 64 bytes (a running byte pattern)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/ipc/ipc_ring.h"
#include "fuzz/fuzz_check.h"

namespace {

std::uint32_t u16_at(const std::uint8_t* p) { return p[0] | (std::uint32_t(p[1]) << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::max_input) return 0;
  alignas(8) static std::uint8_t memory[app::ipc_ring_t::byte_size];
  static std::vector<std::uint8_t> chunk(0xffff * 64);
  app::ipc_ring_t setup(memory);
  setup.init();
  app::ipc_ring_t reader(memory);
  app::ipc_ring_t writer(memory);
  bool scribbled = false;
  std::uint8_t next_put = 0;
  std::uint8_t next_taken = 0;
  std::uint64_t put = 0;
  std::uint64_t taken_total = 0;
  std::size_t at = 0;
  // Bounded: every step consumes input.
  while (at < size) {
    const std::uint8_t op = data[at++] % 3;
    if (op == 0) {
      if (size - at < 12) break;
      std::memcpy(memory, data + at, 12);
      at += 12;
      scribbled = true;
      continue;
    }
    if (size - at < 2) break;
    const std::uint32_t length = u16_at(data + at) * 64;
    at += 2;
    std::uint32_t moved = 0;
    if (op == 1) {
      std::uint32_t held = 0;
      bool wake_writer = false;
      const bool ok = reader.take(chunk.data(), length, moved, held, wake_writer);
      FUZZ_CHECK(moved <= length && moved <= app::ipc_ring_t::capacity && moved <= held);
      FUZZ_CHECK(!wake_writer || moved != 0);
      if (!scribbled) {
        FUZZ_CHECK(ok && held == put - taken_total);
        // Alone, the writer found the ring full exactly when it was.
        FUZZ_CHECK(wake_writer == (moved != 0 && held == app::ipc_ring_t::capacity));
        for (std::uint32_t i = 0; i < moved; ++i) FUZZ_CHECK(chunk[i] == next_taken++);
      }
      taken_total += moved;
    } else {
      for (std::uint32_t i = 0; i < length; ++i) chunk[i] = static_cast<std::uint8_t>(next_put + i);
      std::uint32_t before = 0;
      const bool had_room = writer.used(before);
      const bool ok = writer.append(chunk.data(), length, moved);
      FUZZ_CHECK(ok == had_room);
      FUZZ_CHECK(!ok || (before <= app::ipc_ring_t::capacity &&
                         moved <= app::ipc_ring_t::capacity - before && moved <= length));
      if (!scribbled)
        FUZZ_CHECK(ok && moved == std::min(length, app::ipc_ring_t::capacity - before));
      next_put = static_cast<std::uint8_t>(next_put + moved);
      put += moved;
    }
  }
  return 0;
}
