#pragma once
// Framing modes: how a length prefix precedes each packet on a byte stream.
// The mode number is the width in bytes of the fixed prefixes; every prefix
// is big-endian.

#include <cstdint>

namespace base::prot {
class data_writer_t;
}

namespace tqnet {

enum framing_mode_t : uint8_t {
  framing_none = 0,  // payload bare, nothing received
  framing_u8 = 1,
  framing_u16 = 2,
  framing_u32 = 4,
  framing_varint = 5,  // var32, 1 to 5 bytes
};

// 0, 1, 2, 4 and 5; 3 and above 5 are not modes.
inline bool is_framing_mode(uint32_t mode) { return mode <= 5 && mode != 3; }

// The packet endpoint's exclusive bound: a payload is written only when its
// length is below it (0xFF, 0xFFFF, 0xFFFFFFFF; 0 for a non-mode).
uint32_t endpoint_payload_limit(uint32_t mode);

// The prefix of a payload of `length` bytes (nothing for mode 0).
void write_frame_prefix(base::prot::data_writer_t& writer, uint32_t mode, uint32_t length);

}  // namespace tqnet
