// The session packet channel receiving envelopes: the envelope's reader on
// the link, then the inner packet through the channel's own registry and
// handler. Bytes received count the payloads only.

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "protocol/channel/packet_channel.h"
#include "protocol/peer/input_packets.h"

namespace {

struct receiver_t {
  void on_feedback(const base::auto_acquire_t<app::input_feedback_packet_t>& packet) {
    FUZZ_CHECK(packet->id() == 0x1c);
    ++handled;
  }
  int handled = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  app::test::fake_packet_link_t link;
  app::packet_channel_t lower(&link, 1, false);
  // A channel on the channel: envelopes inside envelopes.
  app::packet_channel_t upper(&lower, 2, false);
  receiver_t receiver;
  upper.set_handler(base::prot::member_packet_handler_t<app::input_feedback_packet_t, receiver_t>(
      &receiver, &receiver_t::on_feedback));
  link.deliver(std::vector<uint8_t>(data, data + size));
  FUZZ_CHECK(lower.statistics().bytes_received <= size);
  FUZZ_CHECK(upper.statistics().bytes_received <= lower.statistics().bytes_received);
  return 0;
}
