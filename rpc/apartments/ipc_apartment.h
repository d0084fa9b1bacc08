#pragma once
// Calls between the program's processes: messages travel through the
// receiver's shared-memory mailbox and gateway event; objects are found
// through the shared storage table "qipcstobjs"; peer processes are watched
// by exit events, and a death releases everything the peer held or gave.
// All of them are files among one user's objects, so only that user's
// processes (and root) can write a call into them: an apartment root keeps
// among another user's objects hears that user alone, and reaches nobody
// else's.

#include <map>

#include "base/process/process_lock.h"
#include "base/process/shared_memory.h"
#include "rpc/apartments/apartment_base.h"
#include "rpc/apartments/ipc_storage.h"
#include "rpc/events/process_exit_event.h"
#include "rpc/ipc/channel.h"

namespace quiver_impl {

// One entry of the shared storage table, native byte order.
struct storage_slot_t {
  std::uint8_t used;
  std::uint8_t padding1[7];
  std::uint64_t key[2];
  std::uint32_t owner_thread;
  std::uint32_t owner_process;
  std::uint32_t owner_fiber;
  std::uint32_t padding2;
  std::uint64_t owner_network;
  std::uint64_t iid[2];
  std::uint64_t object;
  std::int32_t offset;
  std::uint32_t padding3;
};
static_assert(sizeof(storage_slot_t) == 80);

class ipc_apartment_t final
    : public quiver::counted_object_t<i_interproc_object_storage_t, apartment_base_t> {
 public:
  static constexpr std::uint32_t storage_entries = 64;

  explicit ipc_apartment_t(const apartment_args_t& args);
  ~ipc_apartment_t() override;

  i_unknown_t* query_interface(const guid_t& id) override;

  void upapartment_rpc_address(rpc_address_t& address) override;
  void post_call(quiver::call_t& call, const rpc_address_t& target, const guid_t& mid) override;
  void on_event(quiver::i_waitable_t* event) override;

  bool set_object(const guid_t& key, const guid_t& iid, i_unknown_t* object) override;
  bool unset_object(const guid_t& key) override;
  unknown_ref_t get_object(const guid_t& key) override;

  // For tests.
  std::uint32_t process_refs(std::uint32_t pid) const;
  bool watches(std::uint32_t pid) const { return exit_events_.count(pid) != 0; }

 protected:
  bool deliver(const rpc_address_t& target, const base::auto_blob_t& message) override;
  bool next_message(base::auto_blob_t& message) override;
  void signal_self() override;
  void normalise(rpc_address_t& address) override { address.network_id = 0; }
  bool is_own(const rpc_address_t& address) const override;
  unknown_ref_t resolve_published(std::uint64_t word) override;
  void forget_route(const rpc_address_t& address) override { channels_->forget(address); }
  void kind_pre_close() override;
  void kind_close() override;
  void on_export_added(const rpc_address_t& client) override { add_process_ref(client.process_id); }
  void on_export_removed(const rpc_address_t& client) override {
    release_process_ref(client.process_id);
  }
  void on_stub_added(const rpc_address_t& owner) override { add_process_ref(owner.process_id); }
  void on_stub_removed(const rpc_address_t& owner) override {
    release_process_ref(owner.process_id);
  }

 private:
  // The table is read and written through its descriptor, never its
  // mapping, and every slot read is untrusted: any process of the user may
  // rewrite or shrink it. A slot that cannot be read is an unused one.
  bool read_slot(std::uint32_t index, storage_slot_t& slot) const;
  void write_slot(std::uint32_t index, const storage_slot_t& slot);
  void free_slot(std::uint32_t index);
  void open_storage();
  // Constructor failures: the channels close before the throw.
  void give_up_channels();
  void add_process_ref(std::uint32_t pid);
  void release_process_ref(std::uint32_t pid);
  void unwatch(std::uint32_t pid);
  void peer_died(std::uint32_t pid);

  std::uint32_t ipc_scope_;
  // Whose objects the mailbox, events and table are (another user's when
  // root serves that user's processes alone through this apartment).
  std::uint32_t home_uid_;
  base::process_lock_t storage_mutex_;
  base::shared_memory_t storage_;
  std::unique_ptr<quiver::ipc_channel_table_t> channels_;
  // Objects this apartment published: the storage's references, and the only
  // way back from a key to an object here (a word in shared memory is never
  // taken as a pointer).
  std::map<guid_t, unknown_ref_t> published_;
  std::map<std::uint32_t, std::uint32_t> process_refs_;
  std::map<std::uint32_t, base::auto_acquire_t<quiver::process_exit_event_t>> exit_events_;
};

}  // namespace quiver_impl
