#include "rpc/core/except.h"
#include "rpc/net/service/service_connection.h"
#include "rpc/net/service/service_link.h"

namespace quiver_impl {
namespace {

// The service's fibers over the network's connection object.
class network_link_t final : public i_service_link_t {
 public:
  network_link_t(tqnet_service_connection_t* connection, std::uint32_t handshake_wait_ms)
      : connection_(connection) {
    connection_->set_handshake_wait(handshake_wait_ms);
  }
  quiver::i_unknown_t* object() override {
    return static_cast<i_tqnet_service_connection_t*>(connection_.get());
  }
  std::uint64_t peer() override { return connection_->peer_client_id(); }
  std::int32_t connect(tqnet::connection_mgr_t* manager) override {
    if (manager == nullptr) return static_cast<std::int32_t>(quiver::rc::socket_error);
    return static_cast<std::int32_t>(connection_->connect(manager));
  }
  void accept(tqnet::connection_mgr_t* manager, tqnet::nyx_socket_t* listener) override {
    connection_->accept(manager, listener);
  }
  int wait_handshake() override {
    const auto handshake = connection_->wait_handshake();
    return handshake.received ? handshake.type : -1;
  }
  void send_accept() override { connection_->send_accept(); }
  void send_reject() override { connection_->send_reject(); }
  void run() override { connection_->run(); }

 private:
  tqnet_service_connection_ref_t connection_;
};

class network_link_maker_t final : public i_service_link_maker_t {
 public:
  service_link_ptr_t outgoing(const link_context_t& c, std::uint64_t peer) override {
    return std::make_unique<network_link_t>(
        new tqnet_service_connection_t(c.flags, c.own_client_id, peer, c.storage_provider,
                                       c.close_handler),
        c.handshake_wait_ms);
  }
  service_link_ptr_t accepting(const link_context_t& c) override {
    return std::make_unique<network_link_t>(
        new tqnet_service_connection_t(c.flags, c.own_client_id, c.storage_provider,
                                       c.close_handler),
        c.handshake_wait_ms);
  }
  service_link_ptr_t handed_over(const link_context_t& c, std::uint64_t peer,
                                 const base::auto_acquire_t<tqnet::nyx_socket_t>& socket,
                                 const tqnet::send_buffer_ref_t& buffer) override {
    return std::make_unique<network_link_t>(
        new tqnet_service_connection_t(c.flags, c.own_client_id, peer, c.storage_provider,
                                       c.close_handler, socket, buffer),
        c.handshake_wait_ms);
  }
};

}  // namespace

i_service_link_maker_t* network_link_maker() {
  static network_link_maker_t maker;
  return &maker;
}

}  // namespace quiver_impl
