/*
 * Carries rpc messages and published objects between threads and fibers of one process. A sender
 * resolves the target address through its own unlocked cache, refilled from the shared registry on
 * a miss, and posts into the mailbox found; the receiver's dispatcher then drains it through
 * next_message. Published objects sit in a second process-wide map, from which their owner gets
 * the object itself and others get a proxy. Construction registers the mailbox last, and closing
 * withdraws the published objects before the mailbox is shut and unregistered.
 */
#include "rpc/apartments/inproc_apartment.h"

#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "fiber/fiber.h"
#include "rpc/events/fiber_event.h"
#include "rpc/kit/class_registry.h"
#include "rpc/kit/proxy.h"

namespace quiver_impl {

using quiver::except_t;
namespace rc = quiver::rc;

namespace {

// The process-wide mailbox registry and object storage, each under its own
// mutex; the two are never held together, and nothing is called out while
// either is held.
struct registry_t {
  std::mutex lock;
  std::map<rpc_address_t, mailbox_ref_t> mailboxes;
};
registry_t& registry() {
  static registry_t* instance = new registry_t();  // outlives every thread's teardown
  return *instance;
}

struct storage_entry_t {
  object_ref_t ref;
  unknown_ref_t object;
};
struct storage_t {
  std::mutex lock;
  std::map<guid_t, storage_entry_t> entries;
};
storage_t& storage() {
  static storage_t* instance = new storage_t();
  return *instance;
}

}  // namespace

bool inproc_mailbox_t::post(const base::auto_blob_t& message) {
  {
    // The closed check and the push share one lock hold, so no message can slip into the queue
    // after close() has cleared it.
    std::lock_guard guard(lock_);
    if (closed_) return false;
    queue_.push_back(message);
  }
  // Signalled after the lock is dropped, so a receiver that wakes at once does not block on lock_
  // in take().
  event_->signal();
  return true;
}

void inproc_mailbox_t::close() {
  std::lock_guard guard(lock_);
  closed_ = true;
  queue_.clear();
}

bool inproc_mailbox_t::take(base::auto_blob_t& message) {
  std::lock_guard guard(lock_);
  if (queue_.empty()) return false;
  message = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

inproc_apartment_t::inproc_apartment_t(const apartment_args_t& args)
    : counted_object_t("inproc_apartment", kind_inproc, calling_owner_address(false), args) {
  // A fiber gets an event bound to itself, and other callers get one from the factory. With
  // neither a current fiber nor a factory the event stays empty and construction fails.
  quiver::event_ref_t event;
  if (fiber::current_id() != 0 && fiber::current()) {
    // A fiber is woken by a message, not a descriptor.
    event = quiver::event_ref_t(new quiver::fiber_event_t(fiber::current()));
  } else if (args.factory) {
    event = quiver::query<quiver::i_event_t>(
        args.factory->create_object(quiver::i_event_t::interface_id));
  }
  if (!event) throw except_t(rc::resource_error);
  mailbox_ = mailbox_ref_t(new inproc_mailbox_t(event));
  if (dispatcher_) {
    dispatcher_->add_event(event.get());
    dispatcher_->subscribe(event.get(), static_cast<quiver::i_event_handler_t*>(this));
  }
  // Registration comes last because another thread may post as soon as the entry is visible; by
  // then the mailbox exists and its event is subscribed. Assignment replaces an entry left under
  // the same address.
  std::lock_guard guard(registry().lock);
  registry().mailboxes[own_] = mailbox_;
}

inproc_apartment_t::~inproc_apartment_t() = default;

i_unknown_t* inproc_apartment_t::query_interface(const guid_t& id) {
  // A request for the base interface is answered through the storage interface, so it yields the
  // same pointer as asking for the storage interface directly.
  const guid_t& asked =
      id == quiver::base_interface_id ? i_inproc_object_storage_t::interface_id : id;
  if (i_unknown_t* found = quiver::answer_of<i_inproc_object_storage_t>(this, asked)) return found;
  return answer_common(id);
}

// Normalising zeroes the process and network ids, so thread 7 of process 1234 is looked up as
// thread 7 of process 0. A hit takes no lock. A miss replaces the whole cache with a fresh copy of
// the registry, which also drops mailboxes unregistered since; an address still not found gives
// null.
mailbox_ref_t inproc_apartment_t::find_mailbox(const rpc_address_t& given) {
  rpc_address_t address = given;
  normalise(address);
  auto it = cache_.find(address);
  if (it != cache_.end()) return it->second;
  std::map<rpc_address_t, mailbox_ref_t> copy;
  {
    std::lock_guard guard(registry().lock);
    copy = registry().mailboxes;
  }
  cache_ = std::move(copy);
  it = cache_.find(address);
  return it == cache_.end() ? nullptr : it->second;
}

bool inproc_apartment_t::deliver(const rpc_address_t& target, const base::auto_blob_t& message) {
  const mailbox_ref_t mailbox = find_mailbox(target);
  if (!mailbox) return false;
  // A cached mailbox may belong to an apartment that closed since: its
  // caller learns it now instead of waiting for a reply that never comes.
  if (mailbox->post(message)) return true;
  // Dropping the entry makes the next delivery consult the registry again, where a newer apartment
  // may have registered under this address.
  rpc_address_t address = target;
  normalise(address);
  cache_.erase(address);
  return false;
}

// The word arrives as a plain number, so it is only compared with published entries of this
// apartment and never turned into a pointer. The returned reference is taken while the lock still
// protects the entry.
unknown_ref_t inproc_apartment_t::resolve_published(std::uint64_t word) {
  std::lock_guard guard(storage().lock);
  for (const auto& [id, entry] : storage().entries) {
    if (entry.ref.object == word && is_own(entry.ref.owner)) return entry.object;
  }
  return nullptr;
}

bool inproc_apartment_t::set_object(const guid_t& object_id, const guid_t& iid,
                                    i_unknown_t* object) {
  owner_.check("set_object");
  core_.check_open("set_object");
  if (object == nullptr) return false;
  // Holding a reference first keeps a newly made object alive when the query below releases its
  // temporary one.
  const unknown_ref_t held(object);
  if (quiver::query<quiver::i_proxy_t>(object)) {
    core_.logger().verbose("only local objects can be published");
    throw except_t(rc::e_invalidarg);
  }
  storage_entry_t entry{object_ref_t{own_, iid, reinterpret_cast<std::uintptr_t>(object), 0},
                        unknown_ref_t(object)};
  bool inserted;
  {
    // A taken id leaves the existing entry untouched. The rejected entry may be destroyed under
    // this lock, but held still owns the object, so its destructor cannot run here.
    std::lock_guard guard(storage().lock);
    inserted = storage().entries.emplace(object_id, std::move(entry)).second;
  }
  if (inserted) ++published_;
  return inserted;
}

bool inproc_apartment_t::set_object_new_id(guid_t& object_id, const guid_t& iid,
                                           i_unknown_t* object) {
  object_id = guid_t::random();
  return set_object(object_id, iid, object);
}

bool inproc_apartment_t::unset_object(const guid_t& object_id) {
  owner_.check("unset_object");
  core_.check_open("unset_object");
  // Receives the entry from the map so that its reference is released on return, after the storage
  // lock is gone; the object's destructor may then use the storage itself.
  storage_entry_t removed;
  {
    std::lock_guard guard(storage().lock);
    auto it = storage().entries.find(object_id);
    if (it == storage().entries.end()) return false;
    removed = std::move(it->second);
    storage().entries.erase(it);
  }
  if (published_ > 0) --published_;
  return true;
}

unknown_ref_t inproc_apartment_t::get_object(const guid_t& object_id) {
  owner_.check("get_object");
  core_.check_open("get_object");
  // The entry is copied out, reference included, so the object stays alive if another thread
  // unpublishes it before the proxy is made.
  storage_entry_t entry;
  {
    std::lock_guard guard(storage().lock);
    auto it = storage().entries.find(object_id);
    if (it == storage().entries.end()) return nullptr;
    entry = it->second;
  }
  if (is_own(entry.ref.owner)) return entry.object;
  return acquire_rpc_stub(entry.ref, true);
}

unknown_ref_t inproc_apartment_t::create_rpc_stub(i_unknown_t* object, const guid_t& iid) {
  owner_.check("create_rpc_stub");
  core_.check_open("create_rpc_stub");
  if (object == nullptr) return nullptr;
  const unknown_ref_t held(object);
  if (quiver::query<quiver::i_proxy_t>(object)) {
    core_.logger().verbose("create_rpc_stub of a proxy");
    return nullptr;
  }
  // The reference carries the interface pointer and its distance from the object's identity: an
  // interface at 0x1010 in an object identified by 0x1000 gives an offset of 16.
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(object);
  const object_ref_t ref{own_, iid, address,
                         static_cast<std::int32_t>(address - quiver::identity_of(object))};
  // The reference the proxy's count stands for, then the proxy itself.
  export_rpc_ref(rpc_ref_t{iid, address, own_}, object);
  return acquire_stub(ref, false, false);
}

unknown_ref_t inproc_apartment_t::copy_rpc_stub(i_unknown_t* object) {
  owner_.check("copy_rpc_stub");
  core_.check_open("copy_rpc_stub");
  if (object == nullptr) return nullptr;
  auto proxy = quiver::query<quiver::i_proxy_t>(object);
  if (!proxy) {
    core_.logger().error("copy_rpc_stub of an object that is no proxy");
    return nullptr;
  }
  const rpc_apartment_ref_t channel = proxy->get_channel();
  // A proxy that already runs over this apartment is usable here as it stands. One without a
  // channel, or from another kind of apartment, is refused with an exception.
  if (channel.get() == static_cast<i_rpc_apartment_t*>(this)) return unknown_ref_t(object);
  if (!channel || channel->get_kind() != kind_inproc)
    throw except_t(rc::rpc_apartment_not_supported);
  return acquire_stub(proxy->get_object_ref(), true, false);
}

void inproc_apartment_t::pre_close() {
  owner_.check("pre_close");
  // Withdraw this apartment's published objects; release them unlocked.
  std::vector<unknown_ref_t> withdrawn;
  // Room is set aside before locking, so that collecting the expected number of objects needs no
  // allocation under the storage lock.
  withdrawn.reserve(published_ > 0 ? published_ : 1);
  {
    std::lock_guard guard(storage().lock);
    for (auto it = storage().entries.begin(); it != storage().entries.end();) {
      if (it->second.ref.owner == own_) {
        withdrawn.push_back(std::move(it->second.object));
        it = storage().entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  published_ = 0;
  apartment_base_t::pre_close();
  // The objects outlive the base class's pre_close; their last references may go only here, with
  // no lock held.
  withdrawn.clear();
}

void inproc_apartment_t::kind_close() {
  if (dispatcher_ && mailbox_) {
    dispatcher_->unsubscribe(mailbox_->event(), static_cast<quiver::i_event_handler_t*>(this));
    dispatcher_->remove_event(mailbox_->event());
  }
  cache_.clear();
  // Closing the mailbox comes before unregistering it: senders that cached it are refused by
  // post(), whatever the registry holds.
  if (mailbox_) mailbox_->close();
  {
    std::lock_guard guard(registry().lock);
    auto it = registry().mailboxes.find(own_);
    // Erased only if the entry is still this mailbox, since a later apartment with the same
    // address would have overwritten it.
    if (it != registry().mailboxes.end() && it->second == mailbox_) registry().mailboxes.erase(it);
  }
}

}  // namespace quiver_impl
