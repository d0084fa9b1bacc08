#pragma once
// How the handshake packet reaches a connection's fiber: entered into a send
// buffer's packet tables, and recognised in the first message of a
// handed-over connection.

#include "fiber/msg.h"
#include "rpc/net/service/handshake_packet.h"

namespace tqnet {
class send_buffer_t;
}  // namespace tqnet

namespace quiver_impl {

// Index 255: decoded and delivered as a packet message, never as a blob.
void register_handshake_packet(tqnet::send_buffer_t& buffer);

// The handshake packet of a packet message from this send buffer; empty for
// any other message, another packet type or another source.
base::auto_acquire_t<tqnet_handshake_packet_t> handshake_from(const fiber::msg_ref_t& msg,
                                                              const tqnet::send_buffer_t* buffer);

}  // namespace quiver_impl
