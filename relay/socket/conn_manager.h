#pragma once
// The entry of the peer-connection layer: owns the client credentials and
// their TLS contexts, the system proxy finder, the main relay connection
// (the same object for the manager's whole life) and the registries of
// shared connections, and runs the actor "connection_mgr" that cleans up
// idle connections, suspends and resumes them, reconnects the relay on
// request and registers an alias once for a client without one. It also
// owns the listening sockets and lists the direct connections they accept.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "net/address/net_address.h"
#include "net/packets/relay_group.h"
#include "net/system_proxy_finder.h"
#include "relay/link/client_credentials.h"
#include "relay/link/main_relay_conn.h"
#include "relay/link/relay_server_conn.h"
#include "relay/peer/direct_conn.h"
#include "relay/peer/listen_sockets.h"
#include "relay/peer/managed_conn.h"
#include "relay/socket/conn_registry.h"
#include "relay/vconn/vconn_routing.h"

namespace tqnet {

class connection_mgr_t : public vconn_routing_t, public i_incoming_owner_t {
 public:
  class schedule_cleanup_msg_t : public fiber::message_t<schedule_cleanup_msg_t> {
   public:
    static constexpr const char msg_name[] = "schedule_cleanup_msg_t";
  };
  class suspend_connections_msg_t : public fiber::message_t<suspend_connections_msg_t> {
   public:
    static constexpr const char msg_name[] = "suspend_connections_msg_t";
  };
  class resume_connections_msg_t : public fiber::message_t<resume_connections_msg_t> {
   public:
    static constexpr const char msg_name[] = "resume_connections_msg_t";
  };
  // From the change callback of "tq.tqnet.listen_port" (any thread).
  class listen_port_changed_msg_t : public fiber::message_t<listen_port_changed_msg_t> {
   public:
    static constexpr const char msg_name[] = "listen_port_changed_msg_t";
  };
  // To the registration listener after every registration.
  class relay_connect_msg_t : public fiber::message_t<relay_connect_msg_t> {
   public:
    static constexpr const char msg_name[] = "relay_connect_msg_t";
  };

  static constexpr std::uint32_t cleanup_delay_ms = 30000;
  static constexpr std::uint64_t idle_limit_us = 25000000;

  // On a fiber. Loads (or makes) the credentials, spawns the actor and
  // starts the main relay connection.
  connection_mgr_t(config::config_provider_t* config, bool register_alias,
                   const base::string_t& custom_client_id, const base::string_t& client_source,
                   const base::string_t& relay_alpn,
                   const fiber::fiber_ref_t& registration_listener,
                   relay_connector_t::password_source_t password_source = nullptr);
  ~connection_mgr_t() override;
  connection_mgr_t(const connection_mgr_t&) = delete;
  connection_mgr_t& operator=(const connection_mgr_t&) = delete;

  main_relay_conn_ref_t get_relay_conn() const { return relay_; }
  system_proxy_finder_t& proxy_finder() { return *finder_; }
  void set_short_timeouts(bool on);
  // Any thread: the system sleeps (true) or woke (false); the actor
  // suspends or resumes the connections.
  void post_power_change(bool sleeping);
  base::string_t relay_method_name() const;
  const client_credentials_t& credentials() const { return credentials_; }

  // What the listening sockets need of their owner.
  bool is_listening_enabled() override;
  std::uint16_t configured_listen_port() override;
  tls_context_ref_t peer_context() override { return credentials_.peer; }
  base::string_t client_source() override { return client_source_; }
  vconn_routing_t* routing() override { return this; }
  managed_client_conn_ref_t find_managed(const base::auto_blob_t& fingerprint) override;
  void add_incoming_direct(const net_address_t& address,
                           const direct_client_conn_ref_t& connection) override;

  // The listening sockets, accepted links and punch expectations.
  listen_sockets_t& listening() { return *listening_; }
  void start_listening() { listening_->start_listening(); }
  void on_listen_port_changed() { listening_->on_listen_port_changed(); }
  std::uint16_t listen_port() const { return listening_->listen_port(); }
  void expect_punched_peer(const net_address_t& address, std::uint8_t tls_role,
                           const base::auto_blob_t& fingerprint = base::auto_blob_t()) {
    listening_->expect_punched_peer(address, tls_role, fingerprint);
  }

