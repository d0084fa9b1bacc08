#pragma once
// The records of the telemetry connection: a user's consent record (18
// bytes on the wire) and a filter entry of the server's configuration (8
// bytes). Their text forms and meaning belong to the telemetry.

#include <cstdint>

namespace app {

struct consent_record_t {
  std::uint32_t client_id = 0;  // 0 in records made by a reporter
  std::uint16_t user_key = 0;
  std::uint64_t time = 0;   // wall-clock microseconds since 1970
  std::uint32_t value = 0;  // 0: no consent; otherwise a bit set

  template <class io_t>
  void fields(io_t& io) {
    io.u32(client_id).u16(user_key).u64(time).u32(value);
  }
};

struct telemetry_filter_t {
  enum kind_t : std::uint8_t { kind_subcategory = 0, kind_category = 1 };
  std::uint8_t kind = 0;
  std::uint8_t category = 0;
  std::uint8_t subcategory = 0;
  std::uint8_t level = 0;  // 0 blocks, 255 counts as no entry
  std::uint32_t mask = 0;

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u8(category).u8(subcategory).u8(level).u32(mask);
  }
};

}  // namespace app
