// The send buffer's receive path over a stream of frame bytes that arrives
// in arbitrary pieces: the same entries per queue come out whatever the
// split, no entry is longer than the bound, and bad input closes the link
// in both runs alike.
//
// Input: one byte for the piece size, then the received bytes.

#include <algorithm>
#include <string>
#include <vector>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fuzz/fuzz_check.h"
#include "net/framing/packet_endpoint.h"
#include "net/packets/relay_requests.h"
#include "relay/vconn/send_buffer.h"

namespace {

// Endpoint stub with no transport behind it: writes report full success and reads give nothing, so
// received bytes reach the buffer only through the messages that receive() posts.
class null_endpoint_t : public tqnet::packet_endpoint_t {
 public:
  null_endpoint_t() : packet_endpoint_t(tqnet::framing_none) {}
  void request_send_notification() override {}
  uint32_t write(const void*, uint32_t length) override { return length; }
  uint32_t read(void*, uint32_t) override { return 0; }
};

// What one run produced, kept so two runs can be compared. The outer index of queues is the queue
// number, so collect() checks that a number is below 11 before indexing with it.
struct run_t {
  std::vector<std::vector<std::string>> queues = std::vector<std::vector<std::string>>(11);
  int packets = 0;
  int closes = 0;
  bool broken = false;
};

void collect(run_t& run, const fiber::msg_ref_t& msg, const void* endpoint) {
  if (auto* blob = fiber::msg_cast<tqnet::blob_msg_t>(msg)) {
    FUZZ_CHECK(blob->queue < 11 && blob->tag == 0);
    FUZZ_CHECK(blob->payload.size() <= tqnet::send_buffer_t::max_entry_bytes);
    run.queues[blob->queue].emplace_back(reinterpret_cast<const char*>(blob->payload.data()),
                                         blob->payload.size());
  } else if (auto* packet = fiber::msg_cast<tqnet::packet_msg_t<tqnet::packet_15_t>>(msg)) {
    FUZZ_CHECK(packet->second_word < 11);
    ++run.packets;
    // The fixed text marks the packet's place among the queue's blobs, so order is compared but
    // the packet's fields are not. A blob may hold the same text, hence the separate count.
    run.queues[packet->second_word].emplace_back("packet");
  } else if (tqnet::endpoint_event<tqnet::packet_endpoint_t::close_msg_t>(
                 static_cast<const tqnet::packet_endpoint_t*>(endpoint), msg)) {
    ++run.closes;
  }
}

// Feeds the bytes in chunks of piece, which must not be 0 or the loop would never advance.
run_t receive(const uint8_t* data, size_t size, size_t piece) {
  run_t run;
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    null_endpoint_t endpoint;
    tqnet::send_buffer_ref_t buffer(new tqnet::send_buffer_t(&endpoint, true));
    buffer->add_packet_type(0x15, base::prot::make_packet_factory<tqnet::packet_15_t>(),
                            &tqnet::make_packet_msg<tqnet::packet_15_t>, false);
    for (size_t at = 0; at < size; at += piece) {
      const size_t n = std::min(piece, size - at);
      fiber::post(fiber::current(),
                  fiber::msg_ref_t(new tqnet::packet_endpoint_t::data_msg_t(
                      &endpoint, base::auto_blob_t(data + at, static_cast<uint32_t>(n)))));
      // Empties the fiber's queue before the next chunk is posted, until a null message ends the
      // loop.
      for (fiber::msg_ref_t msg = fiber::current()->pop_message(true); msg;
           msg = fiber::current()->pop_message(true))
        collect(run, msg, &endpoint);
    }
    // Read before the next line drops the reference.
    run.broken = buffer->receive_broken();
    buffer = tqnet::send_buffer_ref_t();
  });
  scheduler.run();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > fuzz::max_input) return 0;
  // Gives 1 to 29. With a first byte of 32 the piece is 4, and 9 payload bytes arrive as 4, 4 and
  // 1.
  const size_t piece = 1 + data[0] % 29;
  // A piece of size exceeds the payload by one, so everything arrives in a single message.
  const run_t whole = receive(data + 1, size - 1, size);
  const run_t pieces = receive(data + 1, size - 1, piece);
  FUZZ_CHECK(whole.broken == pieces.broken);
  FUZZ_CHECK(whole.closes == (whole.broken ? 1 : 0));
  FUZZ_CHECK(pieces.closes == whole.closes);
  // Entries delivered before a break are not compared, only the break and its single close.
  if (!whole.broken) {
    FUZZ_CHECK(whole.queues == pieces.queues);
    FUZZ_CHECK(whole.packets == pieces.packets);
  }
  return 0;
}
