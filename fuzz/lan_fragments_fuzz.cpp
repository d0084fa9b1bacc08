// LAN discovery datagrams from anyone on the network: the input is cut into
// datagrams (a length byte before each) from two senders; the reassembler
// must stay within its bounds whatever arrives.

#include "fuzz/fuzz_check.h"
#include "net/lan_fragments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  tqnet::fragment_reassembler_t reassembler(64);
  const tqnet::net_address_t senders[2] = {tqnet::net_address_t::from_text("10.0.0.1:1"),
                                           tqnet::net_address_t::from_text("10.0.0.2:1")};
  size_t at = 0;
  for (int turn = 0; at < size; ++turn) {
    const size_t length = data[at++];
    const size_t take = length < size - at ? length : size - at;
    reassembler.add_fragment(fuzz::blob_of(data + at, take), senders[turn & 1]);
    at += take;
    FUZZ_CHECK(reassembler.pending_count() <= tqnet::fragment_reassembler_t::max_pending);
  }
  return 0;
}
