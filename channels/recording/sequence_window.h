#pragma once
// Maps recorded sequence numbers of one stream into the numbering the
// viewing session sees: tracks which numbers are complete (all their parts
// seen), lets extra packets (stream controls) be inserted between recorded
// ones, and drains: refuses new numbers until everything open is complete.
// Numbers are bytes; every comparison is relative to the lowest open one.

#include <cstdint>
#include <deque>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/wire/packet_registry.h"

namespace app {

class sequence_window_t {
 public:
  enum state_t : std::int32_t { state_normal = 0, state_draining = 1, state_drained = 2 };
  enum result_t : std::int32_t { admitted = 0, refused = 1, out_of_window = 2 };

  // The registry knows 0x43; the owner adds the stream's other types.
  explicit sequence_window_t(std::uint8_t kind, bool verbose = false);
  sequence_window_t(const sequence_window_t&) = delete;
  sequence_window_t& operator=(const sequence_window_t&) = delete;

  base::prot::packet_registry_t& registry() { return registry_; }

  // The bytes may be replaced by the packet renumbered.
  std::int32_t admit_packet(base::auto_blob_t& packet);
  std::int32_t admit(std::uint8_t number, std::uint8_t part_count, std::uint8_t& slot);
  // 0 with the number taken, 2 when the window is full.
  std::int32_t next_insert_slot(std::uint8_t& slot);

  void begin_drain();
  bool is_drained() const { return state_ == state_drained; }
  void reset_state() { state_ = state_normal; }

  std::int32_t state() const { return state_; }
  std::uint8_t low() const { return low_; }
  std::uint8_t high() const { return high_; }
  std::uint8_t base() const { return base_; }
  bool is_present(std::uint8_t number) const { return present_[number] != 0; }
  bool is_empty() const { return low_ == high_ && present_[low_] == 0; }

 private:
  // a lies after b, counting from low.
  bool after(std::uint8_t a, std::uint8_t b) const {
    return static_cast<std::uint8_t>(a - low_) > static_cast<std::uint8_t>(b - low_);
  }
  void mark(std::uint8_t slot, std::uint8_t part_count);
  void close_low();

  bool verbose_;
  base::logger_t logger_;
  base::prot::packet_registry_t registry_;
  std::uint8_t kind_;
  std::int32_t state_ = state_normal;
  std::uint8_t base_ = 0;
  std::uint8_t low_ = 0;
  std::uint8_t high_ = 0;
  std::uint8_t remaining_[256] = {};
  std::uint8_t present_[256] = {};
  std::deque<std::uint8_t> inserted_;
};

}  // namespace app
