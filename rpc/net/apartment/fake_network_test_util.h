/*
 * Simulates the relay between machines with maps keyed by client id: registration fills a
 * machine's entry, publishing fills its storage map, and acquiring a connection makes one object
 * for an ordered pair of machines. A posted frame goes through carry, which counts it, checks its
 * address and calls the listener of the target machine directly. Calls that bring no client id
 * find their machine by the thread id of the caller, so a machine has to register before it uses
 * them. Tests steer the fake and read its results through public members.
 */
#pragma once
// A fake network RPC service for tests and benchmarks in one process: the
// machines are threads whose runtimes have a network apartment; the service
// object lives on a thread of its own, and its connections hand each posted
// frame to the connection listener of the other machine's apartment.

#include <functional>
#include <map>
#include <vector>

#include "rpc/apartments/inproc_apartment.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"
#include "rpc/net/apartment/tqnet_apartment.h"
#include "rpc/net/service/frames.h"

namespace quiver::test {

using quiver_impl::connection_listener_ref_t;
using quiver_impl::i_tqnet_object_storage_t;
using quiver_impl::service_listener_ref_t;
using quiver_impl::storage_entry_t;
using quiver_impl::tqnet_connection_ref_t;

// The client ids the fake gives the first two machines that register.
inline constexpr std::uint64_t id_a = 1001;
inline constexpr std::uint64_t id_b = 1002;

class fake_network_t;

class fake_connection_t final : public object_t<quiver_impl::i_tqnet_connection_t> {
 public:
  fake_connection_t(fake_network_t* network, std::uint64_t from, std::uint64_t to)
      : network_(network), from_(from), to_(to) {}
  object_ref_t get_storage_object(const guid_t& storage_id) override;
  void post(const base::auto_blob_t& message) override;

