/*
 * Carries rpc calls between processes through a table of channels, and publishes objects in a
 * fixed-size shared memory table guarded by a cross-process mutex. A slot records only the owner's
 * address and the object's identity; the reference that keeps the object alive stays in the
 * owner's published_ map. Peers are counted by process id and watched through exit events, and a
 * death disconnects their stubs, drops their exports and fails calls waiting on them. Table scans
 * also free slots whose owner has ended. Closing clears the watches and slots first, then the
 * channels.
 */
#include "rpc/apartments/ipc_apartment.h"

#include <unistd.h>

#include <cstring>

#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "rpc/core/process_alive.h"
#include "rpc/core/trace_names.h"
#include "rpc/ipc/names.h"
#include "rpc/kit/proxy.h"

namespace quiver_impl {

using quiver::except_t;
namespace rc = quiver::rc;

namespace {

rpc_address_t owner_of(const storage_slot_t& slot) {
  return rpc_address_t{slot.owner_thread, slot.owner_process, slot.owner_fiber, slot.owner_network};
}

guid_t key_of(const storage_slot_t& slot) { return guid_t{slot.key[0], slot.key[1]}; }

}  // namespace

using storage_guard_t = base::process_lock_guard_t;

// The user whose shared objects are used comes from ipc_home when it is zero or more, otherwise
// from the effective user id. The channels are made before the storage is opened, so each later
// failure must give them up before it throws.
ipc_apartment_t::ipc_apartment_t(const apartment_args_t& args)
    : counted_object_t("ipc_apartment", kind_interproc, calling_owner_address(true), args),
      ipc_scope_(quiver::get_ipc_scope()),
      home_uid_(args.ipc_home >= 0 ? static_cast<std::uint32_t>(args.ipc_home)
                                   : static_cast<std::uint32_t>(::geteuid())) {
  channels_ = std::make_unique<quiver::ipc_channel_table_t>(
      args.flags, own_, args.factory, args.dispatcher,
      static_cast<quiver::i_event_handler_t*>(this), home_uid_);
  // The home user is set on both objects before either is opened.
  storage_mutex_.set_home(home_uid_);
  storage_.set_home(home_uid_);
  if (!storage_mutex_.open(quiver::ipc_object_name(ipc_scope_, "qipcstobjmtx"))) {
    core_.logger().error("cannot open the object storage mutex");
    give_up_channels();
    throw except_t(rc::resource_error);
  }
  open_storage();
}

ipc_apartment_t::~ipc_apartment_t() = default;

void ipc_apartment_t::give_up_channels() {
  // The own channel holds this apartment as its event handler: a reference
  // of the constructor's own keeps that channel's release from deleting
  // the apartment under construction (the failed new frees it).
  add_ref();
  channels_->close_all();
}

void ipc_apartment_t::open_storage() {
  // One hold of the mutex covers looking for the table, cleaning it and creating it, so two
  // processes starting together cannot both decide to create it.
  storage_guard_t guard(storage_mutex_);
  storage_.set_quiet();
  const base::system_object_name_t name = quiver::ipc_object_name(ipc_scope_, "qipcstobjs");
  const std::uint32_t bytes = storage_entries * sizeof(storage_slot_t);
  // A table at least as large as needed is reused, and slots left by processes that ended without
  // closing are freed. A smaller one is closed and creation is tried instead.
  if (storage_.open_existing(name) && storage_.size() >= bytes) {
    for (std::uint32_t i = 0; i < storage_entries; ++i) {
      storage_slot_t slot{};
      if (read_slot(i, slot) && slot.used && !quiver::is_process_alive(slot.owner_process))
        free_slot(i);
    }
    return;
  }
  storage_.close();
  if (!storage_.create(name, bytes)) {
    core_.logger().error("cannot create the object storage");
    give_up_channels();
    throw except_t(rc::object_storage_error);
  }
  // Made exclusively: its bytes are zero already.
}

bool ipc_apartment_t::read_slot(std::uint32_t index, storage_slot_t& slot) const {
  // Slots lie back to back, so slot 3 starts three slot sizes into the table. The result is false
  // when the read fails, and callers must not use the slot then.
  return storage_.read_at(index * sizeof slot, &slot, sizeof slot);
}

void ipc_apartment_t::write_slot(std::uint32_t index, const storage_slot_t& slot) {
  if (!storage_.write_at(index * sizeof slot, &slot, sizeof slot)) {
    core_.logger().error("the object storage cannot be written");
    throw except_t(rc::object_storage_error);
  }
}

// Only the first byte of the slot is cleared. Key, owner and object word stay until write_slot
// overwrites the whole slot, so readers must test used before trusting any other field. A failed
// write is not reported.
void ipc_apartment_t::free_slot(std::uint32_t index) {
  const std::uint8_t unused = 0;
  storage_.write_at(index * sizeof(storage_slot_t), &unused, 1);
}

i_unknown_t* ipc_apartment_t::query_interface(const guid_t& id) {
  const guid_t& asked =
      id == quiver::base_interface_id ? i_interproc_object_storage_t::interface_id : id;
  if (i_unknown_t* found = quiver::answer_of<i_interproc_object_storage_t>(this, asked))
    return found;
  return answer_common(id);
}

// The network id is left out of the comparison, so addresses that differ only there still count as
// this apartment.
bool ipc_apartment_t::is_own(const rpc_address_t& address) const {
  return address.thread_id == own_.thread_id && address.process_id == own_.process_id &&
         address.fiber_id == own_.fiber_id;
}

void ipc_apartment_t::upapartment_rpc_address(rpc_address_t& address) {
  owner_.check("upapartment_rpc_address");
  // An address without a process id comes from within this process; filling in the id makes it
  // meaningful to other processes.
  if (address.process_id == 0) address.process_id = own_.process_id;
}

bool ipc_apartment_t::deliver(const rpc_address_t& target, const base::auto_blob_t& message) {
  const quiver::ipc_channel_ref_t channel = channels_->channel_for(target);
  if (!channel) return false;
  channel->post(message);
  // True means that a channel to the target was found, not that the peer has read the message.
  return true;
}

bool ipc_apartment_t::next_message(base::auto_blob_t& message) {
  const quiver::ipc_channel_ref_t own = channels_->own_channel();
  return own && own->receive(message);
}

void ipc_apartment_t::signal_self() {
  if (const quiver::ipc_channel_ref_t own = channels_->own_channel()) own->signal();
}

// A post has no caller waiting for a result, so delivery failures are logged and swallowed. Two
// cases still reach the caller: use from the wrong thread, and a runtime set to throw on
// disconnects.
void ipc_apartment_t::post_call(quiver::call_t& call, const rpc_address_t& target,
                                const guid_t& mid) {
  try {
    apartment_base_t::post_call(call, target, mid);
  } catch (const except_t& e) {
    core_.logger().verbose("post of %s failed: %s",
                           quiver::get_rpc_trace_names()->get_mid_name(mid).c_str(),
                           quiver::result_name(e.code()));
    const quiver::runtime_ref_t runtime = quiver::get_runtime();
    if (e.code() == rc::thread_assertion_failure || (runtime && runtime->get_disconnect_throws()))
      throw;
  }
}

void ipc_apartment_t::on_event(quiver::i_waitable_t* event) {
  // Messages are drained before the exit events are checked, so what a peer sent before it ended
  // is handled before its stubs are disconnected. It also runs ahead of the loop because invoked
  // calls may change exit_events_.
  receive_and_invoke();
  for (const auto& [pid, exit_event] : exit_events_) {
    if (static_cast<quiver::i_waitable_t*>(exit_event.get()) == event) {
      // Handling the death erases this entry from the map being walked, so the loop must end here.
      // The pid is passed by value because the key it refers to goes with the entry.
      peer_died(pid);
      return;
    }
  }
}

void ipc_apartment_t::add_process_ref(std::uint32_t pid) {
  // This process needs no watch on itself, and 0 names no peer.
  if (pid == own_.process_id || pid == 0) return;
  ++process_refs_[pid];
  // A count kept past a death has no exit event: a process that got the pid
  // since is watched anew, or its own death would go unseen.
  if (!dispatcher_ || exit_events_.count(pid) != 0) return;
  base::auto_acquire_t<quiver::process_exit_event_t> exit_event(
      new quiver::process_exit_event_t(pid));
  // Without an exit event the count still stands, and the next reference to this pid tries to open
  // one again.
  if (!exit_event->is_open()) {
    core_.logger().verbose("no exit event for process %u", pid);
    return;
  }
  exit_events_[pid] = exit_event;
  dispatcher_->add_event(exit_event.get());
  dispatcher_->subscribe(exit_event.get(), static_cast<quiver::i_event_handler_t*>(this));
}

void ipc_apartment_t::unwatch(std::uint32_t pid) {
  auto it = exit_events_.find(pid);
  if (it == exit_events_.end()) return;
  // Taken out of the map first, so the event stays alive until the dispatcher has let go of it. A
  // pid that is not watched is ignored.
  base::auto_acquire_t<quiver::process_exit_event_t> exit_event = std::move(it->second);
  exit_events_.erase(it);
  if (dispatcher_) {
    dispatcher_->remove_event(exit_event.get());
    dispatcher_->unsubscribe(exit_event.get(), static_cast<quiver::i_event_handler_t*>(this));
  }
}

void ipc_apartment_t::release_process_ref(std::uint32_t pid) {
  if (pid == own_.process_id) return;
  auto it = process_refs_.find(pid);
  if (it == process_refs_.end()) return;
  // With two references the first release leaves 1 and keeps the watch; the second reaches 0 and
  // removes both count and watch. Releases for a pid without a count are ignored, so the counter
  // cannot wrap below zero.
  if (--it->second != 0) return;
  process_refs_.erase(it);
  unwatch(pid);
}

std::uint32_t ipc_apartment_t::process_refs(std::uint32_t pid) const {
  auto it = process_refs_.find(pid);
  return it == process_refs_.end() ? 0 : it->second;
}

void ipc_apartment_t::peer_died(std::uint32_t pid) {
  core_.logger().verbose("process %u ended", pid);
  // Only the watch goes; the reference count stays, so releases that come in later for this
  // process still find it.
  unwatch(pid);
  auto of_pid = [pid](const rpc_address_t& a) { return a.process_id == pid; };
  const std::vector<rpc_address_t> owners = disconnect_stubs(of_pid);
  for (const rpc_address_t& owner : owners) channels_->forget(owner);
  for (const rpc_address_t& client : drop_exports(of_pid)) channels_->forget(client);
  // Waiting calls are failed after the stubs and exports are gone, so code that resumes does not
  // find the dead peer still connected.
  core_.fail_calls_matching(of_pid, rc::process_crashed);
  // Observers are told last and once per owner: owners A, A, B lead to two notices.
  std::set<rpc_address_t> told;
  for (const rpc_address_t& owner : owners) {
    if (told.insert(owner).second) notify_observers(owner, rc::process_crashed);
  }
}

// The word comes from another process, so it is only matched against objects held here and never
// used as a pointer; an unknown word gives null.
unknown_ref_t ipc_apartment_t::resolve_published(std::uint64_t word) {
  for (const auto& [key, object] : published_) {
    if (reinterpret_cast<std::uintptr_t>(object.get()) == word) return object;
  }
  return nullptr;
}

bool ipc_apartment_t::set_object(const guid_t& key, const guid_t& iid, i_unknown_t* object) {
  owner_.check("set_object");
  core_.check_open("set_object");
  if (object == nullptr) return false;
  // Held from here: a fresh object must not go with the first query's release.
  const unknown_ref_t held(object);
  if (quiver::query<quiver::i_proxy_t>(object)) {
    core_.logger().error("only local objects can be published");
    return false;
  }
  storage_slot_t entry{};
  entry.used = 1;
  entry.key[0] = key.first;
  entry.key[1] = key.second;
  entry.owner_thread = own_.thread_id;
  entry.owner_process = own_.process_id;
  entry.owner_fiber = own_.fiber_id;
  entry.iid[0] = iid.first;
  entry.iid[1] = iid.second;
  // The address has meaning only inside this process. Peers hand it back as a number, which
  // resolve_published matches against the held objects.
  entry.object = reinterpret_cast<std::uintptr_t>(object);
  entry.offset = static_cast<std::int32_t>(entry.object - quiver::identity_of(object));
  {
    storage_guard_t guard(storage_mutex_);
    // The table size stands for "no free slot yet". The scan goes on after finding a free slot
    // because the key may sit further along: with slot 1 free and the key live in slot 2, the call
    // must return false rather than fill slot 1.
    std::uint32_t free_index = storage_entries;
    for (std::uint32_t i = 0; i < storage_entries; ++i) {
      storage_slot_t slot{};
      if (!read_slot(i, slot)) break;
      if (slot.used && key_of(slot) == key) return false;
      if (slot.used && !quiver::is_process_alive(slot.owner_process)) {
        free_slot(i);
        slot.used = 0;
      }
      if (!slot.used && free_index == storage_entries) free_index = i;
    }
    if (free_index == storage_entries) {
      core_.logger().warning("object storage full: %s, %u entries", key.to_string().c_str(),
                             storage_entries);
      throw except_t(rc::object_storage_error);
    }
    // The write happens under the same lock hold as the scan, so no other process can take the
    // chosen slot or the key in between.
    write_slot(free_index, entry);
  }
  // Reached only once the slot is written; a full table or a failed write throws earlier and
  // leaves published_ as it was.
  published_[key] = object;
  return true;
}

bool ipc_apartment_t::unset_object(const guid_t& key) {
  owner_.check("unset_object");
  core_.check_open("unset_object");
  {
    storage_guard_t guard(storage_mutex_);
    std::uint32_t found = storage_entries;
    storage_slot_t slot{};
    // The loop stops at the match, so slot still holds the matching entry for the owner check
    // below.
    for (std::uint32_t i = 0; i < storage_entries && found == storage_entries; ++i) {
      if (read_slot(i, slot) && slot.used && key_of(slot) == key) found = i;
    }
    if (found == storage_entries) return false;
    if (!(owner_of(slot) == own_)) {
      core_.logger().warning("%s belongs to another apartment", key.to_string().c_str());
      return false;
    }
    free_slot(found);
  }
  // Keeps the object until return, so its destructor runs neither under the storage mutex nor
  // while published_ is being changed.
  unknown_ref_t released;
  auto it = published_.find(key);
  if (it != published_.end()) {
    released = std::move(it->second);
    published_.erase(it);
  }
  return true;
}

unknown_ref_t ipc_apartment_t::get_object(const guid_t& key) {
  owner_.check("get_object");
  core_.check_open("get_object");
  storage_slot_t entry{};
  bool found = false;
  {
    storage_guard_t guard(storage_mutex_);
    for (std::uint32_t i = 0; i < storage_entries && !found; ++i) {
      storage_slot_t slot{};
      if (!read_slot(i, slot) || !slot.used) continue;
      // Checked before the key, so an entry whose owner process has ended is freed and never
      // returned.
      if (!quiver::is_process_alive(slot.owner_process)) {
        free_slot(i);
        continue;
      }
      if (key_of(slot) == key) {
        entry = slot;
        found = true;
      }
    }
  }
  if (!found) return nullptr;
  const rpc_address_t owner = owner_of(entry);
  // An entry of another thread or fiber in this same process gives null; proxies are made here
  // only for other processes.
  if (owner.process_id == own_.process_id) {
    if (!is_own(owner)) return nullptr;
    // Our own entry: the object we hold, never the word from shared memory.
    auto it = published_.find(key);
    // The held object is returned only if its address equals the recorded word, so a slot that
    // disagrees with published_ gives null.
    return it != published_.end() &&
                   reinterpret_cast<std::uintptr_t>(it->second.get()) == entry.object
               ? it->second
               : nullptr;
  }
  const object_ref_t ref{owner, guid_t{entry.iid[0], entry.iid[1]}, entry.object, entry.offset};
  return acquire_rpc_stub(ref, true);
}

void ipc_apartment_t::kind_pre_close() {
  // The counts go first, then each watch; unwatch erases the entry it is given, which is what ends
  // the loop.
  process_refs_.clear();
  while (!exit_events_.empty()) unwatch(exit_events_.begin()->first);
  {
    storage_guard_t guard(storage_mutex_);
    for (std::uint32_t i = 0; i < storage_entries; ++i) {
      storage_slot_t slot{};
      if (!read_slot(i, slot) || !slot.used) continue;
      // Besides its own slots, a closing apartment frees those of processes that have ended.
      if (owner_of(slot) == own_ || !quiver::is_process_alive(slot.owner_process)) free_slot(i);
    }
  }
  // The references go after the slots are freed and the mutex is released, so no other process can
  // look up an object that is already gone.
  published_.clear();
}

// The channels stay open through kind_pre_close and are closed only at this later step.
void ipc_apartment_t::kind_close() { channels_->close_all(); }

}  // namespace quiver_impl
