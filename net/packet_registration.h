#pragma once
// The network layer's packet table: for each class a link receives, its
// decoder and its packet_msg_t factory, installed together.

#include <cstdint>

#include "base/wire/packet_registry.h"
#include "net/packet_channel.h"
#include "net/packet_msg.h"

namespace tqnet {

struct network_packet_type_t {
  std::uint8_t id;
  base::prot::packet_factory_t (*decoder)();
  packet_msg_factory_t factory;
};

template <class P>
network_packet_type_t network_packet_type() {
  return {static_cast<std::uint8_t>(P::header_word >> 8), &base::prot::make_packet_factory<P>,
          &make_packet_msg<P>};
}

// The table, in id order.
const network_packet_type_t* network_packet_types(std::uint32_t& count);

// Installs every class of the table; safe to call again on the same channel.
void register_network_packet_types(packet_channel_t& channel);

}  // namespace tqnet
