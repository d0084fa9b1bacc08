// One tunnel connection's bookkeeping under a peer faster than the socket:
// the peer's data (in order or not, of either form), credits and closes,
// mixed with a socket that takes a few bytes at a time, local reads, the
// local end of file and aborts. What waits for the socket never passes the
// write bound, what the socket takes is the peer's bytes in their order,
// credits never outrun what was written, reads keep to the window, and at
// most two closes go out.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "netservices/tunnel/tunnel_flow.h"

namespace {

// The byte at a position of the peer's stream: a slice out of place shows.
std::uint8_t stream_byte(std::uint64_t at) {
  return static_cast<std::uint8_t>(at * 131 + at / 251);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::max_input) return 0;
  app::tunnel_pump_limits_t limits;
  limits.read_chunk = 300;
  limits.write_bound = 4096;
  limits.window = 2048;
  limits.credit_quantum = 512;
  app::tunnel_flow_t flow(limits);
  flow.next_sequence();  // the opening packet
  std::uint32_t sequence = 0;
  std::uint64_t accepted = 0;  // peer bytes taken into the flow
  std::uint64_t credits = 0;
  std::uint32_t closes = 0;
  std::string bytes;
  bool room = true;
  for (std::size_t at = 0; at + 1 < size; at += 2) {
    const std::uint8_t op = data[at] & 0x0f;
    const std::uint8_t arg = data[at + 1];
    switch (op) {
      case 0:
      case 1:
      case 2: {
        // Data from the peer, mostly in order, mostly faster than taken.
        const std::size_t length = op == 2 ? 0 : std::size_t{arg} * 4;
        bytes.resize(length);
        for (std::size_t i = 0; i < length; ++i)
          bytes[i] = static_cast<char>(stream_byte(accepted + i));
        const std::uint32_t number = (data[at] & 0x10) != 0 ? arg : sequence;
        const std::size_t before = flow.pending_size();
        const app::tunnel_flow_t::verdict_t verdict =
            flow.on_data(number, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (verdict == app::tunnel_flow_t::verdict_t::ok) {
          sequence = number + 1;
          if (flow.pending_size() == before + length) accepted += length;
        } else {
          FUZZ_CHECK(flow.pending_size() == before);
          flow.abort();
        }
        break;
      }
      case 3:
        if (flow.on_close()) FUZZ_CHECK(flow.done());
        break;
      case 4:
      case 5: {
        // The socket takes a little; it must be the stream in order.
        const std::size_t take = std::min<std::size_t>(arg % 97, flow.pending_size());
        const std::uint64_t from = flow.written();
        for (std::size_t i = 0; i < take; ++i) {
          FUZZ_CHECK(static_cast<std::uint8_t>(flow.pending()[i]) == stream_byte(from + i));
        }
        flow.taken(take);
        FUZZ_CHECK(flow.written() == from + take);
        break;
      }
      case 6:
        if (flow.may_read(room)) {
          FUZZ_CHECK(flow.in_flight() < limits.window ||
                     flow.peer() == app::tunnel_flow_t::peer_t::plain);
          flow.sent(std::min<std::uint32_t>(arg * 2u, limits.read_chunk));
        }
        break;
      case 7:
        flow.on_local_eof();
        FUZZ_CHECK(!flow.may_read(room));
        break;
      case 8:
        room = (arg & 1) != 0;
        break;
      case 9:
        flow.peer_silent();
        break;
      case 10:
        if (arg == 0) flow.abort();
        break;
      default:
        flow.shut_write_due();
        break;
    }
    FUZZ_CHECK(flow.pending_size() <= limits.write_bound);
    FUZZ_CHECK(flow.written() + flow.pending_size() <= accepted);
    credits += flow.take_credits();
    FUZZ_CHECK(credits * limits.credit_quantum <= flow.written());
    closes += flow.take_closes();
    FUZZ_CHECK(closes <= 2);
    if (flow.peer() != app::tunnel_flow_t::peer_t::plain) {
      FUZZ_CHECK(flow.in_flight() < std::uint64_t{limits.window} + limits.read_chunk);
    }
  }
  return 0;
}
