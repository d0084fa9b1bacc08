#pragma once
// One RPC connection to a peer machine, on a fiber of its own with a runtime
// of its own: the combined socket and its send buffer, the handshake, and
// the serving loop that carries the frames of the client apartments. The
// service drives the handshake directly on the connection's fiber; the
// service fiber and the clients reach the object through proxies of the
// in-process apartment afterwards.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "fiber/msg.h"
#include "relay/socket/nyx_socket.h"
#include "relay/vconn/send_buffer.h"
#include "rpc/core/runtime.h"
#include "rpc/net/interfaces/service.h"
#include "rpc/net/service/connection_core.h"
#include "rpc/net/service/handshake_packet.h"
#include "rpc/net/service/service_object.h"

namespace tqnet {
class connection_mgr_t;
class manager_conn_source_t;
}  // namespace tqnet

namespace quiver_impl {

class tqnet_service_connection_t final
    : public quiver::object_t<i_tqnet_connection_t, i_tqnet_service_connection_t,
                              quiver::i_rpc_address_observer_t, i_tqnet_socket_info_t> {
 public:
  // Outcome of wait_handshake.
  struct handshake_t {
    bool received = false;
    std::uint8_t type = 0;
  };

  // Nested storage requests on one connection stop here (resource_error):
  // each level is a frame of the fiber's stack.
  static constexpr int max_request_depth = 16;

  // Outgoing: dialled by this machine (running).
  tqnet_service_connection_t(std::uint32_t flags, std::uint64_t own_client_id,
                             std::uint64_t peer_client_id, i_tqnet_storage_provider_t* storage,
                             i_tqnet_close_handler_t* close_handler);
  // Accepting: the peer is known from its hello (passive).
  tqnet_service_connection_t(std::uint32_t flags, std::uint64_t own_client_id,
                             i_tqnet_storage_provider_t* storage,
                             i_tqnet_close_handler_t* close_handler);
  // Handed over with its socket and send buffer, whose hello has been read
  // (passive, hello received). The send buffer must carry the handshake
  // packet's entry (register_handshake_packet).
  tqnet_service_connection_t(std::uint32_t flags, std::uint64_t own_client_id,
                             std::uint64_t peer_client_id, i_tqnet_storage_provider_t* storage,
                             i_tqnet_close_handler_t* close_handler,
                             const tqnet::nyx_socket_ref_t& socket,
                             const tqnet::send_buffer_ref_t& send_buffer);
  ~tqnet_service_connection_t() override;

  // --- driven by the service on the connection's fiber ---

  // Dials the peer and says hello: 0 once the peer accepted, else a quiver
  // code (connection_rejected, client_id_offline, invalid_client_id,
  // socket_closed, e_fail, fiber_quit). Other messages that arrive meanwhile
  // are posted back to the fiber, in order, before it returns.
  std::uint32_t connect(tqnet::connection_mgr_t* manager);
  // Takes the listener's next incoming connection; socket_error when the
  // socket cannot start accepting. Nothing when a socket exists already.
  void accept(tqnet::connection_mgr_t* manager, tqnet::nyx_socket_t* listener);
  // Consumes one message: the peer's handshake packet, or nothing. A hello
  // sets the peer's client id, but only when it names the peer that the
  // transport authenticated; any other hello counts as no packet. A peer
  // that sends nothing within the handshake wait counts as none too.
  handshake_t wait_handshake();
  // How long wait_handshake waits, for an accepted hello or a dial's answer.
  void set_handshake_wait(std::uint32_t limit_ms) { handshake_wait_ms_ = limit_ms; }
  // Nothing goes out for a passive connection without a hello from the
  // transport's peer: the caller finds the connection closed.
  void send_accept();
  void send_reject();
  // Serves until the host reports quit or the socket ends.
  void run();
  // One event of the fiber.
  void step();
  // One frame from the peer; quiver::except_t for a short frame.
  void on_frame(const base::auto_blob_t& frame);

  std::uint64_t peer_client_id() const { return core_.peer(); }
  bool passive() const { return passive_; }
  bool running() const { return running_; }
  bool hello_received() const { return hello_received_; }
  // The peer's client id as the transport knows it (the relay's peer
  // record); 0 without socket or record.
  std::uint64_t transport_peer() const;
  // A handed-over connection's first packet may be taken only when it is a
  // hello from the transport's peer (32-bit id, not 0).
  static bool handover_acceptable(const tqnet_handshake_packet_t& packet,
                                  const tqnet::nyx_socket_t& socket);

  // --- i_tqnet_connection_t ---
  quiver::object_ref_t get_storage_object(const guid_t& storage_id) override;
  void post(const base::auto_blob_t& message) override;
  // --- i_tqnet_service_connection_t ---
  void add_listener(const quiver::rpc_address_t& address,
                    const connection_listener_ref_t& listener) override;
  void remove_listener(const quiver::rpc_address_t& address) override;
  void set_listeners(const connection_listener_map_t& listeners) override;
  void close(bool local) override;
  void reject_close() override;
  // --- i_rpc_address_observer_t ---
  void on_rpc_address_logout(const rpc_address_logout_t& logout) override;
  // --- i_tqnet_socket_info_t ---
  connection_info_t get_connection_info() override;

  // For tests and diagnostics.
  const connection_listener_map_t& listeners() const { return core_.listeners(); }
  bool close_requested() const { return core_.close_requested(); }
  std::size_t pending_count() const { return core_.pending_count(); }
  tqnet::nyx_socket_t* socket() const { return socket_.get(); }
  tqnet::send_buffer_t* send_buffer() const { return buffer_.get(); }

 private:
  tqnet_service_connection_t(std::uint32_t flags, std::uint64_t own_client_id,
                             std::uint64_t peer_client_id, i_tqnet_storage_provider_t* storage,
                             i_tqnet_close_handler_t* close_handler, bool passive,
                             bool hello_received);
  connection_core_t::hooks_t make_hooks();
  void open_socket(tqnet::connection_mgr_t* manager);
  void send_frame(const base::auto_blob_t& frame);
  void push_handshake(std::uint8_t type);
  // A close or error report of the socket, as a quiver code; 0 for any
  // other message.
  std::uint32_t socket_report_code(const fiber::msg_ref_t& msg) const;
  // Every message of the socket's end: close, error, or an offline peer.
  bool is_socket_end(const fiber::msg_ref_t& msg) const;
  void stop(std::uint32_t code);
  void drop_socket();
  void detach_from_runtime();

  mutable base::logger_t logger_;
  std::uint32_t flags_;
  std::uint64_t own_;
  base::auto_acquire_t<i_tqnet_storage_provider_t> storage_;
  base::auto_acquire_t<i_tqnet_close_handler_t> close_handler_;
  quiver::runtime_ref_t runtime_;
  base::auto_acquire_t<quiver::i_runtime_host_t> host_;
  bool passive_;
  bool running_;
  bool hello_received_;
  bool observing_ = false;
  int request_depth_ = 0;
  std::uint32_t handshake_wait_ms_ = default_handshake_wait_ms;
  // Declared before the socket: the socket holds it until it goes.
  std::unique_ptr<tqnet::manager_conn_source_t> source_;
  tqnet::nyx_socket_ref_t socket_;
  // Goes before the socket, whose endpoint it writes to.
  tqnet::send_buffer_ref_t buffer_;
  connection_core_t core_;
};

using tqnet_service_connection_ref_t = base::auto_acquire_t<tqnet_service_connection_t>;

}  // namespace quiver_impl
