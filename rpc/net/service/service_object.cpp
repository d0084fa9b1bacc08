/*
 * Publishes the network RPC service, runs its message loop and answers its clients, while core_
 * keeps the table of connections and their users. Work for the loop is queued, and wake posts a
 * message that makes loop_step call drain on the service fiber. acquire_connection turns the same
 * loop while it waits, so other calls, timers and events are served inside it and the state may
 * have changed when it goes on. The object is built on a fiber with an open runtime and then run
 * once; run publishes it and takes everything down again.
 */
#include "rpc/net/service/service_object.h"

#include "fiber/scheduler.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/apartments/ipc_storage.h"
#include "rpc/core/except.h"
#include "rpc/kit/class_registry.h"
#include "rpc/net/service/connect_future.h"
#include "rpc/net/service/handshake_packet.h"
#include "rpc/net/service/standalone_identity.h"

namespace quiver_impl {

namespace rc = quiver::rc;

namespace {

// Gives an empty reference when the event cannot be created or opened; the service then runs
// without it.
quiver::named_event_ref_t open_event(const char* name, base::logger_t& logger) {
  const quiver::object_factory_ref_t factory(new quiver::object_factory_t());
  auto event = quiver::query<quiver::i_named_event_t>(
      factory->create_object(quiver::i_named_event_t::interface_id).get());
  if (!event || !event->open(base::string_t(name))) {
    logger.error("cannot open the event %s", name);
    return {};
  }
  // Clears a signal left from before, which would otherwise stop the new service as soon as it
  // waits.
  event->reset();
  return event;
}

// A storage that is absent or lacks the interface counts as a refusal, just like one that rejects
// the object.
template <class Storage>
bool publish_in(const quiver::unknown_ref_t& storage, const guid_t& id,
                i_tqnet_service_t* service) {
  const auto found = quiver::query<Storage>(storage.get());
  return found && found->set_object(id, i_tqnet_service_t::interface_id, service);
}

template <class Storage>
void withdraw_from(const quiver::unknown_ref_t& storage, const guid_t& id) {
  if (const auto found = quiver::query<Storage>(storage.get())) found->unset_object(id);
}

// Counts the calls nested in the waits of acquire_connection.
class nesting_guard_t {
 public:
  // The prefix increment yields the counter itself, so one expression counts up and binds the
  // reference. The destructor counts down on a throw as well.
  explicit nesting_guard_t(int& depth) : depth_(++depth) {}
  ~nesting_guard_t() { --depth_; }
  nesting_guard_t(const nesting_guard_t&) = delete;
  nesting_guard_t& operator=(const nesting_guard_t&) = delete;

