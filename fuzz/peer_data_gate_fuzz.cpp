// The peer's data on its way to the session process, with the frame
// numbers and slice counts of its tile slices as the peer chose them, and
// a link that opens, closes and holds what it likes: everything accepted
// reaches the link whole and in order, the holds and resumes alternate,
// and a link that has taken everything leaves the stream running.

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "service/host/peer_data_gate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  bool open = true;
  std::uint32_t pending = 0;
  std::vector<std::string> taken;
  std::vector<std::string> accepted;
  std::vector<bool> holds;
  app::peer_data_gate_t gate(
      {[&](const tqnet::packet_t& packet) {
         if (!open) return false;
         const auto& envelope = static_cast<const app::channel_envelope_packet_t&>(packet);
         auto& payload = const_cast<base::byte_buffer_t&>(envelope.payload);
         taken.emplace_back(reinterpret_cast<const char*>(payload.peek(payload.size())),
                            payload.size());
         return true;
       },
       [&] { return pending; }},
      [&](bool hold) {
        FUZZ_CHECK(hold == holds.empty() || hold != holds.back());
        holds.push_back(hold);
      });
  std::size_t at = 0;
  // Each step: a control byte, then a payload of the length it names.
  while (at < size) {
    const std::uint8_t control = data[at++];
    open = (control & 0x80) == 0;
    pending = static_cast<std::uint32_t>(control & 0x30) << 16;  // 0 to 3 MiB
    if ((control & 0x40) != 0) {
      gate.retry();
      continue;
    }
    const std::size_t length = std::min<std::size_t>(control & 0x0f, size - at);
    std::string bytes(reinterpret_cast<const char*>(data + at), length);
    at += length;
    app::peer_data_gate_t::envelope_ref_t envelope(new app::channel_envelope_packet_t);
    envelope->payload.append(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<std::uint32_t>(bytes.size()));
    FUZZ_CHECK(gate.forward(envelope));
    accepted.push_back(bytes);
    FUZZ_CHECK(gate.waiting_bytes() == 0 || gate.stream_held());
  }
  open = true;
  pending = 0;
  FUZZ_CHECK(!gate.retry());
  FUZZ_CHECK(!gate.stream_held());
  FUZZ_CHECK(taken == accepted);
  return 0;
}
