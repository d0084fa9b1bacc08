#pragma once
// Calls between the threads and fibers of one process: a message goes into
// the receiving apartment's mailbox, found in a process-wide registry by
// address, and the mailbox's wake-up event wakes the receiver's dispatcher.

#include <deque>
#include <map>
#include <mutex>

#include "rpc/apartments/apartment_base.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/core/event.h"

namespace quiver_impl {

class inproc_mailbox_t : public base::acquirable_t {
 public:
  explicit inproc_mailbox_t(quiver::event_ref_t event) : event_(std::move(event)) {}
  // False once the receiving apartment has closed: nobody will read it.
  bool post(const base::auto_blob_t& message);
  bool take(base::auto_blob_t& message);
  void close();
  quiver::i_event_t* event() const { return event_.get(); }
  void signal() { event_->signal(); }

 private:
  std::mutex lock_;
  std::deque<base::auto_blob_t> queue_;
  bool closed_ = false;
  quiver::event_ref_t event_;
};
using mailbox_ref_t = base::auto_acquire_t<inproc_mailbox_t>;

class inproc_apartment_t final
    : public quiver::counted_object_t<i_inproc_object_storage_t, apartment_base_t> {
 public:
  // resource_error when the wake-up event cannot be made.
  explicit inproc_apartment_t(const apartment_args_t& args);
  ~inproc_apartment_t() override;

  i_unknown_t* query_interface(const guid_t& id) override;

  void upapartment_rpc_address(rpc_address_t&) override { owner_.check("upapartment_rpc_address"); }
  void pre_close() override;

  bool set_object(const guid_t& object_id, const guid_t& iid, i_unknown_t* object) override;
  bool set_object_new_id(guid_t& object_id, const guid_t& iid, i_unknown_t* object) override;
  bool unset_object(const guid_t& object_id) override;
  unknown_ref_t get_object(const guid_t& object_id) override;
  unknown_ref_t create_rpc_stub(i_unknown_t* object, const guid_t& iid) override;
  unknown_ref_t copy_rpc_stub(i_unknown_t* object) override;

 protected:
  bool deliver(const rpc_address_t& target, const base::auto_blob_t& message) override;
  bool next_message(base::auto_blob_t& message) override {
    return mailbox_ && mailbox_->take(message);
  }
  void signal_self() override {
    if (mailbox_) mailbox_->signal();
  }
  void normalise(rpc_address_t& address) override {
    address.process_id = 0;
    address.network_id = 0;
  }
  unknown_ref_t resolve_published(std::uint64_t word) override;
  void forget_route(const rpc_address_t& address) override { cache_.erase(address); }
  void kind_close() override;

 private:
  mailbox_ref_t find_mailbox(const rpc_address_t& address);

  std::uint32_t published_ = 0;
  mailbox_ref_t mailbox_;
  std::map<rpc_address_t, mailbox_ref_t> cache_;
};

}  // namespace quiver_impl
