#pragma once
// A usage event as packet 0x5d carries it whole: a reference-counted record
// shared by its producer, queues and packets. Only the record and its wire
// form live here; making and batching events belongs to the usage reporter.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/strings/string.h"

namespace app {

class usage_event_t : public base::acquirable_t {
 public:
  // u64 time, u16 sequence, u32 client id, u16 user key, u16 instance, u8
  // category, u8 subcategory, str name, str payload (20 fixed bytes).
  template <class io_t>
  void fields(io_t& io) {
    io.u64(time).u16(sequence).u32(client_id).u16(user_key).u16(instance);
    io.u8(category).u8(subcategory).str(name).str(payload);
  }

  std::uint64_t time = 0;  // wall-clock microseconds since 1970
  std::uint16_t sequence = 0;
  std::uint32_t client_id = 0;
  std::uint16_t user_key = 0;
  std::uint16_t instance = 0;
  std::uint8_t category = 0;
  std::uint8_t subcategory = 0;
  base::string_t name;
  base::string_t payload;  // the payload's text form
};

using usage_event_ref_t = base::auto_acquire_t<usage_event_t>;

}  // namespace app