  // Carried out by the actor.
  void reconnect();
  void suspend_connections();
  void resume_connections();

  // The registries (entries are added by the connection kinds that use them).
  conn_registry_t<base::string_t>& relay_server_conns() { return relay_servers_; }
  conn_registry_t<net_address_t>& direct_conns() { return direct_; }
  conn_registry_t<base::auto_blob_t>& managed_conns() { return managed_; }
  // One connection per key, each get one use more (released with
  // release_conn). A group named like the main relay's gives the main
  // relay connection, outside any list and use count.
  vconn_conn_ref_t get_relay_server_conn(const relay_group_t& group);
  // `fingerprint`: the certificate the relay named for the peer, pinned by
  // a new connection before its hello; empty for none.
  direct_client_conn_ref_t get_direct_conn(
      const net_address_t& address, const base::auto_blob_t& fingerprint = base::auto_blob_t());
  // The key is the fingerprint alone: later peer ids or roles find the first.
  // `role` is the virtual connection's (0 opened it, 1 accepted it), and a
  // new connection's puncher takes it: the end that dialled selects.
  managed_client_conn_ref_t get_managed_conn(const base::auto_blob_t& fingerprint,
                                             std::uint32_t peer_id, std::uint8_t role);
  // Which end of this client and a peer selects the punched link (0) and
  // which waits for the selection (1) when both dialled each other: both
  // ends compute the same answer. The lower certificate fingerprint
  // selects; with equal ones the lower client id; failing both, `vconn_role`.
  std::uint8_t punch_role(const base::auto_blob_t& fingerprint, std::uint32_t peer_id,
                          std::uint8_t vconn_role) const;
  // Both dials share one managed connection per end, each made with its own
  // dial's role, so both would select: the pair's role replaces it while
  // the puncher has not begun. One that has keeps its role (an earlier
  // virtual connection settled it at both ends).
  void on_crossed_opens(std::uint32_t peer_id) override;
  // Direct, then managed, then relay-server list; empty when in none.
  packet_conn_ref_t acquire_conn(const packet_conn_t* connection);
  // Nothing for the main relay connection or an unlisted one.
  void release_conn(const packet_conn_ref_t& connection);
  void cleanup();

  // Tests: shorter clean-up delay and idle limit; counters of the actor.
  void set_cleanup_times_for_test(std::uint32_t delay_ms, std::uint64_t idle_us) {
    cleanup_delay_ms_ = delay_ms;
    idle_limit_us_ = idle_us;
  }
  std::uint32_t cleanups_scheduled() const { return cleanups_scheduled_; }
  std::uint32_t cleanups_run() const { return cleanups_run_; }
  std::uint32_t alias_registrations() const { return alias_registrations_; }

 private:
  void run();
  void post_to_actor(fiber::msg_t* msg);
  void suspend();
  void resume();
  void on_registered(std::uint32_t client_id, const base::string_t& alias);
  void log_connection(packet_conn_t* connection, const result_t* closed);
  bool read_bool(const char* key);
  void on_listen_port_setting();

  base::logger_t logger_;
  fiber::fiber_ref_t actor_;
  main_relay_conn_ref_t relay_;
  // Before the connections: their actors and the accept fibers use it.
  std::unique_ptr<listen_sockets_t> listening_;
  conn_registry_t<base::string_t> relay_servers_;
  conn_registry_t<net_address_t> direct_;
  conn_registry_t<base::auto_blob_t> managed_;
  bool alias_pending_;
  config::config_provider_t* config_;
  client_credentials_t credentials_;
  std::unique_ptr<system_proxy_finder_t> finder_;
  fiber::fiber_ref_t registration_listener_;
  base::string_t custom_client_id_;
  base::string_t client_source_;
  // From the last registration; 0 before the first.
  std::uint32_t own_client_id_ = 0;
  // The certificates seen per peer address, for connections by address.
  peer_fingerprints_t known_peers_;
  config::config_callback_t listen_port_callback_{this, &connection_mgr_t::on_listen_port_setting};
  bool stopping_ = false;
  std::uint32_t cleanup_delay_ms_ = cleanup_delay_ms;
  std::uint64_t idle_limit_us_ = idle_limit_us;
  std::uint32_t cleanups_scheduled_ = 0;
  std::uint32_t cleanups_run_ = 0;
  std::uint32_t alias_registrations_ = 0;
};

}  // namespace tqnet