 private:
  int& depth_;
};

}  // namespace

// Empty when no runtime is open here, so callers have to check the result.
base::auto_acquire_t<i_inproc_object_storage_t> current_inproc_storage() {
  const quiver::runtime_ref_t runtime = quiver::get_runtime();
  if (!runtime) return {};
  return quiver::query<i_inproc_object_storage_t>(runtime->get_inproc_object_storage().get());
}

// Scheduler and runtime are taken from the building fiber. Without a runtime there is no host
// either, publish fails and run returns false.
tqnet_service_t::tqnet_service_t(const tqnet_service_settings_t& settings)
    : settings_(settings),
      logger_("quiver_tqnet_service"),
      core_((settings.flags & quiver::flag_verbose) != 0),
      scheduler_(fiber::current_scheduler()),
      runtime_(quiver::get_runtime()) {
  logger_.set_verbose((settings_.flags & quiver::flag_verbose) != 0);
  if (runtime_) host_ = quiver::query<quiver::i_runtime_host_t>(runtime_->get_host().get());
  // Events brought in by the settings win; the named ones are opened only in their place.
  if (!settings_.quit_event) settings_.quit_event = open_event(quit_event_name, logger_);
  if (!settings_.kill_event) settings_.kill_event = open_event(kill_event_name, logger_);
  if (host_) {
    for (const auto& event : {settings_.quit_event, settings_.kill_event}) {
      if (!event) continue;
      host_->add_event(event.get());
      // Hands this to the host; run takes it back before it lets the host go.
      host_->subscribe(event.get(), this);
    }
  }
  logger_.verbose("service built");
}

tqnet_service_t::~tqnet_service_t() = default;

// Undoes nothing on failure: the two flags record how far it came, and run then calls withdraw. If
// the second storage refuses, only published_interproc_ is true and only that entry is removed.
bool tqnet_service_t::publish() {
  if (!runtime_) return false;
  auto* service = static_cast<i_tqnet_service_t*>(this);
  try {
    published_interproc_ = publish_in<i_interproc_object_storage_t>(
        runtime_->get_interproc_object_storage(), settings_.object_id, service);
    if (!published_interproc_) {
      logger_.warning("the inter-process object storage refused the service");
      return false;
    }
    published_inproc_ = publish_in<i_inproc_object_storage_t>(runtime_->get_inproc_object_storage(),
                                                              settings_.object_id, service);
    if (!published_inproc_) {
      logger_.warning("the in-process object storage refused the service");
      return false;
    }
  } catch (const quiver::except_t& e) {
    logger_.warning("publishing the service failed: %s", quiver::result_name(e.code()));
    return false;
  }
  return true;
}

// A stopped service must not be found by clients any more.
void tqnet_service_t::withdraw() {
  try {
    // The flag matters because the id may belong to another object: when that is why publishing
    // was refused, removing the id would throw out the other one.
    if (published_inproc_) {
      withdraw_from<i_inproc_object_storage_t>(runtime_->get_inproc_object_storage(),
                                               settings_.object_id);
    }
    if (published_interproc_) {
      withdraw_from<i_interproc_object_storage_t>(runtime_->get_interproc_object_storage(),
                                                  settings_.object_id);
    }
  } catch (const quiver::except_t& e) {
    logger_.warning("withdrawing the service failed: %s", quiver::result_name(e.code()));
  }
  // Cleared even after a failure, so a second call does nothing.
  published_inproc_ = published_interproc_ = false;
}

// Returns true if the loop ran and false if publishing was refused. Both ways go through the same
// teardown, since the constructor has already subscribed the events.
bool tqnet_service_t::run(std::unique_ptr<tqnet_identity_provider_t> provider) {
  if (provider) provider_ = std::move(provider);
  bool ran = false;
  if (!publish()) {
    withdraw();
  } else {
    // Without a provider the service brings its own network layer.
    if (!provider_) {
      // Built only after publishing succeeded, so a refused service never starts a network layer
      // of its own.
      provider_ = std::make_unique<tqnet_standalone_identity_t>(settings_.flags, this,
                                                                settings_.provider_option);
    }
    // A provider that is registered by now is asked directly; later changes arrive through
    // on_registration_changed.
    if (provider_->is_registered()) core_.set_own_client_id(provider_->own_client_id());
    runtime_->register_rpc_address_observer(this);
    running_ = true;
    // wake posts to this fiber, so from here on queued work gets a message.
    fiber_ = fiber::current();
    logger_.verbose("service runs as %llu", static_cast<unsigned long long>(own_client_id()));
    while (running_) loop_step();
    ran = true;
    // Withdrawn before anything is taken down, so no client finds the service while its parts go
    // away.
    withdraw();
    runtime_->unregister_rpc_address_observer(this);
  }
  // Goes before the rest because it reports to this object and could still bring in connections or
  // messages.
  provider_.reset();
  if (host_) {
    for (const auto& event : {settings_.quit_event, settings_.kill_event}) {
      if (!event) continue;
      host_->unsubscribe(event.get(), this);
      host_->remove_event(event.get());
    }
    // The timers were added with this as their target, so none may stay with the host.
    host_->remove_all_timers();
  }
  // Connections end with the service; their fibers then close their runtimes.
  core_.stop();
  rejected_waiters_.clear();
  // From here timer_starter finds no host and loop_step would only clear running_.
  host_.reset();
  logger_.verbose("service stopped");
  return ran;
}

// Waits once and handles at most one message. Both run and the waits of acquire_connection use it,
// so it may be entered again from a call served inside the wait.
void tqnet_service_t::loop_step() {
  if (!host_) {
    // Without a host there is nothing to wait on, and the callers' loops would spin.
    running_ = false;
    return;
  }
  const std::uint32_t result = host_->wait(0);
  if (result == quiver::wait_quit) {
    // The flag is shared by all nested loops, so a quit seen by the innermost wait also ends the
    // outer ones and run itself.
    running_ = false;
    return;
  }
  if (result != quiver::wait_message) return;
  const fiber::msg_ref_t message = host_->take_message();
  if (!message) return;
  if (fiber::msg_cast<connection_update_msg_t>(message)) {
    drain();
    return;
  }
  // The provider sees each message that is not the service's own; what it does not claim is
  // dropped.
  if (provider_ && provider_->filter_message(message)) return;
  logger_.verbose("message %s dropped", message->name().c_str());
}

void tqnet_service_t::wake() {
  // The message carries no data, as the work lies in the queues. Before run has set fiber_ nothing
  // is posted.
  if (fiber_) fiber::post(fiber_.get(), fiber::msg_ref_t(new connection_update_msg_t()));
}

// Takes at most one item from each queue, so every item queued needs its own wake: two close
// requests bring two messages and are handled one by one.
void tqnet_service_t::drain() {
  if (!dial_requests_.empty()) {
    const dial_request_t request = dial_requests_.front();
    // Each item leaves its queue before it is acted on, so a drain entered again meanwhile cannot
    // handle it twice.
    dial_requests_.pop_front();
    // The dial fiber may outlast this call and holds the service by its own reference.
    const self_ref_t self(this);
    fiber::spawn_child(scheduler_,
                       [self, request] { dial_fiber(self, request.peer, request.future_id); });
  }
  if (!registrations_.empty()) {
    const registration_t registration = registrations_.front();
    registrations_.pop_front();
    add_registration(registration);
  }
  if (!close_requests_.empty()) {
    const std::uint64_t peer = close_requests_.front();
    close_requests_.pop_front();
    core_.peer_close_request(peer);
  }
}

void tqnet_service_t::add_registration(const registration_t& registration) {
  // Stays empty when the lookup fails or throws; the core still gets the call and decides by its
  // answer whether the registration counts.
  service_connection_ref_t connection;
  try {
    const auto inproc =
        quiver::query<i_inproc_object_storage_t>(runtime_->get_inproc_object_storage().get());
    if (inproc) {
      connection = quiver::query<i_tqnet_service_connection_t>(
          inproc->get_object(registration.connection_id).get());
    }
  } catch (const quiver::except_t& e) {
    logger_.error("looking up the connection of %llu failed: %s",
                  static_cast<unsigned long long>(registration.peer),
                  quiver::result_name(e.code()));
  }
  if (!core_.register_connection(registration.peer, connection)) return;
  // A dial the peer rejected may be followed by the peer's own connection, and its fiber waits
  // here under the peer's id. If 9's dial is refused at 5 while 5's is taken at 9, registering 5
  // wakes the waiter.
  const auto waiter = rejected_waiters_.find(registration.peer);
  if (waiter != rejected_waiters_.end() && waiter->second) {
    fiber::post(waiter->second.get(), fiber::msg_ref_t(new fib_connect_msg_t()));
  }
}

std::uint64_t tqnet_service_t::register_client(
    const quiver::rpc_address_t& address, const service_listener_ref_t& service_listener,
    const connection_listener_ref_t& connection_listener) {
  return core_.register_client(address, service_listener, connection_listener);
}

bool tqnet_service_t::set_storage_object(const guid_t& storage_id, const storage_entry_t& entry) {
  return core_.storage().set(storage_id, entry);
}

bool tqnet_service_t::unset_storage_object(const guid_t& storage_id) {
  return core_.storage().unset(storage_id);
}

quiver::unknown_ref_t tqnet_service_t::get_object(const guid_t& storage_id) {
  return core_.storage().get_object(storage_id);
}

// Gives the caller the shared connection to the peer and dials only when there is none. Failures
// are thrown as quiver codes, and the caller is added as a user only at the very end, so a failed
// acquire needs no release.
tqnet_connection_ref_t tqnet_service_t::acquire_connection(
    const std::uint64_t& peer, const quiver::rpc_address_t& caller,
    const connection_listener_ref_t& listener) {
  // provider_ is also empty after run has ended, so late calls on a stopped service fail here.
  if (!provider_ || !provider_->is_registered()) throw quiver::except_t(rc::rpc_e_disconnected);
  if (!is_valid_peer_id(peer)) throw quiver::except_t(rc::invalid_client_id);
  // Calls run inside the waits below; their depth is bounded.
  if (nesting_ >= max_nesting) {
    logger_.error("acquire of %llu refused: too deeply nested",
                  static_cast<unsigned long long>(peer));
    throw quiver::except_t(rc::resource_error);
  }
  // Each waiting acquire keeps its frames on the service fiber's stack until the calls nested in
  // its wait have returned.
  const nesting_guard_t nested(nesting_);
  // The caller's reference could go during the waits, and the members are still needed after them.
  const self_ref_t keep(this);
  while (running_ && core_.must_wait(peer)) loop_step();
  // Asked only after the wait: another caller's dial may have brought the entry meanwhile, in
  // which case no second dial is made.
  if (!core_.has_entry(peer)) {
    if (!running_) throw quiver::except_t(rc::rpc_e_disconnected);
    logger_.verbose("dialing %llu", static_cast<unsigned long long>(peer));
    // Marked before the first wait of this dial, so that an acquire served inside it sees that the
    // peer is being dialled.
    core_.begin_dial(peer);
    // The connect fiber is given only the id and reports the result through the object stored
    // under it.
    const base::auto_acquire_t<tqnet_connect_future_t> future(new tqnet_connect_future_t());
    guid_t future_id;
    const auto inproc =
        quiver::query<i_inproc_object_storage_t>(runtime_->get_inproc_object_storage().get());
    if (!inproc ||
        !inproc->set_object_new_id(future_id, i_tqnet_connect_future_t::interface_id,
                                   static_cast<i_tqnet_connect_future_t*>(future.get()))) {
      // No connect fiber exists yet that could clear the dialing mark, so it is cleared here.
      core_.dial_failed(peer);
      throw quiver::except_t(rc::object_storage_error);
    }
    const self_ref_t self(this);
    // peer is a reference to the caller's value, so the fiber gets a copy.
    const std::uint64_t target = peer;
    fiber::spawn_child(scheduler_,
                       [self, target, future_id] { connect_fiber(self, target, future_id); });
    while (running_ && !future->done()) loop_step();
    // Removed after a stop as well as after a result, so no finished or abandoned dial stays in
    // the storage.
    inproc->unset_object(future_id);
    logger_.verbose("dial of %llu ended", static_cast<unsigned long long>(peer));
    // Failure codes are negative as signed 32-bit values, so 0 and above pass. A stop leaves the
    // future not done, and the next check deals with that.
    if (future->done() && future->code() < 0) {
      const auto code = static_cast<std::uint32_t>(future->code());
      logger_.error("connecting %llu failed: %s", static_cast<unsigned long long>(peer),
                    quiver::result_name(code));
      throw quiver::except_t(code);
    }
    // A successful dial does not promise an entry: the connection may already have ended, or the
    // service stopped during the wait.
    if (!core_.has_entry(peer)) {
      logger_.error("no connection to %llu after connecting",
                    static_cast<unsigned long long>(peer));
      throw quiver::except_t(rc::rpc_e_disconnected);
    }
  }
  const service_connection_ref_t connection = core_.add_user(peer, caller, listener);
  return quiver::query<i_tqnet_connection_t>(connection.get());
}

void tqnet_service_t::release_connection(const std::uint64_t& peer,
                                         const quiver::rpc_address_t& caller) {
  // The timer is passed as a function, so the core starts one only if this release calls for it.
  core_.release(peer, caller, timer_starter());
}

void tqnet_service_t::tqnet_reconnect() {
  if (provider_) provider_->poke();
}

void tqnet_service_t::close_requested(const std::uint64_t& peer) {
  // Queued rather than handled on the spot, so that the core acts on it from drain. One push goes
  // with one wake, as drain expects.
  close_requests_.push_back(peer);
  wake();
}

void tqnet_service_t::close_cancelled(const std::uint64_t& peer) {
  core_.close_cancelled(peer);
  // Nothing is queued here; the message makes a waiting loop turn, so an acquire held back by the
  // closing looks again.
  wake();
}

void tqnet_service_t::on_rpc_address_logout(const rpc_address_logout_t&) {
  // The sweep goes over the users itself and needs no address from the message. It returns true
  // when the service should now end, as after a quit event that had to wait for the last client.
  if (core_.address_logout_sweep(timer_starter()) && runtime_) runtime_->quit();
}

std::uint32_t tqnet_service_t::on_timer(std::uint64_t timer_id, std::uint32_t) {
  core_.on_timer(timer_id);
  return 0;
}

void tqnet_service_t::on_event(quiver::i_waitable_t* event) {
  if (event == nullptr || !runtime_) return;
  // The parameter points to the i_waitable_t part of the event, so the stored reference is cast to
  // the same base before the addresses are compared.
  if (settings_.kill_event &&
      event == static_cast<quiver::i_waitable_t*>(settings_.kill_event.get())) {
    logger_.info("the network RPC service stops");
    runtime_->quit();
    return;
  }
  // Unlike the kill event, this one stops the service only if the core agrees; with clients
  // registered the service goes on, and a later logout ends it.
  if (settings_.quit_event &&
      event == static_cast<quiver::i_waitable_t*>(settings_.quit_event.get()) &&
      core_.quit_event()) {
    runtime_->quit();
  }
}

void tqnet_service_t::on_registration_changed(bool registered) {
  // A provider that reports while it is still being built is not in provider_ yet, so 0 is passed;
  // run sets the real id once the provider is in place.
  core_.registration_changed(registered, registered && provider_ ? provider_->own_client_id() : 0);
}

void tqnet_service_t::on_incoming() {
  const self_ref_t self(this);
  // Each incoming connection gets a fiber of its own, so a slow peer does not hold up the service
  // loop.
  fiber::spawn_child(scheduler_, [self] { accept_fiber(self); });
}

// The function captures this and must not outlive the service. It reads the delay when it is
// called and gives 0 once the host is gone.
std::function<std::uint64_t()> tqnet_service_t::timer_starter() {
  return [this]() -> std::uint64_t {
    return host_ ? host_->add_timer(settings_.release_delay_ms, this) : 0;
  };
}

link_context_t tqnet_service_t::link_context() {
  // Filled by position, so the order has to follow link_context_t; this stands once for the
  // storage provider and once for the close handler. The client id is the one valid now, so links
  // built after a new registration carry the new id.
  return {settings_.flags, core_.own_client_id(), this, this, settings_.handshake_wait_ms};
}

}  // namespace quiver_impl
