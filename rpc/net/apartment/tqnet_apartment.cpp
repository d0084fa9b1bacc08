/*
 * Carries calls, replies and reference counts between this apartment and those on other machines,
 * through a network service that open finds in object storage. Callbacks for messages, closes and
 * logouts update the tables at once and append events, which receive_and_invoke runs in order
 * while no busy_t is alive. Outgoing messages travel only over a connection that peers_ already
 * holds. While a peer's message is read or its call runs, caller_ names that machine and decides
 * how object words resolve. Closing goes through pre_close and then kind_close.
 */
#include "rpc/net/apartment/tqnet_apartment.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "base/crypto/digest.h"
#include "base/crypto/random.h"
#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "relay/vconn/send_buffer.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/apartments/ipc_storage.h"
#include "rpc/core/trace_names.h"
#include "rpc/events/fiber_event.h"
#include "rpc/kit/builtin.h"
#include "rpc/kit/proxy.h"
#include "rpc/net/interfaces/registration.h"
#include "rpc/net/service/handshake_packet.h"
#include "rpc/runtime/runtime_impl.h"

namespace quiver {

// Ties the limit that deliver and reply check to one entry of the send buffer: raising
// max_message_bytes above it stops the build instead of losing messages at run time.
static_assert(tqnet_apartment_t::max_message_bytes <= tqnet::send_buffer_t::max_entry_bytes);

using quiver_impl::apartment_args_t;
using quiver_impl::rpc_address_logout_t;
using quiver_impl::tqnet_connection_ref_t;

namespace {

// Atomic because set_service_lookup may change them while an apartment opens on another thread.
// The last attempt is not followed by a pause, so 50 attempts 100 ms apart pause 49 times, about
// 4.9 seconds, before open gives up.
std::atomic<std::uint32_t> lookup_attempts{50};
std::atomic<std::uint32_t> lookup_delay_ms{100};

// False on a quit: the lookup gives up rather than wait for timers a
// shutting-down scheduler no longer fires.
bool pause_between_lookups(std::uint32_t ms) {
  // Inside a fiber the scheduler keeps running (the service may be the one
  // about to publish itself on this thread).
  if (fiber::current_id() != 0 && fiber::current()) {
    return fiber::sleep(ms);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

}  // namespace

// Marks a stretch that may wait. While one is alive, receive_and_invoke returns at once and queue
// raises no signal, so the last guard to end has to signal for the events that piled up, or they
// would sit there until the next one arrived. Guards nest: with two alive, the end of the inner
// one only lowers the count to 1.
class tqnet_apartment_t::busy_t {
 public:
  explicit busy_t(tqnet_apartment_t& a) : a_(a) { ++a_.busy_; }
  ~busy_t() {
    if (--a_.busy_ == 0 && !a_.queue_.empty()) a_.signal_self();
  }
  busy_t(const busy_t&) = delete;
  busy_t& operator=(const busy_t&) = delete;

 private:
  tqnet_apartment_t& a_;
};

tqnet_apartment_t::tqnet_apartment_t(const apartment_args_t& args)
    : counted_object_t("tqnet_service_listener", quiver_impl::kind_tqnet,
                       quiver_impl::calling_owner_address(true), args),
      interproc_((args.flags & flag_interproc) != 0),
      trace_(args.trace) {
  if (fiber::current_id() != 0 && fiber::current()) {
    // A fiber is woken by a message, not a descriptor.
    wake_ = event_ref_t(new fiber_event_t(fiber::current()));
  } else if (args.factory) {
    // Without a factory, or when its object does not answer i_event_t, wake_ stays null. The
    // constructor lets that pass and open throws resource_error.
    wake_ = query<i_event_t>(args.factory->create_object(i_event_t::interface_id));
  }
  core_.logger().set_verbose((args.flags & flag_verbose) != 0);
}

tqnet_apartment_t::~tqnet_apartment_t() = default;

quiver_impl::rpc_apartment_ref_t tqnet_apartment_t::make(const apartment_args_t& args) {
  // open hands references to this object to observers and the service, so it runs only once `made`
  // holds one. When it throws, abandon takes the object out of the observer lists before that
  // reference goes, and the same exception travels on to the caller.
  base::auto_acquire_t<tqnet_apartment_t> made(new tqnet_apartment_t(args));
  try {
    made->open(args);
  } catch (...) {
    made->abandon();
    throw;
  }
  return quiver_impl::rpc_apartment_ref_t(static_cast<quiver_impl::i_rpc_apartment_t*>(made.get()));
}

void tqnet_apartment_t::open(const apartment_args_t& args) {
  if (!wake_) {
    core_.logger().error("network apartment: no wake-up event");
    throw except_t(rc::resource_error);
  }
  quiver_impl::i_rpc_runtime_t* runtime = args.runtime;
  const quiver_impl::rpc_apartment_ref_t inproc =
      runtime ? runtime->get_rpc_apartment(quiver_impl::kind_inproc) : nullptr;
  const auto inproc_storage = query<quiver_impl::i_inproc_object_storage_t>(inproc.get());
  if (!inproc_storage) {
    core_.logger().error("network apartment: no in-process object storage");
    throw except_t(rc::e_unexpected);
  }
  quiver_impl::rpc_apartment_ref_t interproc;
  base::auto_acquire_t<quiver_impl::i_interproc_object_storage_t> interproc_storage;
  if (interproc_) {
    // A null runtime does not get this far: it gives no in-process storage, and open has thrown
    // above.
    interproc = runtime->get_rpc_apartment(quiver_impl::kind_interproc);
    interproc_storage = query<quiver_impl::i_interproc_object_storage_t>(interproc.get());
    if (!interproc_storage) {
      core_.logger().error("network apartment: no inter-process object storage");
      throw except_t(rc::rpc_apartment_not_exists);
    }
  }
  for (i_unknown_t* apartment :
       {static_cast<i_unknown_t*>(inproc.get()), static_cast<i_unknown_t*>(interproc.get())}) {
    if (auto observable = query<quiver_impl::i_rpc_address_observable_t>(apartment)) {
      observable->register_rpc_address_observer(this);
      // Remembered one at a time, so that after a later failure unregister_observers undoes just
      // the registrations that were made.
      observed_.push_back(observable);
    }
  }

  const std::uint32_t attempts = lookup_attempts.load();
  // Each attempt asks the in-process storage first and the inter-process one only when that had
  // nothing. An object that does not answer i_tqnet_service_t counts as not found. Running out of
  // attempts and a pause cut short by a quit end in the same exception.
  for (std::uint32_t attempt = 1; !service_; ++attempt) {
    unknown_ref_t found = inproc_storage->get_object(quiver_impl::tqnet_service_object_id);
    if (!found && interproc_storage) {
      found = interproc_storage->get_object(quiver_impl::tqnet_service_object_id);
    }
    service_ = query<quiver_impl::i_tqnet_service_t>(found.get());
    if (service_) break;
    if (attempt >= attempts || !pause_between_lookups(lookup_delay_ms.load())) {
      core_.logger().error("network apartment: the network RPC service is not published");
      throw except_t(rc::rpc_apartment_not_exists);
    }
  }
  lifecycle_ = query<quiver_debug::i_tqnet_connection_lifecycle_t>(service_.get());
  if (!lifecycle_) {
    core_.logger().error("network apartment: the service answers no connection lifecycle");
    throw except_t(rc::e_pointer);
  }
  client_id_ = service_->register_client(
      own_, quiver_impl::service_listener_ref_t(this),
      quiver_impl::connection_listener_ref_t(static_cast<i_tqnet_connection_listener_t*>(this)));
  if (dispatcher_) {
    dispatcher_->add_event(wake_.get());
    dispatcher_->subscribe(wake_.get(), static_cast<i_event_handler_t*>(this));
  }
  core_.logger().verbose("network apartment open, client id %llu",
                         static_cast<unsigned long long>(client_id_));
}

// Cleans up after open threw at whatever point, so service_, lifecycle_ and observed_ may still be
// empty here; resetting an empty reference does nothing.
void tqnet_apartment_t::abandon() {
  core_.pre_close();
  unregister_observers();
  service_.reset();
  lifecycle_.reset();
  dispatcher_.reset();
  core_.close();
}

void tqnet_apartment_t::unregister_observers() {
  // The list is moved out first, so a second call, or one made while an apartment is being told,
  // finds nothing left to unregister.
  const auto observed = std::move(observed_);
  observed_.clear();
  for (const auto& observable : observed) {
    try {
      observable->unregister_rpc_address_observer(this);
    } catch (const except_t&) {
      // That apartment is closing and drops its observers itself.
    }
  }
}

i_unknown_t* tqnet_apartment_t::query_interface(const guid_t& id) {
  // The class reaches the base interface through several parents. Answering such a query as
  // i_tqnet_service_listener_t gives the same pointer each time, which comparing objects by
  // identity relies on.
  const guid_t& asked =
      id == base_interface_id ? quiver_impl::i_tqnet_service_listener_t::interface_id : id;
  return answer_of<quiver_impl::i_tqnet_service_listener_t,
                   quiver_impl::i_tqnet_connection_listener_t, quiver_impl::i_rpc_apartment_t,
                   quiver_impl::i_tqnet_object_storage_t, quiver_impl::i_rpc_address_observable_t,
                   i_rpc_address_observer_t, quiver_impl::i_rpc_flags_t, i_event_handler_t,
                   quiver_debug::i_tqnet_connection_lifecycle_t>(this, asked);
}

rpc_address_t tqnet_apartment_t::get_rpc_address() {
  rpc_address_t address = own_;
  address.network_id = client_id_;
  return address;
}

void tqnet_apartment_t::upapartment_rpc_address(rpc_address_t& address) {
  // Each part is filled only when it is zero. With own process 12 and client id 9, process 0 and
  // network 0 become 12 and 9, while an address that names network 5 keeps it. While disconnected,
  // client_id_ is 0 and the network part stays 0.
  if (address.process_id == 0) address.process_id = own_.process_id;
  if (address.network_id == 0) address.network_id = client_id_;
}

rpc_address_t tqnet_apartment_t::completed_own_address() {
  rpc_address_t address = own_;
  upapartment_rpc_address(address);
  return address;
}

bool tqnet_apartment_t::is_own(const rpc_address_t& address) const {
  // An address without a machine counts as local: with client id 9, networks 0 and 9 both match
  // and 8 does not. Thread, process and fiber must match exactly.
  return address.thread_id == own_.thread_id && address.process_id == own_.process_id &&
         address.fiber_id == own_.fiber_id &&
         (address.network_id == 0 || address.network_id == client_id_);
}

void tqnet_apartment_t::signal_self() {
  if (wake_) wake_->signal();
}

// Connection uses

tqnet_connection_ref_t tqnet_apartment_t::take_connection_use(std::uint64_t peer) {
  // Client ids are 32-bit on the relay network: a larger one names no machine.
  if (!quiver_impl::is_valid_peer_id(peer)) {
    core_.logger().error("no connection to client id %llu", static_cast<unsigned long long>(peer));
    throw except_t(rc::invalid_client_id);
  }
  // The local reference keeps the service alive through an acquire that may wait, even if
  // kind_close empties service_ meanwhile.
  const quiver_impl::tqnet_service_ref_t service = service_;
  if (!service) throw except_t(rc::tqnet_disconnected);
  // Events that arrive during the acquire stay queued until this guard ends, so none runs in the
  // middle of the caller's work.
  busy_t busy(*this);
  return peers_.take(
      peer, *service, own_,
      quiver_impl::connection_listener_ref_t(static_cast<i_tqnet_connection_listener_t*>(this)));
}

void tqnet_apartment_t::release_connection_use(std::uint64_t peer) {
  const quiver_impl::tqnet_service_ref_t service = service_;
  try {
    // service_ may be null by now, in which case only the table changes. A failure below is merely
    // logged because peers_ has already dropped the entry by the time it calls the service, so the
    // counts stay right.
    peers_.release(peer, service.get(), own_);
  } catch (const except_t& e) {
    core_.logger().verbose("release of the connection to %llu not sent: %s",
                           static_cast<unsigned long long>(peer), result_name(e.code()));
  }
}

// Calls

void tqnet_apartment_t::check_route(const rpc_address_t& target) {
  owner_.check("is_tqnet_connected");
  // The two codes tell apart this machine being offline, where client_id_ is 0, and one peer
  // without a connection. Looking the connection up neither dials nor takes a use, so a proxy or
  // another holder must already have one.
  if (core_.closing() || client_id_ == 0) throw except_t(rc::tqnet_disconnected);
  if (!peers_.find(target.network_id)) throw except_t(rc::rpc_e_disconnected);
}

bool tqnet_apartment_t::deliver(const rpc_address_t& target, const base::auto_blob_t& message) {
  // A frame is one entry of the link's send buffer: a larger message would
  // be dropped there and its caller would wait for ever.
  if (message.size() > max_message_bytes) {
    core_.logger().error("a message of %u bytes to %s is larger than a frame", message.size(),
                         target.to_string().c_str());
    throw except_t(rc::write_boundary_error);
  }
  const tqnet_connection_ref_t connection = peers_.find(target.network_id);
  if (!connection) return false;
  // The service's own calls carry no trace of this call.
  trace_suspension_t quiet(*trace_);
  connection->post(message);
  return true;
}

// A one-way call has nobody waiting for its result, so an except_t from the try block is logged
// and ends here unless the runtime asks for disconnects to throw. The owner check stands outside
// the block, so an exception from it is not swallowed.
void tqnet_apartment_t::post_call(call_t& call, const rpc_address_t& target, const guid_t& mid) {
  owner_.check("post_call");
  try {
    check_route(target);
    if (!post_message(call, target, mid, nullptr)) throw except_t(rc::rpc_e_disconnected);
  } catch (const except_t& e) {
    core_.logger().verbose("%s not posted: %s", get_rpc_trace_names()->get_mid_name(mid).c_str(),
                           result_name(e.code()));
    const runtime_ref_t runtime = quiver::get_runtime();
    if (runtime && runtime->get_disconnect_throws()) throw;
  }
}

// Unlike in post_call, a failure is passed on whatever the runtime's setting, because the caller
// needs either a result or an error. The flag_sync_disabled refusal comes before the try block and
// is therefore not logged here.
void tqnet_apartment_t::send_call(call_t& call, const rpc_address_t& target, const guid_t& mid) {
  owner_.check("send_call");
  if (core_.flags() & flag_sync_disabled) throw except_t(rc::sync_disabled);
  try {
    check_route(target);
    // Writes with this machine's client id as the reply address and waits;
    // the closed and logout handling fail the wait when the peer goes.
    apartment_base_t::send_call(call, target, mid);
  } catch (const except_t& e) {
    core_.logger().verbose("%s failed: %s", get_rpc_trace_names()->get_mid_name(mid).c_str(),
                           result_name(e.code()));
    throw;
  }
}

void tqnet_apartment_t::post_acquire(const rpc_ref_t& ref, const rpc_address_t& destination) {
  acquire_call_t call(ref);
  post_call(call, destination, mid_rpc_acquire);
}

void tqnet_apartment_t::post_release(const rpc_ref_t& ref, const rpc_address_t& destination,
                                     std::uint32_t count) {
  release_call_t call(ref, count);
  post_call(call, destination, mid_rpc_release);
}

// Reference and stub tables

std::uint64_t tqnet_apartment_t::export_word(std::uintptr_t address,
                                             const rpc_address_t& receiver) {
  // Within this machine the word is the plain address. For another machine it is the first 8 bytes
  // of a keyed digest over address and receiver: the same object gives one receiver the same word
  // each time, two receivers get different words, and the pointer itself is not sent.
  if (receiver.network_id == 0 || receiver.network_id == client_id_) return address;
  // Made on first use and then kept, since a new key would change the words that peers already
  // hold.
  if (!handle_key_.is_valid()) handle_key_ = base::random_blob(20);
  std::uint8_t message[16];
  // Widened so that the digest input fills its 16 bytes on a platform with 32-bit pointers too:
  // the address in the first 8, the receiver's machine in the last 8.
  const std::uint64_t wide = address;
  std::memcpy(message, &wide, 8);
  std::memcpy(message + 8, &receiver.network_id, 8);
  const base::auto_blob_t digest = base::hmac_sha1(handle_key_, base::auto_blob_t(message, 16));
  if (!digest.is_valid() || digest.size() < 8) throw except_t(rc::e_fail);
  std::uint64_t word = 0;
  std::memcpy(&word, digest.data(), 8);
  // resolve_export reads 0 as no object, so a digest that happens to start with eight zero bytes
  // is sent as 1.
  return word != 0 ? word : 1;
}

unknown_ref_t tqnet_apartment_t::resolve_export(std::uint64_t object_word) {
  if (object_word == 0) return nullptr;
  // Who asks decides what the word means, mirroring export_word. With no machine in caller_ the
  // base resolves it; for a peer, published objects are tried first and then the exports to that
  // very machine. This is why handle_receive must set caller_ before a message is read.
  if (caller_.network_id == 0) return apartment_base_t::resolve_export(object_word);
  if (unknown_ref_t published = find_published(object_word)) return published;
  return exported_to_machine(object_word, caller_.network_id);
}

void tqnet_apartment_t::export_rpc_ref(const rpc_ref_t& ref, i_unknown_t* object) {
  owner_.check("add_rpc_ref");
  if (object == nullptr) return;
  // Holds the queue until the entry is in place. A logout or close event run during the dial would
  // drop the client's exports before this one was added.
  busy_t busy(*this);
  // Only the first count of a reference takes a use; a second or third count for the same ref
  // shares it. A failed take returns without calling the base, so no entry exists that lacks its
  // use.
  if (exported_count(ref) == 0) {
    // A new entry holds a use of the connection to the client's machine.
    try {
      take_connection_use(ref.client.network_id);
    } catch (const except_t& e) {
      core_.logger().error("reference for %s not counted: %s", ref.client.to_string().c_str(),
                           result_name(e.code()));
      return;
    }
  }
  apartment_base_t::export_rpc_ref(ref, object);
}

unknown_ref_t tqnet_apartment_t::acquire_rpc_stub(const object_ref_t& ref, bool copy) {
  if (ref.object == 0) return nullptr;
  busy_t busy(*this);
  try {
    return acquire_stub(ref, copy, true);
  } catch (const except_t& e) {
    core_.logger().error("no proxy for %s: %s", ref.owner.to_string().c_str(),
                         result_name(e.code()));
    // Callers get null both for a null reference and for a failure; only the failure is logged.
    return nullptr;
  }
}

// Listeners

void tqnet_apartment_t::tqnet_disconnected() {
  // A zero id makes check_route refuse calls until tqnet_connected stores the next one.
  // Connections and queued events are left as they are.
  client_id_ = 0;
  if (const auto listener = tqnet_listener()) listener->tqnet_disconnected();
}

void tqnet_apartment_t::tqnet_connected(const std::uint64_t& client_id) {
  client_id_ = client_id;
  if (const auto listener = tqnet_listener()) listener->tqnet_connected(client_id);
}

void tqnet_apartment_t::queue(event_t event) {
  queue_.push_back(std::move(event));
  if (busy_ <= 0) signal_self();
}

// Works in two steps. The table entry goes now, so calls made before the event runs already fail
// in check_route; proxies, exports and waiting calls are settled by handle_closed in queue order,
// after the messages that came before the close.
void tqnet_apartment_t::tqnet_connection_closed(const std::uint64_t& peer, std::int32_t result) {
  // A closed apartment is only kept alive by the service's references.
  if (core_.closing()) return;
  event_t event;
  event.kind = event_t::closed;
  event.peer = peer;
  event.record.result = result;
  // The connection has ended: nothing to give back to the service.
  peers_.forget(peer);
  queue(std::move(event));
}

void tqnet_apartment_t::tqnet_connection_receive(const std::uint64_t& peer,
                                                 const base::auto_blob_t& message) {
  if (core_.closing()) return;
  // Charges the message to its peer before it is queued. receive_and_invoke gives back the same
  // size when it pops the event, which keeps the tally equal to what the queue holds.
  if (!backlog_.admit(peer, message.size())) {
    ++dropped_;
    // One notice per run of refusals: it fails the calls whose replies may
    // be among them, instead of leaving them waiting for good.
    if (backlog_.dropped(peer) == 1) {
      core_.logger().error("the queue is full of messages from %llu: its messages are dropped",
                           static_cast<unsigned long long>(peer));
      // Of refusals 1, 2 and 3 only the first queues a notice. handle_overflow then reads the
      // whole count of 3 and resets it, so the next refusal counts as 1 and queues a notice again.
      // The notice itself is not charged to the peer, so a full backlog cannot keep it out.
      event_t notice;
      notice.kind = event_t::overflow;
      notice.peer = peer;
      queue(std::move(notice));
    }
    return;
  }
  event_t event;
  event.kind = event_t::receive;
  event.peer = peer;
  event.message = message;
  queue(std::move(event));
}

void tqnet_apartment_t::tqnet_connection_rpc_address_logout(const rpc_address_logout_t& logout) {
  if (core_.closing()) return;
  const rpc_address_t address = logout.address;
  // Proxies to that apartment stop at once, even inside a wait.
  const std::vector<rpc_address_t> owners =
      disconnect_stubs([&](const rpc_address_t& owner) { return owner == address; });
  // The list has an element for each proxy cut off, and each held its own use, so an owner that
  // appears twice gives back two.
  for (const rpc_address_t& owner : owners) {
    core_.logger().verbose("%s logged out %s",
                           result_name(static_cast<std::uint32_t>(logout.result)),
                           owner.to_string().c_str());
    release_connection_use(owner.network_id);
  }
  event_t event;
  event.kind = event_t::logout;
  event.record = logout;
  // Noted now because the proxies are already disconnected: when handle_logout runs, a second
  // search would find none and observers would not be told.
  event.found = !owners.empty();
  queue(std::move(event));
}

// The queue

void tqnet_apartment_t::receive_and_invoke() {
  // Nothing is lost by returning: the last busy_t to end signals again when events are waiting.
  if (busy_ > 0) return;
  // An event may drop the last other reference to this apartment.
  const base::auto_acquire_t<tqnet_apartment_t> self(this);
  while (!queue_.empty()) {
    // Taken off the queue before it runs, because its handler may wait and enter this loop again,
    // which must not meet the same event twice.
    event_t event = std::move(queue_.front());
    queue_.pop_front();
    // The room is given back when the message leaves the queue, not when its call has finished, so
    // a call that runs for long does not use up its peer's share.
    if (event.kind == event_t::receive) backlog_.taken(event.peer, event.message.size());
    bool stop = false;
    run_event(event, stop);
    if (stop) {
      // A send_call further up sees its reply before more events run; only
      // events left behind need another wake.
      if (!queue_.empty()) signal_self();
      return;
    }
  }
}

void tqnet_apartment_t::run_event(event_t& event, bool& stop) {
  switch (event.kind) {
    case event_t::closed:
      handle_closed(event.peer);
      break;
    case event_t::receive:
      handle_receive(event.peer, event.message, stop);
      break;
    case event_t::logout:
      handle_logout(event.record, event.found);
      break;
    case event_t::overflow:
      handle_overflow(event.peer);
      break;
  }
}

// A message holds either a reply or a batch of calls. A reply only sets stop, so that the loop
// returns to the waiting send_call; calls run in the order they were read, each answered before
// the next starts. Exceptions from reading or running them end here, so one bad message does not
// stop the events behind it.
void tqnet_apartment_t::handle_receive(std::uint64_t peer, const base::auto_blob_t& message,
                                       bool& stop) {
  std::vector<call_record_t> records;
  records.reserve(5);
  logout_map_t logouts;
  bool is_reply = false;
  if (!quiver_impl::is_valid_peer_id(peer)) {
    core_.logger().error("network message without an authenticated peer dropped");
    return;
  }
  // Nested waits may serve other calls meanwhile: each puts its caller back.
  const rpc_address_t outer = caller_;
  try {
    // A reply completes only a call made to `peer`; calls are answered to
    // `peer` and count references for it, whatever addresses they name. The
    // objects a call names resolve for `peer` alone.
    caller_ = rpc_address_t{0, 0, 0, peer};
    is_reply = core_.read_message(message, records, logouts, peer);
    caller_ = outer;
  } catch (const except_t& e) {
    caller_ = outer;
    core_.logger().error("network message dropped: %s", result_name(e.code()));
    return;
  }
  if (is_reply) {
    stop = true;
    return;
  }
  for (call_record_t& record : records) {
    // Thread, process and fiber come from the record, but the machine is replaced by the one that
    // delivered the message: a record naming network 7 that arrived from peer 5 is treated as a
    // caller on 5.
    caller_ = record.reply_address;
    caller_.network_id = peer;
    try {
      core_.invoke(record);
    } catch (...) {
      // A failing one-way call (already logged) costs only itself: a peer's
      // call never ends this thread's loop.
      if (!record.has_reply) {
        caller_ = outer;
        continue;
      }
      // Only calls that expect a reply get here. Their caller is still waiting, so the failure
      // goes back as a result code.
      record.result = rc::e_fail;
    }
    caller_ = outer;
    if (record.has_reply) reply(record);
  }
}

void tqnet_apartment_t::reply(call_record_t& record) {
  try {
    // Only over a connection that a use holds; a reply never dials.
    const tqnet_connection_ref_t connection = peers_.find(record.reply_address.network_id);
    if (!connection) throw except_t(rc::rpc_e_disconnected);
    base::auto_blob_t out;
    marshal_context_t context;
    try {
      core_.write_reply(record, out, &context);
    } catch (const except_t& e) {
      // A result that cannot be written is replaced by its error code, since the caller waits for
      // some answer. If this second write throws as well, the outer handler logs it and drops the
      // reply.
      record.result = e.code();
      marshal_context_t failed;
      core_.write_reply(record, out, &failed);
    }
    if (out.size() > max_message_bytes) {
      // The caller hears why instead of waiting for a reply that never comes.
      core_.logger().error("a reply of %u bytes is larger than a frame", out.size());
      record.result = rc::write_boundary_error;
      marshal_context_t failed;
      core_.write_reply(record, out, &failed);
    } else {
      context.commit();
    }
    trace_suspension_t quiet(*trace_);
    connection->post(out);
  } catch (const except_t& e) {
    core_.logger().verbose("reply to %s dropped: %s", record.reply_address.to_string().c_str(),
                           result_name(e.code()));
  }
}

// Matches on the machine id alone, so all apartments of the peer are covered. Observers are told
// last, when proxies, exports and waiting calls for that machine have been dealt with and a
// callback no longer meets them.
void tqnet_apartment_t::handle_closed(std::uint64_t peer) {
  const auto on_peer = [peer](const rpc_address_t& address) { return address.network_id == peer; };
  // The uses went with the connection's entry.
  const std::vector<rpc_address_t> owners = disconnect_stubs(on_peer);
  (void)drop_exports(on_peer);
  core_.fail_calls_matching(on_peer, rc::socket_closed);
  // Each owner once, in address order.
  const std::set<rpc_address_t> told(owners.begin(), owners.end());
  for (const rpc_address_t& owner : told) notify_observers(owner, rc::socket_closed);
}

void tqnet_apartment_t::handle_logout(const rpc_address_logout_t& record, bool found) {
  const rpc_address_t address = record.address;
  const std::vector<rpc_address_t> clients =
      drop_exports([&](const rpc_address_t& client) { return client == address; });
  // The machine may still be connected after one of its apartments logs out, so unlike in
  // handle_closed the uses must be given back, one for each client entry dropped. If three were
  // dropped and nobody else uses the peer, the third release returns the connection.
  for (std::size_t i = 0; i < clients.size(); ++i) release_connection_use(address.network_id);
  core_.fail_calls_to(address, static_cast<std::uint32_t>(record.result));
  if (found) notify_observers(address, static_cast<std::uint32_t>(record.result));
}

void tqnet_apartment_t::handle_overflow(std::uint64_t peer) {
  // The count is reset before the calls fail, so a refusal that happens from here on starts a new
  // run with its own notice.
  const std::uint32_t count = backlog_.end_drops(peer);
  core_.logger().warning("%u messages from %llu were dropped; calls waiting for it fail", count,
                         static_cast<unsigned long long>(peer));
  // Which replies were among the refused messages is not known, so all calls waiting for that
  // machine fail, also those whose reply may still be queued.
  core_.fail_calls_matching(
      [peer](const rpc_address_t& address) { return address.network_id == peer; },
      rc::resource_error);
}

// The service may be gone

void tqnet_apartment_t::on_rpc_address_logout(const rpc_address_logout_t&) {
  if (core_.closing()) return;
  // set_flags below makes the runtime drop this apartment; this reference keeps it alive until the
  // method returns.
  const base::auto_acquire_t<tqnet_apartment_t> self(this);
  // The address that logged out is not looked at. Instead the held proxies are asked whether they
  // still answer, which covers any apartment that served them; the apartment closes only if the
  // service itself is gone.
  peers_.forget_if([](const tqnet_connection_ref_t& connection) {
    return !is_proxy_connected(connection.get());
  });
  if (is_proxy_connected(service_.get())) return;
  core_.logger().error("the network RPC service is gone; the network apartment closes");
  // Fetched before set_flags closes this apartment, so that the loop after it works on local
  // values only.
  const auto observers = service_observers();
  const runtime_ref_t runtime = quiver::get_runtime();
  if (!runtime) return;
  const std::uint32_t flags = runtime->get_flags() & ~flag_tqnet;
  // The runtime pre-closes, closes and drops this apartment.
  runtime->set_flags(flags);
  for (const auto& observer : observers) observer->set_flags(flags);
}

// Closing

void tqnet_apartment_t::pre_close() {
  owner_.check("pre_close");
  apartment_base_t::pre_close();
  clear_storage_listeners();
}

void tqnet_apartment_t::kind_close() {
  unregister_observers();
  if (dispatcher_ && wake_) {
    dispatcher_->unsubscribe(wake_.get(), static_cast<i_event_handler_t*>(this));
    dispatcher_->remove_event(wake_.get());
  }
  // Connections still held (the stubs went in pre_close without giving
  // theirs back) are returned, so that the service can close them.
  const quiver_impl::tqnet_service_ref_t service = std::move(service_);
  // peers() returns a copy, so entries can be forgotten inside the loop. Each peer gets one
  // release however many uses were left, and dropping the entry first means that a failing call
  // leaves nothing behind.
  for (const std::uint64_t peer : peers_.peers()) {
    peers_.forget(peer);
    try {
      if (service) service->release_connection(peer, own_);
    } catch (const except_t&) {
      // A service that is gone has dropped them already.
    }
  }
  // Events that have not run are discarded. The tallies go with them, as no taken will follow for
  // those messages.
  queue_.clear();
  backlog_.clear();
  lifecycle_.reset();
}

}  // namespace quiver

namespace quiver_impl {

void enable_tqnet_apartments() {
  static std::once_flag once;
  // Repeated calls, also from several threads, register once, and a caller that comes during the
  // first run waits for it to finish. The interfaces are registered before the maker, so no
  // apartment of this kind is made without them.
  std::call_once(once, [] {
    register_all_transport_interfaces();
    set_apartment_maker(kind_tqnet, &quiver::tqnet_apartment_t::make);
  });
}

void set_service_lookup(std::uint32_t attempts, std::uint32_t delay_ms) {
  // An open that is already looking keeps the number of attempts it read at its start, but picks
  // up a new delay at its next pause. Values of 3 and 20 give three lookups with two pauses of 20
  // ms between them.
  quiver::lookup_attempts = attempts == 0 ? 1 : attempts;
  quiver::lookup_delay_ms = delay_ms;
}

}  // namespace quiver_impl
