#pragma once
// The decisions of the network RPC service, apart from its fibers: the
// connection table with each connection's users, the dialing and closing
// sets, the release timers, the tie-break of crossing dials, the close
// negotiation, the address-logout sweep and when to quit. Everything runs
// on the service fiber; connections are reached through their control
// interface (in the service, proxies of their fibers).

#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "base/logging/logger.h"
#include "rpc/net/interfaces/service.h"
#include "rpc/net/service/storage_table.h"

namespace quiver_impl {

using service_connection_ref_t = base::auto_acquire_t<i_tqnet_service_connection_t>;

class service_core_t {
 public:
  struct entry_t {
    service_connection_ref_t connection;
    std::map<quiver::rpc_address_t, connection_listener_ref_t> users;
  };

  explicit service_core_t(bool verbose = false);

  std::uint64_t own_client_id() const { return own_; }
  // The provider was registered before the service ran: no listener to tell yet.
  void set_own_client_id(std::uint64_t client_id) { own_ = client_id; }

  // Clients. Each map keeps an earlier listener of the address; every
  // connection still gets the new connection listener.
  std::uint64_t register_client(const quiver::rpc_address_t& client,
                                const service_listener_ref_t& service_listener,
                                const connection_listener_ref_t& connection_listener);
  // Registration changes, told to every service listener.
  void registration_changed(bool registered, std::uint64_t client_id);

  // Crossing dials: true to accept a hello from the peer, false to reject
  // it (the peer dials too or is connected, and has the larger id).
  bool accept_hello(std::uint64_t peer) const;
  // A connection that finished its handshake. False (and the new one is
  // closed) when the peer has an entry already.
  bool register_connection(std::uint64_t peer, const service_connection_ref_t& connection);

  // An acquire waits while the peer is dialing or closing.
  bool must_wait(std::uint64_t peer) const {
    return dialing_.count(peer) != 0 || closing_.count(peer) != 0;
  }
  // False (an error line) when the peer is dialed already.
  bool begin_dial(std::uint64_t peer);
  void dial_failed(std::uint64_t peer) { dialing_.erase(peer); }
  bool has_entry(std::uint64_t peer) const { return table_.count(peer) != 0; }
  // Adds the client to the entry's users (add_listener when new); the
  // entry's connection, empty without entry.
  service_connection_ref_t add_user(std::uint64_t peer, const quiver::rpc_address_t& client,
                                    const connection_listener_ref_t& listener);

  // Starts a release timer through `start_timer` (which gives its id) when
  // the last user went.
  void release(std::uint64_t peer, const quiver::rpc_address_t& client,
               const std::function<std::uint64_t()>& start_timer);
  // A release delay ran out: an idle connection is asked to close.
  void on_timer(std::uint64_t timer_id);
  // The peer asks to close: refused while users remain, else closed here.
  void peer_close_request(std::uint64_t peer);
  void close_cancelled(std::uint64_t peer) { closing_.erase(peer); }

  // An apartment went: drop disconnected users, listeners and connections.
  // True when the service should quit now (a quit was requested and the
  // last client went).
  bool address_logout_sweep(const std::function<std::uint64_t()>& start_timer);
  // The quit event: true to quit now (no clients). The kill event always quits.
  bool quit_event();

  bool is_connection_expired(std::uint64_t peer) const {
    return table_.count(peer) == 0 || closing_.count(peer) != 0;
  }
  connection_info_t connection_info(std::uint64_t peer);
  storage_table_t& storage() { return storage_; }
  quiver::object_ref_t storage_reference(const guid_t& id) const {
    return storage_.reference_for_peer(id, own_);
  }

  // A stopping service: every connection closed at once, its storage and
  // clients dropped.
  void stop();

  // For tests and diagnostics.
  const std::map<std::uint64_t, entry_t>& table() const { return table_; }
  bool is_closing(std::uint64_t peer) const { return closing_.count(peer) != 0; }
  bool is_dialing(std::uint64_t peer) const { return dialing_.count(peer) != 0; }
  std::size_t release_timer_count() const { return release_timers_.size(); }
  bool quit_requested() const { return quit_requested_; }
  std::size_t client_count() const { return service_listeners_.size(); }

 private:
  mutable base::logger_t logger_;
  std::uint64_t own_ = 0;
  storage_table_t storage_;
  std::map<quiver::rpc_address_t, service_listener_ref_t> service_listeners_;
  connection_listener_map_t connection_listeners_;
  std::map<std::uint64_t, entry_t> table_;
  std::set<std::uint64_t> closing_;
  std::set<std::uint64_t> dialing_;
  std::map<std::uint64_t, std::uint64_t> release_timers_;
  bool quit_requested_ = false;
};

}  // namespace quiver_impl
