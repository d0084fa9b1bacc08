#pragma once
// The network RPC service object: the faces that clients and connections
// call, over the service's decisions and a transport that dials peers and
// runs release timers. Calls run on the service fiber, one at a time.

#include <cstdint>

#include "rpc/net/interfaces/listener.h"
#include "rpc/net/service/service_core.h"

namespace quiver_impl {

// Internal faces of the service object, called directly by its connections.
class i_tqnet_close_handler_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id = close_handler_interface_id;
  virtual void close_requested(const std::uint64_t& peer) = 0;
  virtual void close_cancelled(const std::uint64_t& peer) = 0;
};

class i_tqnet_storage_provider_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id = storage_provider_interface_id;
  virtual quiver::object_ref_t get_storage_object(const guid_t& id) = 0;
};

// What the service needs of the network below it.
class i_tqnet_transport_t {
 public:
  virtual ~i_tqnet_transport_t() = default;
  virtual bool is_registered() = 0;
  // Dials the peer and returns the connection once its handshake is done
  // (or the peer's own crossing connection registered meanwhile, then empty);
  // throws quiver::except_t with the failure's code.
  virtual service_connection_ref_t dial(std::uint64_t peer) = 0;
  // Serves one pending event of the service fiber while a caller waits;
  // false when nothing can change any more.
  virtual bool serve_once() = 0;
  virtual std::uint64_t start_release_timer(std::uint32_t delay_ms) = 0;
  virtual void reconnect() = 0;
};

class tqnet_service_t final
    : public quiver::object_t<i_tqnet_service_t, i_tqnet_close_handler_t,
                              i_tqnet_storage_provider_t, i_tqnet_connection_info_t,
                              quiver_debug::i_tqnet_connection_lifecycle_t> {
 public:
  static constexpr std::uint32_t default_release_delay_ms = 30000;
  // Bounds the steps an acquire serves while its peer dials or closes.
  static constexpr int max_wait_steps = 10000;

  tqnet_service_t(i_tqnet_transport_t* transport, bool verbose = false);

  // i_tqnet_service_t
  std::uint64_t register_client(const quiver::rpc_address_t& address,
                                const service_listener_ref_t& service_listener,
                                const connection_listener_ref_t& connection_listener) override;
  bool set_storage_object(const guid_t& storage_id, const storage_entry_t& entry) override;
  bool unset_storage_object(const guid_t& storage_id) override;
  quiver::unknown_ref_t get_object(const guid_t& storage_id) override;
  tqnet_connection_ref_t acquire_connection(const std::uint64_t& peer,
                                            const quiver::rpc_address_t& caller,
                                            const connection_listener_ref_t& listener) override;
  void release_connection(const std::uint64_t& peer, const quiver::rpc_address_t& caller) override;
  void tqnet_reconnect() override;
  // Close handler and storage provider
  void close_requested(const std::uint64_t& peer) override { core_.peer_close_request(peer); }
  void close_cancelled(const std::uint64_t& peer) override { core_.close_cancelled(peer); }
  quiver::object_ref_t get_storage_object(const guid_t& id) override {
    return core_.storage_reference(id);
  }
  // i_tqnet_connection_info_t
  connection_info_t get_connection_info(const std::uint64_t& peer) override {
    return core_.connection_info(peer);
  }
  // i_tqnet_connection_lifecycle_t
  bool is_connection_expired(const std::uint64_t& peer) override {
    return core_.is_connection_expired(peer);
  }

  // From the transport: a handed-over or accepted connection whose hello
  // named `peer`; false when the tie-break rejects it.
  bool offer_incoming(std::uint64_t peer, const service_connection_ref_t& connection);
  void on_timer(std::uint64_t timer_id) { core_.on_timer(timer_id); }
  void on_registration_changed(bool registered, std::uint64_t client_id) {
    core_.registration_changed(registered, client_id);
  }
  // True when the service should stop now.
  bool on_address_logout();
  void set_release_delay(std::uint32_t ms) { release_delay_ms_ = ms; }
  service_core_t& core() { return core_; }

 private:
  std::function<std::uint64_t()> timer_starter();

  i_tqnet_transport_t* transport_;
  service_core_t core_;
  base::logger_t logger_;
  std::uint32_t release_delay_ms_ = default_release_delay_ms;
};

}  // namespace quiver_impl
