#pragma once
// The packet numbers of one side of a file-manager session: every 0x28 and
// 0x29 record that side sends takes the next, from any thread, wrapping at 256.

#include <atomic>
#include <cstdint>

namespace app {

class file_sequence_source_t {
 public:
  virtual ~file_sequence_source_t() = default;
  virtual std::uint8_t next_sequence() = 0;
};

class file_sequence_counter_t final : public file_sequence_source_t {
 public:
  std::uint8_t next_sequence() override { return next_.fetch_add(1, std::memory_order_relaxed); }
  // A new peer process counts from 0 again.
  void reset() { next_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint8_t> next_{0};
};

}  // namespace app
