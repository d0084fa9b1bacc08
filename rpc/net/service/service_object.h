#pragma once
// The network RPC service object. It lives on the service fiber, which
// publishes it and runs its loop on the runtime's host: clients' calls,
// the work its connection fibers queue for it, release timers and the quit
// and kill events all arrive there. Every RPC connection runs on a fiber of
// its own; dial, connect and accept fibers are children of the service
// fiber. Everything runs on the one scheduler thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "base/logging/logger.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/core/dispatcher.h"
#include "rpc/core/runtime.h"
#include "rpc/net/interfaces/listener.h"
#include "rpc/net/service/identity_provider.h"
#include "rpc/net/service/service_core.h"
#include "rpc/net/service/service_link.h"

namespace quiver_impl {

class publication_t;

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

// Wakes the service fiber: work was queued for it.
class connection_update_msg_t : public fiber::message_t<connection_update_msg_t> {
 public:
  static constexpr const char msg_name[] = "connection_update_msg_t";
};
// Tells a rejected waiter that its peer's connection registered.
class fib_connect_msg_t : public fiber::message_t<fib_connect_msg_t> {
 public:
  static constexpr const char msg_name[] = "fib_connect_msg_t";
};

inline constexpr const char quit_event_name[] = "quiver_tqnet_quit_event";
inline constexpr const char kill_event_name[] = "quiver_tqnet_kill_event";

struct tqnet_service_settings_t {
  std::uint32_t flags = 1;
  std::uint32_t release_delay_ms = 30000;
  // How long a dial the peer rejected waits for the peer's own connection.
  std::uint32_t rejected_wait_ms = 10000;
  // How long an accepted connection may take to say hello, and a dial's
  // peer to answer it.
  std::uint32_t handshake_wait_ms = default_handshake_wait_ms;
  // Where the service publishes itself (tests run several in one process).
  guid_t object_id = tqnet_service_object_id;
  // Null: the network's connection objects.
  i_service_link_maker_t* links = nullptr;
  std::uint32_t provider_option = 0;
  // Which peers' connections the service takes (handed over or accepted);
  // empty admits none.
  std::function<bool(std::uint64_t peer)> admits;
  // Events the creator supplies; the others are opened by name.
  quiver::named_event_ref_t quit_event;
  quiver::named_event_ref_t kill_event;
};

class tqnet_service_t final
    : public quiver::object_t<
          i_tqnet_service_t, i_tqnet_close_handler_t, i_tqnet_storage_provider_t,
          quiver::i_rpc_address_observer_t, i_tqnet_connection_info_t, quiver::i_timer_handler_t,
          quiver::i_event_handler_t, quiver_debug::i_tqnet_connection_lifecycle_t>,
      public tqnet_provider_listener_t {
 public:
  // Bounds calls nested in the waits of acquire_connection.
  static constexpr int max_nesting = 8;

  // On the service fiber, inside its runtime scope.
  explicit tqnet_service_t(const tqnet_service_settings_t& settings);
  ~tqnet_service_t() override;

  // Publishes the service and runs its loop until the host reports quit;
  // false when a publication was refused (the service did not run). Without
  // a provider it builds the standalone one.
  bool run(std::unique_ptr<tqnet_identity_provider_t> provider);
  bool running() const { return running_; }
  std::uint64_t own_client_id() const { return core_.own_client_id(); }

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
  void close_requested(const std::uint64_t& peer) override;
  void close_cancelled(const std::uint64_t& peer) override;
  quiver::object_ref_t get_storage_object(const guid_t& id) override {
    return core_.storage_reference(id);
  }
  void on_rpc_address_logout(const rpc_address_logout_t& logout) override;
  connection_info_t get_connection_info(const std::uint64_t& peer) override {
    return core_.connection_info(peer);
  }
  std::uint32_t on_timer(std::uint64_t timer_id, std::uint32_t interval_ms) override;
  void on_event(quiver::i_waitable_t* event) override;
  bool is_connection_expired(const std::uint64_t& peer) override {
    return core_.is_connection_expired(peer);
  }
  // tqnet_provider_listener_t
  void on_registration_changed(bool registered) override;
  void on_incoming() override;

  // A connection handed over by the service core: served on the calling
  // fiber (inside its own runtime scope) until it ends.
  void serve_handed_over(std::uint64_t peer,
                         const base::auto_acquire_t<tqnet::nyx_socket_t>& socket,
                         const tqnet::send_buffer_ref_t& buffer);

  service_core_t& core() { return core_; }
  const tqnet_service_settings_t& settings() const { return settings_; }

 private:
  struct dial_request_t {
    std::uint64_t peer;
    guid_t future_id;
  };
  struct registration_t {
    std::uint64_t peer;
    guid_t connection_id;
  };
  using self_ref_t = base::auto_acquire_t<tqnet_service_t>;

  void loop_step();
  void drain();
  void wake();
  bool publish();
  void withdraw();
  std::function<std::uint64_t()> timer_starter();
  link_context_t link_context();
  bool may_connect(std::uint64_t peer);

  // Fiber bodies (service_fibers.cpp).
  static void connect_fiber(const self_ref_t& self, std::uint64_t peer, guid_t caller_future);
  static void dial_fiber(const self_ref_t& self, std::uint64_t peer, guid_t future_id);
  static void accept_fiber(const self_ref_t& self);
  // Tie-break, then registration and serving, of a connection whose peer said hello.
  void settle_incoming(i_service_link_t& link, std::uint64_t peer);
  // On the connection's fiber: publishes it and queues its registration.
  void register_link(i_service_link_t& link, publication_t& publication);
  void add_registration(const registration_t& registration);
  std::int32_t wait_for_rejecting_peer(std::uint64_t peer);

  tqnet_service_settings_t settings_;
  base::logger_t logger_;
  service_core_t core_;
  fiber::scheduler_t* scheduler_;
  base::auto_acquire_t<quiver::i_runtime_t> runtime_;
  base::auto_acquire_t<quiver::i_runtime_host_t> host_;
  bool running_ = false;
  fiber::fiber_ref_t fiber_;
  std::unique_ptr<tqnet_identity_provider_t> provider_;
  std::map<std::uint64_t, fiber::fiber_ref_t> rejected_waiters_;
  std::deque<dial_request_t> dial_requests_;
  std::deque<registration_t> registrations_;
  std::deque<std::uint64_t> close_requests_;
  bool published_interproc_ = false;
  bool published_inproc_ = false;
  int nesting_ = 0;
};
using tqnet_service_object_ref_t = base::auto_acquire_t<tqnet_service_t>;

// The in-process object storage of the calling fiber's runtime, or empty.
base::auto_acquire_t<i_inproc_object_storage_t> current_inproc_storage();

}  // namespace quiver_impl
