#pragma once
// The host's links over the real objects: the peer's nyx socket with its
// send buffer, and an IPC socket with its framed packet writer.

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_socket.h"
#include "relay/socket/nyx_socket.h"
#include "relay/vconn/send_buffer.h"
#include "service/host/host_links.h"

namespace app {

inline link_figures_t figures_of(const tqnet::send_buffer_t& buffer) {
  link_figures_t figures;
  figures.rate = buffer.measured_throughput();
  figures.counters[0] = buffer.level();
  figures.counters[1] = buffer.open_queue_count();
  figures.counters[2] = buffer.block_limit();
  figures.counters[3] = buffer.frame_budget();
  return figures;
}

// What both peer links forward to their nyx socket and send buffer.
template <class link_interface_t>
class nyx_link_members_t : public link_interface_t {
 public:
  const void* source() const override { return buffer_.get(); }
  const tqnet::packet_endpoint_t* endpoint() const override { return socket_.get(); }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override {
    if (packet) buffer_->push_packet(*packet, queue, 0);
  }
  void push_raw(const void* bytes, std::uint32_t length, std::uint32_t queue,
                std::uint8_t tag) override {
    buffer_->push_blob(bytes, length, queue, tag);
  }
  void flush_all() override { buffer_->drain(); }
  void set_rate_limit(std::uint32_t rate) override { buffer_->set_rate_limit(rate); }
  void send_control(std::uint32_t kind, std::uint32_t value) override {
    socket_->send_control(kind, &value);
  }
  void add_packet_type(const service_packet_type_t& type, bool raw_copy) override {
    buffer_->add_packet_type(type.id, type.decoder(), type.factory, raw_copy);
  }
  void remove_packet_type(std::uint8_t id) override { buffer_->remove_packet_type(id); }
  std::uint8_t route_kind() override { return socket_->route_kind(); }
  bool is_peer_local() override { return socket_->is_peer_local(); }
  base::string_t cipher_description() override { return socket_->cipher_description(); }
  void watch_reroutes() override { socket_->set_reroute_notify(true); }
  void apply_block_limit() override { buffer_->apply_block_limit(); }
  void set_statistics_mode(std::uint8_t mode, double factor) override {
    buffer_->set_mode(mode, factor);
  }
  link_figures_t link_figures() override { return figures_of(*buffer_); }
  tqnet::connection_flags_t connection_flags() override {
    return tqnet::connection_flags_t(socket_->connection_flags());
  }
  tqnet::feature_word_t feature_word() override { return socket_->feature_word(); }
  std::uint64_t connection_value() override { return socket_->vconn_value(); }
  void send_account_token(const base::auto_blob_t& token) override {
    socket_->send_relay_packet(
        base::auto_acquire_t<tqnet::packet_0f_t>(new tqnet::packet_0f_t(account_token_control)),
        token);
  }

 protected:
  static constexpr std::uint16_t account_token_control = 8;

  nyx_link_members_t() = default;
  nyx_link_members_t(const tqnet::nyx_socket_ref_t& socket, const tqnet::send_buffer_ref_t& buffer)
      : socket_(socket), buffer_(buffer) {}

  tqnet::nyx_socket_ref_t socket_;
  tqnet::send_buffer_ref_t buffer_;
};

class nyx_peer_link_t : public nyx_link_members_t<i_peer_link_t> {
 public:
  // `vouched`: what the transport vouches for the peer.
  nyx_peer_link_t(const tqnet::nyx_socket_ref_t& socket, const tqnet::send_buffer_ref_t& buffer,
                  const tqnet::peer_info_t& vouched)
      : nyx_link_members_t(socket, buffer), peer_(vouched) {}

  const tqnet::peer_info_t& peer_info() const override { return peer_; }

 private:
  tqnet::peer_info_t peer_;
};

// The peer link of an outgoing run: a socket of its own over the service's
// connections, made on the run's fiber (its owner).
class nyx_outgoing_link_t : public nyx_link_members_t<i_outgoing_peer_link_t> {
 public:
  explicit nyx_outgoing_link_t(tqnet::i_nyx_conn_source_t* connections);
  ~nyx_outgoing_link_t() override;
  nyx_outgoing_link_t(const nyx_outgoing_link_t&) = delete;
  nyx_outgoing_link_t& operator=(const nyx_outgoing_link_t&) = delete;

  // What the relay vouched for once connected (nothing before).
  const tqnet::peer_info_t& peer_info() const override { return socket_->peer_info(); }
  void start_connect(const tqnet::net_address_t& target, const base::auto_blob_t& account_token,
                     bool direct, bool keepalive) override;
  void renew() override;

 private:
  void make();
  void drop();

  tqnet::i_nyx_conn_source_t* connections_;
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

// A host's own link to its session process: a fresh IPC socket (role 4),
// its writer and the process link over both.
struct ipc_process_channel_t {
  ipc_socket_t socket{4};
  framed_packet_writer_t writer{&socket, true};
  ipc_process_link_t link{socket, writer};
};

}  // namespace app
