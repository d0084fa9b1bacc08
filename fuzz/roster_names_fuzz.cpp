// The names logged for a roster reply's req_type and an invitation event,
// both numbers a peer or the relay sends: every number has a name, and a
// number outside the tables gets the fallback.
//
// Input: two 32-bit numbers (big-endian).

#include <cstring>

#include "base/wire/data_reader.h"
#include "fuzz/fuzz_check.h"
#include "protocol/service/roster_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::prot::data_reader_be_t in(data, static_cast<uint32_t>(size));
  in.set_throw_on_error(false);
  std::uint32_t req_type = 0;
  std::uint32_t event = 0;
  in.read_u32(req_type);
  in.read_u32(event);
  const char* roster = app::roster_req_type_name(req_type);
  FUZZ_CHECK(roster != nullptr && std::strncmp(roster, "req_", 4) == 0);
  const bool known = req_type != 0 && req_type < app::roster_req_type_count;
  FUZZ_CHECK(known == (std::strcmp(roster, "req_invalid") != 0));
  const char* invitation = app::invitation_event_name(event);
  FUZZ_CHECK(invitation != nullptr && *invitation != '\0');
  if (event == 0 || event == 17 || event > 23) FUZZ_CHECK(std::strcmp(invitation, "unknown") == 0);
  return 0;
}
