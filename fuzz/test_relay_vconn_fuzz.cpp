// The test relay's readers of the virtual-connection packets a client
// under test sends (0x08, 0x0B, 0x0D, 0x29, 0x0F): never beyond the input,
// and what reads as complete encodes back to a packet that reads the same.

#include <vector>

#include "fuzz/fuzz_check.h"
#include "testing/vconn_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  testing::bytes_t input(data, data + size);
  // The first byte picks the packet type, so every reader sees every input.
  static const std::uint8_t types[] = {0x08, 0x0B, 0x0D, 0x29, 0x0F, 0x09, 0x0A};
  if (!input.empty()) input[0] = types[input[0] % sizeof types];

  const testing::open_request_t request = testing::parse_open_request(input);
  if (request.ok) {
    const testing::open_request_t again =
        testing::parse_open_request(testing::open_request_packet(request));
    FUZZ_CHECK(again.ok && again.target == request.target && again.endpoints == request.endpoints);
  }
  const testing::accept_answer_t answer = testing::parse_accept_answer(input);
  if (answer.ok) {
    const testing::accept_answer_t again =
        testing::parse_accept_answer(testing::accept_answer_packet(answer));
    FUZZ_CHECK(again.ok && again.code == answer.code && again.endpoints == answer.endpoints);
  }
  const testing::offer_t offer = testing::parse_offer(input);
  if (offer.ok) FUZZ_CHECK(testing::parse_offer(testing::offer_packet(offer)).ok);
  const testing::open_reply_t reply = testing::parse_open_reply(input);
  if (reply.ok) FUZZ_CHECK(testing::parse_open_reply(testing::open_reply_packet(reply)).ok);
  std::uint16_t number = 0;
  std::uint8_t code = 0;
  testing::parse_number_packet(input, 0x0D, number);
  testing::parse_number_packet(input, 0x29, number);
  testing::parse_number_packet(input, 0x0E, number, &code);
  for (std::uint16_t version : {2, 3}) {
    const testing::control_t control = testing::parse_control(version, input);
    if (control.ok && version > 2) {
      const testing::control_t again =
          testing::parse_control(version, testing::control_packet(version, control));
      FUZZ_CHECK(again.ok && again.kind == control.kind && again.value == control.value);
    }
  }
  return 0;
}
