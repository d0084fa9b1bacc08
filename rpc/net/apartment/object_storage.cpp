/*
 * Publishes local objects under storage ids on the machine's service and turns a storage id at
 * this or a peer machine back into an object. The public operations check the owner and then,
 * except for is_tqnet_connected, the closing state before they touch anything. Publishing gives an
 * object a word, sends the service a reference holding it, and records word, object and id in
 * published_ once the service accepts. Fetching asks the service for the machine's own id, or a
 * connection for a peer's, and answers with a stub or a lookup in published_. State such as the
 * client id and the service comes from the apartment through virtual calls.
 */
#include "rpc/net/apartment/object_storage.h"

#include "base/crypto/random.h"
#include "rpc/core/except.h"
#include "rpc/kit/proxy.h"
#include "rpc/net/service/handshake_packet.h"

namespace quiver_impl {

namespace rc = quiver::rc;

bool tqnet_object_storage_t::set_object(const guid_t& storage_id, const guid_t& iid,
                                        const quiver::unknown_ref_t& object) {
  storage_owner_check("set_object");
  storage_closed_check("set_object");
  if (!object) return false;
  // The reference built below names this apartment as owner, which would be untrue for an object
  // that lives elsewhere.
  if (quiver::query<quiver::i_proxy_t>(object.get())) {
    logger_.error("set_object: a proxy of another apartment is not published");
    return false;
  }
  storage_entry_t entry;
  entry.reference.owner = completed_own_address();
  entry.reference.iid = iid;
  // Peers get a random word for a published object, never its address; an
  // object published twice keeps its word.
  entry.reference.object = 0;
  for (const auto& [word, published] : published_) {
    if (published.object.get() == object.get()) entry.reference.object = word;
  }
  // Zero is skipped because get_object reads it as nothing published. A word found above passes at
  // once, as its entry holds this same object; a new word is drawn again if it belongs to another
  // one. The count test comes first so that the index does not insert an empty entry.
  while (entry.reference.object == 0 || (published_.count(entry.reference.object) != 0 &&
                                         published_[entry.reference.object].object != object)) {
    entry.reference.object = base::random_u64();
  }
  entry.object = object;
  const tqnet_service_ref_t service = storage_service();
  if (!service) throw quiver::except_t(rc::tqnet_disconnected);
  // When the service refuses, for example because the id is taken, published_ stays as it was and
  // a newly drawn word is dropped.
  if (!service->set_storage_object(storage_id, entry)) return false;
  published_t& published = published_[entry.reference.object];
  published.object = object;
  published.ids.insert(storage_id);
  return true;
}

bool tqnet_object_storage_t::unset_object(const guid_t& storage_id) {
  storage_owner_check("unset_object");
  storage_closed_check("unset_object");
  const tqnet_service_ref_t service = storage_service();
  if (!service) throw quiver::except_t(rc::tqnet_disconnected);
  const bool removed = service->unset_storage_object(storage_id);
  // The id is removed here even if the service did not know it. An object published under two ids
  // keeps its word when the first is unset and loses it with the second.
  for (auto it = published_.begin(); it != published_.end();) {
    it->second.ids.erase(storage_id);
    it = it->second.ids.empty() ? published_.erase(it) : std::next(it);
  }
  return removed;
}

quiver::unknown_ref_t tqnet_object_storage_t::find_published(std::uint64_t word) const {
  // The word is just a key: an unknown one gives an empty reference and adds no entry.
  const auto found = published_.find(word);
  return found == published_.end() ? quiver::unknown_ref_t() : found->second.object;
}

quiver::unknown_ref_t tqnet_object_storage_t::get_object(const guid_t& storage_id,
                                                         std::uint64_t peer) {
  storage_owner_check("get_object");
  storage_closed_check("get_object");
  storage_owner_check("is_tqnet_connected");
  const std::uint64_t own = registered_client_id();
  if (storage_closing() || own == 0) throw quiver::except_t(rc::tqnet_disconnected);
  // Network client ids are 32-bit; a larger one names no peer.
  if (!is_valid_peer_id(peer)) {
    logger_.error("get_object: invalid peer client id %llu", static_cast<unsigned long long>(peer));
    throw quiver::except_t(rc::invalid_client_id);
  }
  const tqnet_service_ref_t service = storage_service();
  if (!service) throw quiver::except_t(rc::tqnet_disconnected);
  // The machine's own id goes straight to the service, without a connection or a use to release.
  if (peer == own) return service->get_object(storage_id);

  // The use taken here ends on every path; a proxy keeps its own.
  struct use_t {
    tqnet_object_storage_t* self;
    std::uint64_t peer;
    ~use_t() { self->release_connection_use(peer); }
  };
  const tqnet_connection_ref_t connection = take_connection_use(peer);
  // Made after the take, so a take that throws releases nothing. An empty connection still counts
  // as taken and is released on the return below.
  use_t use{this, peer};
  if (!connection) return {};
  const quiver::object_ref_t ref = connection->get_storage_object(storage_id);
  if (ref.object == 0) return {};
  // A machine answers with what it published itself, owned by its client id.
  // Another owner would have this machine dial and count a reference at a
  // third machine the peer chose, and pass that object off as the peer's.
  if (ref.owner.network_id == peer) return make_peer_stub(ref);
  if (ref.owner.network_id != own) {
    logger_.error("get_object: peer %llu answered with an object of %s",
                  static_cast<unsigned long long>(peer), ref.owner.to_string().c_str());
    return {};
  }
  const quiver::rpc_address_t me = completed_own_address();
  // Words are kept per apartment, so the whole address must match. With the own address at thread
  // 11, a reference to thread 12 on the same machine falls through to the empty result.
  if (ref.owner.thread_id == me.thread_id && ref.owner.process_id == me.process_id &&
      ref.owner.fiber_id == me.fiber_id) {
    // The word came back over the network: only an object published here
    // is handed out, never the word taken as a pointer.
    return find_published(ref.object);
  }
  return {};
}

std::uint64_t tqnet_object_storage_t::get_current_address() {
  storage_owner_check("get_current_address");
  storage_closed_check("get_current_address");
  return registered_client_id();
}

void tqnet_object_storage_t::reset_tqnet_listener(
    const base::auto_acquire_t<quiver::i_tqnet_listener_t>& l) {
  storage_owner_check("reset_tqnet_listener");
  storage_closed_check("reset_tqnet_listener");
  listener_ = l;
}

void tqnet_object_storage_t::tqnet_connect() {
  storage_owner_check("tqnet_connect");
  storage_closed_check("tqnet_connect");
  storage_owner_check("is_tqnet_connected");
  // A registered machine asks for nothing, so repeated calls do not disturb a working
  // registration.
  if (registered_client_id() != 0) return;
  if (const tqnet_service_ref_t service = storage_service()) service->tqnet_reconnect();
}

bool tqnet_object_storage_t::is_tqnet_connected() {
  storage_owner_check("is_tqnet_connected");
  // Closing gives false here instead of an exception, so the state can still be asked during
  // shutdown.
  return !storage_closing() && registered_client_id() != 0;
}

connection_info_t tqnet_object_storage_t::get_tqnet_connection_info(std::uint64_t peer) {
  storage_owner_check("get_tqnet_connection_info");
  storage_closed_check("get_tqnet_connection_info");
  const tqnet_service_ref_t service = storage_service();
  const auto info = quiver::query<i_tqnet_connection_info_t>(service.get());
  if (!info) {
    logger_.error("get_tqnet_connection_info: the service gives no connection information");
    return {};
  }
  return info->get_connection_info(peer);
}

connection_info_t tqnet_object_storage_t::get_tqnet_connection_info(
    const quiver::unknown_ref_t& object) {
  storage_owner_check("get_tqnet_connection_info");
  storage_closed_check("get_tqnet_connection_info");
  const auto proxy = quiver::query<quiver::i_proxy_t>(object.get());
  if (!proxy) return {};
  // The owner's network id selects the machine, and the other overload repeats the checks and asks
  // the service.
  return get_tqnet_connection_info(proxy->get_object_ref().owner.network_id);
}

void tqnet_object_storage_t::register_tqnet_service_observer(i_rpc_flags_t* observer) {
  storage_owner_check("register_tqnet_service_observer");
  storage_closed_check("register_tqnet_service_observer");
  if (observer == nullptr || observers_.count(observer) != 0) return;
  // The pointer is the key and the value holds a reference, so the observer stays alive while
  // registered. Registering twice keeps one entry, and one removal ends it.
  observers_.emplace(observer, base::auto_acquire_t<i_rpc_flags_t>(observer));
}

void tqnet_object_storage_t::remove_tqnet_service_observer(i_rpc_flags_t* observer) {
  storage_owner_check("remove_tqnet_service_observer");
  storage_closed_check("remove_tqnet_service_observer");
  observers_.erase(observer);
}

bool tqnet_object_storage_t::is_connection_expired(const std::uint64_t& client_id) {
  storage_owner_check("is_connection_expired");
  storage_closed_check("is_connection_expired");
  const auto lifecycle = storage_lifecycle();
  // Without a lifecycle interface there is nobody to ask, and the peer counts as expired.
  return lifecycle ? lifecycle->is_connection_expired(client_id) : true;
}

void tqnet_object_storage_t::tell_service_observers(std::uint32_t flags) {
  // A copy: an observer may remove itself while it is told.
  for (const auto& observer : service_observers()) observer->set_flags(flags);
}

std::vector<base::auto_acquire_t<i_rpc_flags_t>> tqnet_object_storage_t::service_observers() const {
  std::vector<base::auto_acquire_t<i_rpc_flags_t>> copy;
  // The copies hold references of their own, so the observers outlive an emptying of observers_.
  for (const auto& [pointer, observer] : observers_) copy.push_back(observer);
  return copy;
}

void tqnet_object_storage_t::clear_storage_listeners() {
  // No closed check here, because that check would throw on a closing apartment. Once published_
  // is empty, words that peers still hold resolve to nothing.
  observers_.clear();
  listener_.reset();
  published_.clear();
}

}  // namespace quiver_impl
