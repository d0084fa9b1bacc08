#include "service/host/real_links.h"

namespace app {

void nyx_peer_link_t::push(const tqnet::packet_ref_t& packet, std::uint32_t queue) {
  if (packet) buffer_->push_packet(*packet, queue, 0);
}

void ipc_process_link_t::add_packet_type(const service_packet_type_t& type) {
  if (!writer_.registry().has_factory(type.id)) {
    writer_.registry().add_factory(type.id, type.decoder());
  }
  const tqnet::packet_msg_factory_t factory = type.factory;
  writer_.set_handler(type.id,
                      [factory](framed_packet_writer_t& writer, const tqnet::packet_ref_t& packet) {
                        return factory(&writer, packet, 0, 0);
                      });
}

}  // namespace app