 private:
  // A plain pointer, because the network's connections map already holds a reference to this
  // object and a counted one back would make a cycle. The network must outlive its connections.
  fake_network_t* network_;
  std::uint64_t from_;
  std::uint64_t to_;
};

// Lives on the service thread; every call arrives there.
class fake_network_t final
    : public object_t<quiver_impl::i_tqnet_service_t, quiver_debug::i_tqnet_connection_lifecycle_t,
                      quiver_impl::i_tqnet_connection_info_t> {
 public:
  struct machine_t {
    std::uint32_t thread_id = 0;
    connection_listener_ref_t listener;
    service_listener_ref_t service_listener;
    std::map<guid_t, storage_entry_t> storage;
  };

  // Ids are taken from the front of next_ids: with the default list the first machine gets 1001,
  // the second 1002 and a third 0. A test can refill the list to choose the ids of later
  // registrations.
  std::uint64_t register_client(const rpc_address_t& address, const service_listener_ref_t& sl,
                                const connection_listener_ref_t& cl) override {
    const std::uint64_t id = next_ids.empty() ? 0 : next_ids.front();
    if (!next_ids.empty()) next_ids.erase(next_ids.begin());
    machine_t& machine = machines[id];
    machine.thread_id = address.thread_id;
    machine.listener = cl;
    machine.service_listener = sl;
    return id;
  }
  bool set_storage_object(const guid_t& sid, const storage_entry_t& entry) override {
    // The machine comes from the owner written in the entry, not from the caller. emplace leaves
    // an existing entry alone, so a second publish under the same id returns false.
    return machines[entry.reference.owner.network_id].storage.emplace(sid, entry).second;
  }
  bool unset_storage_object(const guid_t& sid) override {
    return machines[caller_machine()].storage.erase(sid) != 0;
  }
  unknown_ref_t get_object(const guid_t& sid) override {
    ++own_get_object;
    auto& storage = machines[caller_machine()].storage;
    auto it = storage.find(sid);
    return it == storage.end() ? nullptr : it->second.object;
  }
  tqnet_connection_ref_t acquire_connection(const std::uint64_t& peer, const rpc_address_t& caller,
                                            const connection_listener_ref_t&) override {
    const std::uint64_t from = machine_of(caller.thread_id);
    // The hook runs before the peer is looked up, so what it does to machines decides whether this
    // very acquire succeeds.
    if (on_acquire) on_acquire();
    if (machines.count(peer) == 0) throw except_t(rc::socket_closed);
    // Counted after the peer check, so a refused acquire leaves no count that a release would have
    // to match.
    ++acquired[{from, peer}];
    // Later acquires for the same direction share this object until end() erases it; 1001 to 1002
    // and 1002 to 1001 are separate entries.
    auto& connection = connections[{from, peer}];
    if (!connection) connection = tqnet_connection_ref_t(new fake_connection_t(this, from, peer));
    return connection;
  }
  void release_connection(const std::uint64_t& peer, const rpc_address_t& caller) override {
    // Just counts: the connection stays in the map, and a test compares this number with the one
    // in acquired.
    ++released[{machine_of(caller.thread_id), peer}];
  }
  void tqnet_reconnect() override { ++reconnects; }
  bool is_connection_expired(const std::uint64_t&) override { return false; }
  quiver_impl::connection_info_t get_connection_info(const std::uint64_t& peer) override {
    return {2, false, base::string_t::format("relay %llu", static_cast<unsigned long long>(peer)),
            ""};
  }

  object_ref_t storage_reference(std::uint64_t machine, const guid_t& sid) {
    // Indexing adds an empty machine for an unknown id, so asking for it gives an empty reference
    // and no exception.
    auto& storage = machines[machine].storage;
    auto it = storage.find(sid);
    return it == storage.end() ? object_ref_t{} : it->second.reference;
  }
  void carry(std::uint64_t from, std::uint64_t to, const base::auto_blob_t& message) {
    ++frames;
    // Every frame is a data frame addressed to an apartment of the machine it goes to.
    const quiver_impl::frame_t frame = quiver_impl::read_frame(message);
    if (frame.kind != quiver_impl::frame_data || frame.address.network_id != to ||
        frame.address.thread_id != machines[to].thread_id) {
      // A misrouted frame is counted and still goes on to the listener below; a test has to look
      // at the counter to notice it.
      ++misrouted;
    }
    if (end_on_next_frame) {
      // Cleared before end() runs, so frames that the listeners send while they hear of the break
      // are carried normally. The frame that triggered the break is lost.
      end_on_next_frame = false;
      end(from, to);
      return;
    }
    if (auto& listener = machines[to].listener) listener->tqnet_connection_receive(from, message);
  }
  // The link between two machines breaks: both sides hear it.
  void end(std::uint64_t a, std::uint64_t b) {
    // Both directions go before the listeners are told, so a listener that acquires again at once
    // gets a new connection. Both machines must have registered a listener, as the calls below use
    // them unchecked.
    connections.erase({a, b});
    connections.erase({b, a});
    machines[a].listener->tqnet_connection_closed(b, static_cast<std::int32_t>(rc::socket_closed));
    machines[b].listener->tqnet_connection_closed(a, static_cast<std::int32_t>(rc::socket_closed));
  }

  std::vector<std::uint64_t> next_ids{id_a, id_b};
  std::map<std::uint64_t, machine_t> machines;
  std::map<std::pair<std::uint64_t, std::uint64_t>, tqnet_connection_ref_t> connections;
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> acquired;
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> released;
  int own_get_object = 0;
  int reconnects = 0;
  int frames = 0;
  int misrouted = 0;
  // Runs first in every acquire_connection.
  std::function<void()> on_acquire;
  bool end_on_next_frame = false;

 private:
  std::uint64_t machine_of(std::uint32_t thread_id) const {
    for (const auto& [id, machine] : machines) {
      // Works because a machine is one thread here. If a thread has registered under several ids,
      // the lowest one is found, since the map is ordered by id; an unknown thread gives 0.
      if (machine.thread_id == thread_id) return id;
    }
    return 0;
  }
  // The machine of the apartment whose call is being served.
  std::uint64_t caller_machine() {
    // Meaningful just while a call is being served, since the answer comes from the current caller
    // of the service thread's in-process apartment.
    return machine_of(
        get_runtime()->get_rpc_apartment(quiver_impl::kind_inproc)->current_caller().thread_id);
  }
};

inline object_ref_t fake_connection_t::get_storage_object(const guid_t& storage_id) {
  // Reads the far machine's storage map directly, so this request does not show up in frames.
  return network_->storage_reference(to_, storage_id);
}

inline void fake_connection_t::post(const base::auto_blob_t& message) {
  network_->carry(from_, to_, message);
}

inline base::auto_acquire_t<tqnet_apartment_t> net_apartment() {
  const auto apartment = get_runtime()->get_rpc_apartment(quiver_impl::kind_tqnet);
  // The cast relies on the apartment of kind_tqnet being a tqnet_apartment_t. Call it on a
  // machine's own thread, as the runtime asked is the current one.
  return base::auto_acquire_t<tqnet_apartment_t>(static_cast<tqnet_apartment_t*>(apartment.get()));
}

inline unknown_ref_t net_apartment_unknown() {
  return get_runtime()->get_rpc_apartment(quiver_impl::kind_tqnet);
}

inline base::auto_acquire_t<i_tqnet_object_storage_t> net_storage() {
  return query<i_tqnet_object_storage_t>(get_runtime()->get_tqnet_object_storage().get());
}

}  // namespace quiver::test
