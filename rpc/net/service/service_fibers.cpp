// The service's child fibers: connect (waits for a dial on behalf of an
// acquire), dial (builds and serves an outgoing connection), accept (takes
// a peer's incoming connection), and the serving of handed-over ones.

#include "fiber/scheduler.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/core/except.h"
#include "rpc/net/service/connect_future.h"
#include "rpc/net/service/handshake_packet.h"
#include "rpc/net/service/service_object.h"

namespace quiver_impl {

namespace rc = quiver::rc;

// Withdraws a connection object from the in-process storage once its
// fiber is done with it.
class publication_t {
 public:
  publication_t() = default;
  publication_t(const publication_t&) = delete;
  publication_t& operator=(const publication_t&) = delete;
  ~publication_t() {
    if (storage_) storage_->unset_object(id_);
  }
  void set(const base::auto_acquire_t<i_inproc_object_storage_t>& storage, const guid_t& id) {
    storage_ = storage;
    id_ = id;
  }

 private:
  base::auto_acquire_t<i_inproc_object_storage_t> storage_;
  guid_t id_;
};

namespace {

using future_ref_t = base::auto_acquire_t<i_tqnet_connect_future_t>;

future_ref_t find_future(const guid_t& id) {
  const auto storage = current_inproc_storage();
  if (!storage) return {};
  return quiver::query<i_tqnet_connect_future_t>(storage->get_object(id).get());
}

void complete(const guid_t& id, std::int32_t code) {
  if (const future_ref_t future = find_future(id)) future->callback(code);
}

base::auto_acquire_t<quiver::i_runtime_host_t> current_host() {
  const quiver::runtime_ref_t runtime = quiver::get_runtime();
  if (!runtime) return {};
  return quiver::query<quiver::i_runtime_host_t>(runtime->get_host().get());
}

}  // namespace

void tqnet_service_t::connect_fiber(const self_ref_t& self, std::uint64_t peer,
                                    guid_t caller_future) {
  std::int32_t code = 0;
  try {
    quiver::runtime_scope_t scope(self->settings_.flags & quiver::flag_verbose);
    const auto host = current_host();
    const base::auto_acquire_t<tqnet_connect_future_t> own(new tqnet_connect_future_t());
    guid_t own_id;
    const auto storage = current_inproc_storage();
    if (!host || !storage ||
        !storage->set_object_new_id(own_id, i_tqnet_connect_future_t::interface_id,
                                    static_cast<i_tqnet_connect_future_t*>(own.get()))) {
      code = static_cast<std::int32_t>(rc::object_storage_error);
    } else {
      self->dial_requests_.push_back({peer, own_id});
      self->wake();
      while (!own->done()) {
        if (host->wait(0) == quiver::wait_quit) break;
      }
      storage->unset_object(own_id);
      code = own->done() ? own->code() : static_cast<std::int32_t>(rc::fiber_quit);
      if (code == static_cast<std::int32_t>(rc::connection_rejected)) {
        code = self->wait_for_rejecting_peer(peer);
      }
    }
    if (code != 0) {
      self->core_.dial_failed(peer);
      self->wake();
    }
    complete(caller_future, code);
  } catch (const quiver::except_t& e) {
    self->logger_.error("connect fiber of %llu: %s", static_cast<unsigned long long>(peer),
                        quiver::result_name(e.code()));
    self->core_.dial_failed(peer);
    self->wake();
  }
}

// The peer turned our dial down because its own dial to us survives: wait
// for that connection to register. The waiter stays entered until the wait
// ends, and the whole wait is bounded, however many other messages come.
std::int32_t tqnet_service_t::wait_for_rejecting_peer(std::uint64_t peer) {
  logger_.verbose("dial of %llu rejected: waiting for its connection",
                  static_cast<unsigned long long>(peer));
  const auto host = current_host();
  fiber::fiber_t* me = fiber::current();
  rejected_waiters_[peer] = fiber::fiber_ref_t(me);
  const std::uint64_t deadline = scheduler_->now_ms() + settings_.rejected_wait_ms;
  std::int32_t code = 0;
  while (!core_.has_entry(peer)) {
    const std::uint64_t now = scheduler_->now_ms();
    if (!host || now >= deadline) {
      code = static_cast<std::int32_t>(rc::rpc_e_timeout);
      break;
    }
    const std::uint32_t result = host->wait(static_cast<std::uint32_t>(deadline - now));
    if (result == quiver::wait_timeout) {
      logger_.verbose("no connection of %llu in time", static_cast<unsigned long long>(peer));
      code = static_cast<std::int32_t>(rc::rpc_e_timeout);
      break;
    }
    if (result == quiver::wait_quit) {
      logger_.verbose("wait for %llu told to quit", static_cast<unsigned long long>(peer));
      code = static_cast<std::int32_t>(rc::fiber_quit);
      break;
    }
    if (result == quiver::wait_message) {
      const fiber::msg_ref_t message = host->take_message();
      if (message && !fiber::msg_cast<fib_connect_msg_t>(message)) {
        logger_.warning("message %s dropped while waiting for %llu", message->name().c_str(),
                        static_cast<unsigned long long>(peer));
      }
    }
  }
  const auto waiter = rejected_waiters_.find(peer);
  if (waiter != rejected_waiters_.end() && waiter->second.get() == me) {
    rejected_waiters_.erase(waiter);
  }
  return code;
}

void tqnet_service_t::dial_fiber(const self_ref_t& self, std::uint64_t peer, guid_t future_id) {
  future_ref_t future;
  try {
    quiver::runtime_scope_t scope(self->settings_.flags);
    // First the future: every failure below must reach the waiting connect fiber.
    future = find_future(future_id);
    if (!future) throw quiver::except_t(rc::object_storage_error);
    // The gate holds whichever side dials: a machine we may not hear from
    // is not called either (its replies would be heard).
    if (!self->may_connect(peer)) {
      future->callback(static_cast<std::int32_t>(rc::client_id_blocked));
      return;
    }
    if (self->settings_.links == nullptr) throw quiver::except_t(rc::e_notimpl);
    const service_link_ptr_t link = self->settings_.links->outgoing(self->link_context(), peer);
    tqnet::connection_mgr_t* manager =
        self->provider_ ? self->provider_->connection_manager() : nullptr;
    const std::int32_t code = link->connect(manager);
    future->callback(code);
    if (code != 0) return;
    publication_t publication;
    self->register_link(*link, publication);
    future->callback(0);
    future.reset();
    link->run();
  } catch (const quiver::except_t& e) {
    self->logger_.verbose("dial of %llu: %s", static_cast<unsigned long long>(peer),
                          quiver::result_name(e.code()));
    if (future) future->callback(static_cast<std::int32_t>(e.code()));
  }
}

void tqnet_service_t::accept_fiber(const self_ref_t& self) {
  try {
    quiver::runtime_scope_t scope(self->settings_.flags);
    if (self->settings_.links == nullptr) throw quiver::except_t(rc::e_notimpl);
    const service_link_ptr_t link = self->settings_.links->accepting(self->link_context());
    tqnet::connection_mgr_t* manager =
        self->provider_ ? self->provider_->connection_manager() : nullptr;
    tqnet::nyx_socket_t* listener = self->provider_ ? self->provider_->accept_socket() : nullptr;
    link->accept(manager, listener);
    const int type = link->wait_handshake();
    if (type < 0) {
      self->logger_.error("an incoming connection sent no handshake");
      return;
    }
    if (type != handshake_hello) {
      self->logger_.error("an incoming connection began with handshake type %d", type);
      return;
    }
    self->settle_incoming(*link, link->peer());
  } catch (const quiver::except_t& e) {
    self->logger_.error("accepting a connection failed: %s", quiver::result_name(e.code()));
  }
}

void tqnet_service_t::serve_handed_over(std::uint64_t peer,
                                        const base::auto_acquire_t<tqnet::nyx_socket_t>& socket,
                                        const tqnet::send_buffer_ref_t& buffer) {
  const self_ref_t keep(this);
  if (settings_.links == nullptr) throw quiver::except_t(rc::e_notimpl);
  const service_link_ptr_t link =
      settings_.links->handed_over(link_context(), peer, socket, buffer);
  settle_incoming(*link, peer);
}

bool tqnet_service_t::may_connect(std::uint64_t peer) {
  if (!is_valid_peer_id(peer)) {
    logger_.error("a connection named the client id %llu", static_cast<unsigned long long>(peer));
    return false;
  }
  if (!settings_.admits || !settings_.admits(peer)) {
    logger_.warning("%llu may not connect to this machine", static_cast<unsigned long long>(peer));
    return false;
  }
  return true;
}

void tqnet_service_t::settle_incoming(i_service_link_t& link, std::uint64_t peer) {
  if (!may_connect(peer)) return;
  if (!running_ || !core_.accept_hello(peer)) {
    link.send_reject();
    return;
  }
  link.send_accept();
  publication_t publication;
  register_link(link, publication);
  link.run();
}

void tqnet_service_t::register_link(i_service_link_t& link, publication_t& publication) {
  const auto storage = current_inproc_storage();
  guid_t id;
  if (!storage ||
      !storage->set_object_new_id(id, i_tqnet_service_connection_t::interface_id, link.object())) {
    logger_.error("the connection of %llu cannot be published",
                  static_cast<unsigned long long>(link.peer()));
    return;
  }
  publication.set(storage, id);
  registrations_.push_back({link.peer(), id});
  wake();
}

}  // namespace quiver_impl
