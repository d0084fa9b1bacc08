#pragma once
// The host's links over the real objects: the peer's nyx socket with its
// send buffer, and an IPC socket with its framed packet writer.

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_socket.h"
#include "relay/socket/nyx_socket.h"
#include "relay/vconn/send_buffer.h"
#include "service/host/host_links.h"

namespace app {

class nyx_peer_link_t : public i_peer_link_t {
 public:
  // `vouched`: what the transport vouches for the peer.
  nyx_peer_link_t(const tqnet::nyx_socket_ref_t& socket, const tqnet::send_buffer_ref_t& buffer,
                  const tqnet::peer_info_t& vouched)
      : socket_(socket), buffer_(buffer), peer_(vouched) {}

  const void* source() const override { return buffer_.get(); }
  const tqnet::packet_endpoint_t* endpoint() const override { return socket_.get(); }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override;
  void push_raw(const void* bytes, std::uint32_t length, std::uint32_t queue,
                std::uint8_t tag) override {
    buffer_->push_blob(bytes, length, queue, tag);
  }
  void flush_all() override { buffer_->drain(); }
  void set_rate_limit(std::uint32_t rate) override { buffer_->set_rate_limit(rate); }
  void send_control(std::uint32_t kind, std::uint32_t value) override {
    socket_->send_control(kind, &value);
  }
  const tqnet::peer_info_t& peer_info() const override { return peer_; }
  void add_packet_type(const service_packet_type_t& type, bool raw_copy) override {
    buffer_->add_packet_type(type.id, type.decoder(), type.factory, raw_copy);
  }

 private:
  tqnet::nyx_socket_ref_t socket_;
  tqnet::send_buffer_ref_t buffer_;
  tqnet::peer_info_t peer_;
};

class ipc_process_link_t : public i_process_link_t {
 public:
  // Both outlive the link; `socket` is the IPC socket the writer writes on.
  ipc_process_link_t(tqnet::packet_endpoint_t& socket, framed_packet_writer_t& writer)
      : socket_(socket), writer_(writer) {}

  const void* source() const override { return &writer_; }
  const tqnet::packet_endpoint_t* endpoint() const override { return &socket_; }
  result_t send(const tqnet::packet_t& packet) override { return writer_.send(packet); }
  void add_packet_type(const service_packet_type_t& type) override;

 private:
  tqnet::packet_endpoint_t& socket_;
  framed_packet_writer_t& writer_;
};

}  // namespace app
