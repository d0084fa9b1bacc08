#include "service/host/real_links.h"

#include "net/framing/framing_mode.h"

namespace app {

nyx_outgoing_link_t::nyx_outgoing_link_t(tqnet::i_nyx_conn_source_t* connections)
    : connections_(connections) {
  make();
}

nyx_outgoing_link_t::~nyx_outgoing_link_t() { drop(); }

void nyx_outgoing_link_t::make() {
  socket_ = tqnet::nyx_socket_ref_t(new tqnet::nyx_socket_t(connections_, tqnet::framing_none));
  buffer_ = tqnet::send_buffer_ref_t(new tqnet::send_buffer_t(socket_.get(), true));
  socket_->set_receiving(true);
  socket_->set_framing_mode(tqnet::framing_varint);
}

void nyx_outgoing_link_t::drop() {
  // Nothing of the buffer may reach the run's fiber after it.
  buffer_->detach();
  socket_->join_worker();
  buffer_ = tqnet::send_buffer_ref_t();
  socket_ = tqnet::nyx_socket_ref_t();
}

void nyx_outgoing_link_t::renew() {
  drop();
  make();
}

void nyx_outgoing_link_t::start_connect(const tqnet::net_address_t& target,
                                        const base::auto_blob_t& account_token, bool direct,
                                        bool keepalive) {
  socket_->set_keepalive(keepalive);
  socket_->connect(target, account_token,
                   direct ? tqnet::connection_flags_t::direct : std::uint8_t{0});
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
