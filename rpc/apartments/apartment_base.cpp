#include "rpc/apartments/apartment_base.h"

#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "fiber/fiber.h"
#include "fiber/message_queue.h"
#include "rpc/core/trace_names.h"
#include "rpc/kit/builtin.h"
#include "rpc/kit/factory_registry.h"
#include "rpc/kit/proxy.h"

namespace quiver_impl {

rpc_address_t calling_owner_address(bool with_process) {
  rpc_address_t address;
  address.thread_id = base::current_thread_id32();
  if (with_process) address.process_id = static_cast<std::uint32_t>(base::current_process_id());
  address.fiber_id = fiber::current_id();
  return address;
}

using quiver::except_t;
namespace rc = quiver::rc;

apartment_base_t::apartment_base_t(const char* name, std::uint32_t kind, const rpc_address_t& own,
                                   const apartment_args_t& args)
    : owner_(name),
      kind_(kind),
      own_(own),
      core_(owner_, args.flags, kind == kind_tqnet, this, args.runtime, args.factory, args.trace),
      dispatcher_(args.dispatcher) {}

apartment_base_t::~apartment_base_t() = default;

bool apartment_base_t::is_own(const rpc_address_t& address) const {
  return address.thread_id == own_.thread_id && address.fiber_id == own_.fiber_id;
}

bool apartment_base_t::post_message(quiver::call_t& call, const rpc_address_t& target,
                                    const guid_t& mid, quiver::pending_call_t* pending) {
  base::auto_blob_t message;
  quiver::marshal_context_t context;
  core_.write_call(call, target, mid, pending, message, &context);
  context.commit();
  return deliver(target, message);
}

void apartment_base_t::post_call(quiver::call_t& call, const rpc_address_t& target,
                                 const guid_t& mid) {
  owner_.check("post_call");
  post_message(call, target, mid, nullptr);
}

void apartment_base_t::send_call(quiver::call_t& call, const rpc_address_t& target,
                                 const guid_t& mid) {
  owner_.check("send_call");
  if (core_.flags() & quiver::flag_sync_disabled) throw except_t(rc::sync_disabled);
  quiver::pending_call_t pending;
  pending.target = target;
  pending.call = &call;
  pending.reply_to = get_rpc_address();
  pending.call_id = core_.next_call_id();
  // The record leaves the map on every way out of this frame.
  struct forget_t {
    quiver::call_core_t& core;
    std::uint64_t id;
    ~forget_t() { core.forget(id); }
  } forget{core_, pending.call_id};
  if (!post_message(call, target, mid, &pending)) throw except_t(rc::rpc_e_disconnected);
  // No time-out: only the reply, or a failure written by the logout
  // handling, ends the wait. The owner's other events run meanwhile.
  const quiver::dispatcher_ref_t dispatcher = dispatcher_;
  if (!dispatcher) throw except_t(rc::rpc_e_disconnected);
  auto host = quiver::query<quiver::i_runtime_host_t>(dispatcher.get());
  fiber::message_queue_t kept;
  while (pending.state == 0) {
    const std::uint32_t outcome = dispatcher->wait(0);
    if (outcome == quiver::wait_message && host) {
      if (fiber::msg_ref_t message = host->take_message()) kept.push(message);
    }
  }
  if (host && fiber::current()) kept.post_all(fiber::current());
  if (pending.state == 2) throw except_t(pending.result);
}

void apartment_base_t::receive_and_invoke() {
  owner_.check("receive_and_invoke");
  std::vector<quiver::call_record_t> records;
  records.reserve(5);
  quiver::logout_map_t logouts;
  base::auto_blob_t message;
  while (next_message(message)) {
    bool is_reply = false;
    try {
      is_reply = core_.read_message(message, records, logouts);
    } catch (const except_t& e) {
      // One bad message costs only itself: the calls decoded before it
      // still run and get their replies.
      core_.logger().error("cannot decode a message: %s", quiver::result_name(e.code()));
      continue;
    }
    if (is_reply) {
      // Give a send_call waiting further up the stack its turn.
      signal_self();
      break;
    }
  }
  for (auto& [address, invoker] : logouts) {
    forget_route(address);
    bool disconnected = false;
    for (auto it = stubs_.begin(); it != stubs_.end();) {
      if (it->first.owner == address) {
        // The entry goes first, so that the proxy's disconnect finds nothing to release.
        auto proxy = quiver::query<quiver::i_proxy_t>(it->second.proxy);
        const rpc_address_t owner = it->first.owner;
        it = stubs_.erase(it);
        if (proxy) proxy->disconnect();
        on_stub_removed(owner);
        disconnected = true;
      } else {
        ++it;
      }
    }
    if (disconnected) invoker->set_logout_notify(true);
    core_.fail_calls_to(address, rc::rpc_e_disconnected);
  }
  logouts.clear();
  for (quiver::call_record_t& record : records) {
    caller_ = record.reply_address;
    try {
      ++invoking_;
      core_.invoke(record);
      --invoking_;
    } catch (...) {
      --invoking_;
      caller_ = rpc_address_t{};
      if (!record.has_reply) continue;
      record.result = rc::e_fail;
    }
    caller_ = rpc_address_t{};
    if (!record.has_reply) continue;
    base::auto_blob_t reply;
    quiver::marshal_context_t context;
    try {
      core_.write_reply(record, reply, &context);
    } catch (const except_t& e) {
      // Results that do not write: the caller still hears of the call.
      record.result = e.code();
      quiver::marshal_context_t failed;
      core_.write_reply(record, reply, &failed);
    }
    context.commit();
    try {
      deliver(record.reply_address, reply);
    } catch (const except_t& e) {
      core_.logger().verbose("reply dropped: %s", quiver::result_name(e.code()));
    }
  }
}

void apartment_base_t::post_acquire(const rpc_ref_t& ref, const rpc_address_t& destination) {
  owner_.check("post_acquire");
  quiver::acquire_call_t call(ref);
  post_message(call, destination, quiver::mid_rpc_acquire, nullptr);
}

void apartment_base_t::post_release(const rpc_ref_t& ref, const rpc_address_t& destination,
                                    std::uint32_t count) {
  owner_.check("post_release");
  quiver::release_call_t call(ref, count);
  post_message(call, destination, quiver::mid_rpc_release, nullptr);
}

unknown_ref_t apartment_base_t::send_query_interface(const object_ref_t& target,
                                                     const guid_t& iid) {
  owner_.check("send_query_interface");
  return quiver::query_remote_interface(*this, target, iid);
}

void apartment_base_t::export_rpc_ref(const rpc_ref_t& given, i_unknown_t* object) {
  owner_.check("add_rpc_ref");
  if (object == nullptr) return;
  rpc_ref_t ref = given;
  normalise(ref.client);
  const bool fresh = exports_.find(ref) == exports_.end();
  export_entry_t& entry = exports_[ref];
  if (fresh) on_export_added(ref.client);
  if (entry.count == 0) {
    entry.object = object;
    auto& index = export_index_[ref.object];
    if (!index.first) index.first = object;
    ++index.second;
  }
  ++entry.count;
  core_.logger().verbose("add ref %s %s %llx: %u", ref.client.to_string().c_str(),
                         ref.iid.to_string().c_str(), static_cast<unsigned long long>(ref.object),
                         entry.count);
}

void apartment_base_t::add_rpc_ref(const rpc_ref_t& ref) {
  owner_.check("add_rpc_ref");
  // The word comes from a message: only an object exported or published here.
  const unknown_ref_t object = resolve_export(ref.object);
  if (!object) {
    core_.logger().error("acquire of an object this apartment does not export: %s",
                         ref.iid.to_string().c_str());
    return;
  }
  export_rpc_ref(ref, object.get());
}

unknown_ref_t apartment_base_t::drop_export(std::map<rpc_ref_t, export_entry_t>::iterator it) {
  unknown_ref_t object = std::move(it->second.object);
  unknown_ref_t indexed;
  auto index = export_index_.find(it->first.object);
  if (index != export_index_.end() && --index->second.second == 0) {
    indexed = std::move(index->second.first);
    export_index_.erase(index);
  }
  exports_.erase(it);
  return object;
}

void apartment_base_t::rem_rpc_ref(const rpc_ref_t& ref, std::uint32_t count) {
  owner_.check("rem_rpc_ref");
  auto it = exports_.find(ref);
  if (it == exports_.end()) return;
  // Never more than the client holds.
  it->second.count -= std::min(count, it->second.count);
  core_.logger().verbose("release ref %s %s %llx: %u", ref.client.to_string().c_str(),
                         ref.iid.to_string().c_str(), static_cast<unsigned long long>(ref.object),
                         it->second.count);
  if (it->second.count == 0) {
    const rpc_address_t client = it->first.client;
    (void)drop_export(it);
    on_export_removed(client);
  }
}

unknown_ref_t apartment_base_t::resolve_export(std::uint64_t object_word) {
  if (object_word == 0) return nullptr;
  auto it = export_index_.find(object_word);
  if (it != export_index_.end()) return it->second.first;
  if (unknown_ref_t published = resolve_published(object_word)) return published;
  return resolve_sibling_export(object_word);
}

unknown_ref_t apartment_base_t::exported_to_machine(std::uint64_t object_word,
                                                    std::uint64_t network_id) const {
  for (const auto& [ref, entry] : exports_) {
    if (ref.object == object_word && ref.client.network_id == network_id && entry.object)
      return entry.object;
  }
  return nullptr;
}

// An address names an owner, not one of its apartments: a reference that the
// owner's in-process apartment exported, passed by a third apartment to
// another process, comes back through the owner's inter-process apartment
// (and the other way round). Only the two kinds inside the machine look at
// each other's exports; the network kind answers for its own alone.
unknown_ref_t apartment_base_t::resolve_sibling_export(std::uint64_t object_word) {
  if (kind_ != kind_inproc && kind_ != kind_interproc) return nullptr;
  const rpc_runtime_ref_t runtime = core_.runtime();
  if (!runtime) return nullptr;
  const std::uint32_t other = kind_ == kind_inproc ? kind_interproc : kind_inproc;
  const rpc_apartment_ref_t sibling = runtime->get_rpc_apartment(other);
  const auto* base = dynamic_cast<const apartment_base_t*>(sibling.get());
  if (base == nullptr || base == this || base->kind_ != other) return nullptr;
  const auto found = base->export_index_.find(object_word);
  return found != base->export_index_.end() ? found->second.first : nullptr;
}

unknown_ref_t apartment_base_t::acquire_stub(object_ref_t ref, bool copy, bool local) {
  owner_.check("acquire_rpc_stub");
  if (ref.object == 0) return nullptr;
  normalise(ref.owner);
  if (local && is_own(ref.owner)) return resolve_export(ref.object);
  auto it = stubs_.find(ref);
  if (it != stubs_.end()) {
    if (!copy) ++it->second.count;
    i_unknown_t* proxy = it->second.proxy;
    core_.logger().verbose("stub %s: %u", ref.owner.to_string().c_str(), it->second.count);
    return unknown_ref_t(proxy);
  }
  // The address the owner counts references for (the network kind adds its client id).
  const rpc_address_t self_address = get_rpc_address();
  const auto factory = quiver::get_factory_registry()->get_proxy_factory(ref.iid);
  if (!factory) {
    core_.logger().error("no proxy factory for %s", ref.iid.to_string().c_str());
    if (!copy) post_release(rpc_ref_t{ref.iid, ref.object, self_address}, ref.owner, 1);
    return nullptr;
  }
  // First what the route needs (it may throw), so that the acquire can travel.
  on_stub_added(ref.owner);
  unknown_ref_t proxy;
  try {
    if (copy) post_acquire(rpc_ref_t{ref.iid, ref.object, self_address}, ref.owner);
    proxy = factory->create_proxy(this, ref);
  } catch (const except_t& e) {
    core_.logger().error("cannot make a proxy: %s", quiver::result_name(e.code()));
    on_stub_removed(ref.owner);
    return nullptr;
  }
  if (!proxy) {
    on_stub_removed(ref.owner);
    return nullptr;
  }
  stubs_[ref] = stub_entry_t{1, proxy.get()};
  return proxy;
}

void apartment_base_t::release_rpc_stub(const object_ref_t& ref) {
  owner_.check("release_rpc_stub");
  auto it = stubs_.find(ref);
  if (it == stubs_.end()) return;
  const std::uint32_t count = it->second.count;
  stubs_.erase(it);
  // The release travels before the route may go with the last stub.
  try {
    post_release(rpc_ref_t{ref.iid, ref.object, get_rpc_address()}, ref.owner, count);
  } catch (const except_t& e) {
    core_.logger().verbose("release not sent: %s", quiver::result_name(e.code()));
  }
  on_stub_removed(ref.owner);
}

void apartment_base_t::rpc_address_logout(const rpc_address_t& address, bool notify) {
  owner_.check("rpc_address_logout");
  core_.logger().verbose("logout of %s", address.to_string().c_str());
  rpc_address_t client = address;
  normalise(client);
  std::vector<unknown_ref_t> released;
  for (auto it = exports_.begin(); it != exports_.end();) {
    if (it->first.client == client) {
      auto next = std::next(it);
      released.push_back(drop_export(it));
      on_export_removed(client);
      it = next;
    } else {
      ++it;
    }
  }
  if (notify) notify_observers(address, rc::rpc_e_disconnected);
}

void apartment_base_t::notify_observers(const rpc_address_t& address, std::uint32_t code) {
  const auto observers = observers_;
  const rpc_address_logout_t logout{address, static_cast<std::int32_t>(code)};
  for (const auto& observer : observers) observer->on_rpc_address_logout(logout);
}

std::vector<rpc_address_t> apartment_base_t::disconnect_stubs(
    const std::function<bool(const rpc_address_t&)>& owner_matches) {
  std::vector<rpc_address_t> owners;
  for (auto it = stubs_.begin(); it != stubs_.end();) {
    if (!owner_matches(it->first.owner)) {
      ++it;
      continue;
    }
    auto proxy = quiver::query<quiver::i_proxy_t>(it->second.proxy);
    const rpc_address_t owner = it->first.owner;
    it = stubs_.erase(it);
    if (proxy) proxy->disconnect();
    owners.push_back(owner);
  }
  return owners;
}

std::vector<rpc_address_t> apartment_base_t::drop_exports(
    const std::function<bool(const rpc_address_t&)>& client_matches) {
  std::vector<rpc_address_t> clients;
  std::vector<unknown_ref_t> released;
  for (auto it = exports_.begin(); it != exports_.end();) {
    if (!client_matches(it->first.client)) {
      ++it;
      continue;
    }
    auto next = std::next(it);
    clients.push_back(it->first.client);
    released.push_back(drop_export(it));
    it = next;
  }
  return clients;
}

void apartment_base_t::register_rpc_address_observer(quiver::i_rpc_address_observer_t* observer) {
  owner_.check("register_rpc_address_observer");
  core_.check_open("register_rpc_address_observer");
  if (observer) observers_.insert(base::auto_acquire_t<quiver::i_rpc_address_observer_t>(observer));
}

void apartment_base_t::unregister_rpc_address_observer(quiver::i_rpc_address_observer_t* observer) {
  owner_.check("unregister_rpc_address_observer");
  core_.check_open("unregister_rpc_address_observer");
  observers_.erase(base::auto_acquire_t<quiver::i_rpc_address_observer_t>(observer));
}

void apartment_base_t::pre_close() {
  owner_.check("pre_close");
  core_.logger().verbose("pre-close");
  core_.pre_close();
  kind_pre_close();
  std::map<object_ref_t, stub_entry_t> stubs = std::move(stubs_);
  stubs_.clear();
  for (auto& [ref, entry] : stubs) {
    auto proxy = quiver::query<quiver::i_proxy_t>(entry.proxy);
    if (!proxy || !proxy->is_connected()) continue;
    proxy->disconnect();
    if (!skip_logout(ref.owner)) logout_set_.insert(ref.owner);
  }
  observers_.clear();
}

void apartment_base_t::close() {
  owner_.check("close");
  for (const auto& [ref, entry] : exports_) {
    if (!skip_logout(ref.client)) logout_set_.insert(ref.client);
  }
  {
    // Released outside the tables: destructors may call back in.
    const auto exports = std::move(exports_);
    const auto index = std::move(export_index_);
    exports_.clear();
    export_index_.clear();
  }
  quiver::logout_call_t call(own_);
  for (const rpc_address_t& address : logout_set_) {
    try {
      post_message(call, address, quiver::mid_rpc_addr_logout, nullptr);
    } catch (const except_t&) {
      // One unreachable address skips only itself.
    }
  }
  logout_set_.clear();
  kind_close();
  dispatcher_.reset();
  core_.close();
}

std::uint32_t apartment_base_t::exported_count(const rpc_ref_t& given) const {
  rpc_ref_t ref = given;
  const_cast<apartment_base_t*>(this)->normalise(ref.client);
  auto it = exports_.find(ref);
  return it == exports_.end() ? 0 : it->second.count;
}

std::uint32_t apartment_base_t::stub_count(const object_ref_t& given) const {
  object_ref_t ref = given;
  const_cast<apartment_base_t*>(this)->normalise(ref.owner);
  auto it = stubs_.find(ref);
  return it == stubs_.end() ? 0 : it->second.count;
}

}  // namespace quiver_impl
