#pragma once
// Calls between apartments of different machines. The apartment owns no
// network connection: it finds its machine's network RPC service in the
// runtime's object storages, registers with it, and asks it for one
// connection per peer machine, kept while a proxy, a reference or a fetch
// uses it. Messages, connection ends and address logouts come back through
// its connection listener; they are queued and run on the owner when no
// operation that may wait is running.

#include <cstdint>
#include <deque>

#include "rpc/apartments/apartment_base.h"
#include "rpc/core/event.h"
#include "rpc/net/apartment/object_storage.h"
#include "rpc/net/apartment/peer_backlog.h"
#include "rpc/net/apartment/peer_connections.h"

namespace quiver {

class tqnet_apartment_t final
    : public counted_object_t<quiver_impl::apartment_base_t, quiver_impl::tqnet_object_storage_t,
                              quiver_impl::i_tqnet_service_listener_t,
                              quiver_impl::i_tqnet_connection_listener_t,
                              i_rpc_address_observer_t> {
 public:
  // Finds the service and registers; throws except_t (then nothing of the
  // apartment stays registered anywhere).
  static quiver_impl::rpc_apartment_ref_t make(const quiver_impl::apartment_args_t& args);

  // The largest message one frame of a connection carries (one entry of the
  // link's send buffer); larger calls and replies fail at once.
  static constexpr std::uint32_t max_message_bytes = 1024 * 1024 - 64;

  i_unknown_t* query_interface(const guid_t& id) override;

  // i_rpc_apartment_t
  rpc_address_t get_rpc_address() override;
  void upapartment_rpc_address(rpc_address_t& address) override;
  void post_acquire(const rpc_ref_t& ref, const rpc_address_t& destination) override;
  void post_release(const rpc_ref_t& ref, const rpc_address_t& destination,
                    std::uint32_t count) override;
  void post_call(call_t& call, const rpc_address_t& target, const guid_t& mid) override;
  void send_call(call_t& call, const rpc_address_t& target, const guid_t& mid) override;
  void receive_and_invoke() override;
  void export_rpc_ref(const rpc_ref_t& ref, i_unknown_t* object) override;
  unknown_ref_t acquire_rpc_stub(const object_ref_t& ref, bool copy) override;
  void pre_close() override;
  rpc_address_t current_caller() override { return caller_; }
  // A peer's call names its machine for as long as it runs.
  bool is_invoking() override { return caller_.network_id != 0; }
  // While a peer's message is served, only what was exported to that peer
  // or published for the network.
  unknown_ref_t resolve_export(std::uint64_t object_word) override;
  // Towards a peer: a keyed digest of the address and the peer's id, so the
  // word tells nothing of the address space, differs per peer and cannot be
  // guessed.
  std::uint64_t export_word(std::uintptr_t address, const rpc_address_t& receiver) override;

  // i_tqnet_service_listener_t
  void tqnet_disconnected() override;
  void tqnet_connected(const std::uint64_t& client_id) override;
  // i_tqnet_connection_listener_t
  void tqnet_connection_closed(const std::uint64_t& peer, std::int32_t result) override;
  void tqnet_connection_receive(const std::uint64_t& peer,
                                const base::auto_blob_t& message) override;
  void tqnet_connection_rpc_address_logout(
      const quiver_impl::rpc_address_logout_t& logout) override;
  // i_rpc_address_observer_t: an apartment of this runtime lost a peer; the
  // service may be the one gone.
  void on_rpc_address_logout(const quiver_impl::rpc_address_logout_t& logout) override;

  // For tests and diagnostics.
  std::uint32_t connection_uses(std::uint64_t peer) const { return peers_.uses(peer); }
  std::size_t connection_count() const { return peers_.size(); }
  std::size_t queued_events() const { return queue_.size(); }
  int busy_count() const { return busy_; }
  std::uint64_t dropped_messages() const { return dropped_; }
  void set_queue_bound(std::uint32_t messages, std::uint64_t bytes) {
    backlog_ = quiver_impl::peer_backlog_t(messages, bytes);
  }

 protected:
  bool deliver(const rpc_address_t& target, const base::auto_blob_t& message) override;
  bool next_message(base::auto_blob_t&) override { return false; }
  void signal_self() override;
  bool is_own(const rpc_address_t& address) const override;
  unknown_ref_t resolve_published(std::uint64_t word) override { return find_published(word); }
  // No logouts are posted: peers hear of this machine through the service.
  bool skip_logout(const rpc_address_t&) const override { return true; }
  void kind_close() override;
  void on_export_removed(const rpc_address_t& client) override {
    release_connection_use(client.network_id);
  }
  void on_stub_added(const rpc_address_t& owner) override { take_connection_use(owner.network_id); }
  void on_stub_removed(const rpc_address_t& owner) override {
    release_connection_use(owner.network_id);
  }

  // The object storage's view of the apartment.
  void storage_owner_check(const char* name) override { owner_.check(name); }
  void storage_closed_check(const char* name) override { core_.check_open(name); }
  bool storage_closing() override { return core_.closing(); }
  std::uint64_t registered_client_id() override { return client_id_; }
  rpc_address_t completed_own_address() override;
  quiver_impl::tqnet_service_ref_t storage_service() override { return service_; }
  base::auto_acquire_t<quiver_debug::i_tqnet_connection_lifecycle_t> storage_lifecycle() override {
    return lifecycle_;
  }
  quiver_impl::tqnet_connection_ref_t take_connection_use(std::uint64_t peer) override;
  void release_connection_use(std::uint64_t peer) override;
  unknown_ref_t make_peer_stub(const object_ref_t& ref) override {
    return acquire_rpc_stub(ref, true);
  }

 private:
  struct event_t {
    // overflow: the peer's messages were refused for a while; its waiting
    // calls may have lost their replies.
    enum kind_t { closed, receive, logout, overflow } kind = receive;
    std::uint64_t peer = 0;
    base::auto_blob_t message;
    quiver_impl::rpc_address_logout_t record;
    bool found = false;
  };
  // Raises the busy count for a scope; the end runs what was queued meanwhile.
  class busy_t;

  explicit tqnet_apartment_t(const quiver_impl::apartment_args_t& args);
  ~tqnet_apartment_t() override;
  // Construction's steps that call out (storages, observers, service).
  void open(const quiver_impl::apartment_args_t& args);
  // Undoes what open registered, when it throws.
  void abandon();
  void queue(event_t event);
  void run_event(event_t& event, bool& stop);
  void handle_receive(std::uint64_t peer, const base::auto_blob_t& message, bool& stop);
  void handle_closed(std::uint64_t peer);
  void handle_logout(const quiver_impl::rpc_address_logout_t& record, bool found);
  void handle_overflow(std::uint64_t peer);
  void reply(call_record_t& record);
  // tqnet_disconnected while closing or unregistered, rpc_e_disconnected
  // without a connection to the target's machine.
  void check_route(const rpc_address_t& target);
  void unregister_observers();

  bool interproc_ = false;
  std::uint64_t client_id_ = 0;
  base::auto_acquire_t<rpc_trace_t> trace_;
  event_ref_t wake_;
  quiver_impl::tqnet_service_ref_t service_;
  base::auto_acquire_t<quiver_debug::i_tqnet_connection_lifecycle_t> lifecycle_;
  std::vector<base::auto_acquire_t<quiver_impl::i_rpc_address_observable_t>> observed_;
  quiver_impl::peer_connections_t peers_;
  int busy_ = 0;
  std::deque<event_t> queue_;
  quiver_impl::peer_backlog_t backlog_;
  std::uint64_t dropped_ = 0;
  rpc_address_t caller_;
  base::auto_blob_t handle_key_;
};

}  // namespace quiver

namespace quiver_impl {

// Installs the network apartment's maker with the runtime and registers the
// transport interfaces; runtimes opened or set with flag_tqnet afterwards
// get a network apartment. Once per process is enough; repeats do nothing.
void enable_tqnet_apartments();

// How long construction looks for the service: `attempts` lookups
// `delay_ms` apart (50 and 100 by default). For tests.
void set_service_lookup(std::uint32_t attempts, std::uint32_t delay_ms);

}  // namespace quiver_impl
