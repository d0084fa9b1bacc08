#include "rpc/net/service/handshake_intake.h"

#include "base/wire/packet_registry.h"
#include "net/packet_msg.h"
#include "relay/vconn/send_buffer.h"

namespace quiver_impl {

void register_handshake_packet(tqnet::send_buffer_t& buffer) {
  buffer.add_packet_type(tqnet_handshake_packet_t::type_id,
                         base::prot::make_packet_factory<tqnet_handshake_packet_t>(),
                         &tqnet::make_packet_msg<tqnet_handshake_packet_t>, false);
}

base::auto_acquire_t<tqnet_handshake_packet_t> handshake_from(const fiber::msg_ref_t& msg,
                                                              const tqnet::send_buffer_t* buffer) {
  if (buffer == nullptr) return {};
  return tqnet::packet_from<tqnet_handshake_packet_t>(msg, buffer);
}

}  // namespace quiver_impl
