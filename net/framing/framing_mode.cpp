/*
 * Gives the payload bound for each framing mode and writes the matching length prefix.
 */
#include "net/framing/framing_mode.h"

#include "base/wire/data_writer.h"

namespace tqnet {

uint32_t endpoint_payload_limit(uint32_t mode) {
  switch (mode) {
    case framing_u8:
      return 0xFF;
    case framing_u16:
      return 0xFFFF;
    case framing_none:
    case framing_u32:
    case framing_varint:
      return 0xFFFFFFFF;
    default:
      // Refuses even an empty payload, as 0 is not below 0.
      return 0;
  }
}

// Lengths are narrowed unchecked, so callers test the bound first: 300 in mode 1 would go out as
// 44.
void write_frame_prefix(base::prot::data_writer_t& writer, uint32_t mode, uint32_t length) {
  switch (mode) {
    case framing_u8:
      writer.write_u8(static_cast<uint8_t>(length));
      break;
    case framing_u16:
      writer.write_u16(static_cast<uint16_t>(length));
      break;
    case framing_u32:
      writer.write_u32(length);
      break;
    case framing_varint:
      writer.write_varint32(length);
      break;
    default:
      break;
  }
}

}  // namespace tqnet
