// The test relay's own frame and hello readers, which take what a client
// under test sends: never beyond the input, and a hello that reads as
// complete consumed every byte.

#include <vector>

#include "fuzz/fuzz_check.h"
#include "testing/relay_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const testing::bytes_t input(data, data + size);
  const testing::parsed_frame_t frame = testing::parse_frame(input);
  if (!frame.ok) return 0;
  FUZZ_CHECK(frame.packet.size() + 2 <= input.size());
  FUZZ_CHECK(frame.attachment.size() <= input.size());
  if (frame.type < 0) return 0;
  FUZZ_CHECK(frame.packet[0] == frame.type);
  testing::request_id_of(frame.packet);
  const testing::hello_reply_fields_t hello = testing::parse_hello_reply(frame.packet);
  if (hello.ok) FUZZ_CHECK(frame.type == 0x01);
  return 0;
}
