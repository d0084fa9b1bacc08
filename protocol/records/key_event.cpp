#include "protocol/records/key_event.h"

namespace app {

const char* key_event_kind_name(std::uint8_t kind) {
  switch (kind) {
    case key_event_t::op_key:
      return "op_key";
    case key_event_t::op_char_key:
      return "op_char_key";
    case key_event_t::op_char:
      return "op_char";
    default:
      return "unknown";
  }
}

}  // namespace app
