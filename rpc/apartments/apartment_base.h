#pragma once
// What every apartment kind shares: the reference table of exported
// interfaces, the stub table of proxies, observers, the logout set, the
// synchronous wait of send_call, and the two halves of closing. A kind
// supplies its route (deliver, next_message) and its address rules.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "rpc/apartments/call_core.h"
#include "rpc/core/dispatcher.h"
#include "rpc/core/marshal_context.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/core/runtime.h"
#include "rpc/core/thread_owner.h"

namespace quiver_impl {

// What the runtime hands to each apartment it creates.
struct apartment_args_t {
  std::uint32_t flags = 0;
  i_rpc_runtime_t* runtime = nullptr;
  quiver::i_object_factory_t* factory = nullptr;
  quiver::i_event_dispatcher_t* dispatcher = nullptr;
  quiver::rpc_trace_t* trace = nullptr;
  // The user among whose objects the inter-process apartment keeps its
  // mailbox, events and storage table; -1: this process's own.
  std::int64_t ipc_home = -1;
};

// The address of the calling thread or fiber, with this process's id when
// `with_process` (what an apartment reachable from other processes needs).
rpc_address_t calling_owner_address(bool with_process);

class apartment_base_t : public i_rpc_apartment_t,
                         public quiver::i_event_handler_t,
                         public i_rpc_address_logout_t,
                         public i_rpc_address_observable_t,
                         public i_rpc_flags_t {
 public:
  // One final overrider for the bases' shared operations.
  i_unknown_t* query_interface(const guid_t& id) override = 0;
  // Interfaces 2 to 6 of every kind: apartment, handler, logout, observable, flags.
  i_unknown_t* answer_common(const guid_t& id) {
    return quiver::answer_of<i_rpc_apartment_t, quiver::i_event_handler_t, i_rpc_address_logout_t,
                             i_rpc_address_observable_t, i_rpc_flags_t>(this, id);
  }
  std::uint32_t add_ref() const override = 0;
  std::uint32_t release() const override = 0;

  // i_rpc_apartment_t
  std::uint32_t get_kind() override { return kind_; }
  rpc_address_t get_rpc_address() override { return own_; }
  rpc_runtime_ref_t get_runtime() override { return core_.runtime(); }
  void post_acquire(const rpc_ref_t& ref, const rpc_address_t& destination) override;
  void post_release(const rpc_ref_t& ref, const rpc_address_t& destination,
                    std::uint32_t count) override;
  unknown_ref_t send_query_interface(const object_ref_t& target, const guid_t& iid) override;
  void post_call(quiver::call_t& call, const rpc_address_t& target, const guid_t& mid) override;
  void send_call(quiver::call_t& call, const rpc_address_t& target, const guid_t& mid) override;
  void receive_and_invoke() override;
  void add_rpc_ref(const rpc_ref_t& ref) override;
  void rem_rpc_ref(const rpc_ref_t& ref, std::uint32_t count) override;
  unknown_ref_t acquire_rpc_stub(const object_ref_t& ref, bool copy) override {
    return acquire_stub(ref, copy, true);
  }
  void release_rpc_stub(const object_ref_t& ref) override;
  void pre_close() override;
  void close() override;
  unknown_ref_t resolve_export(std::uint64_t object_word) override;
  void export_rpc_ref(const rpc_ref_t& ref, i_unknown_t* object) override;
  std::uint64_t export_word(std::uintptr_t address, const rpc_address_t&) override {
    return address;
  }
  rpc_address_t current_caller() override { return caller_; }
  bool is_invoking() override { return invoking_ != 0; }

  // i_event_handler_t
  void on_event(quiver::i_waitable_t*) override { receive_and_invoke(); }
  // i_rpc_address_logout_t
  void rpc_address_logout(const rpc_address_t& address, bool notify) override;
  // i_rpc_address_observable_t
  void register_rpc_address_observer(quiver::i_rpc_address_observer_t* observer) override;
  void unregister_rpc_address_observer(quiver::i_rpc_address_observer_t* observer) override;
  // i_rpc_flags_t
  std::uint32_t set_flags(std::uint32_t flags) override {
    core_.set_flags(flags);
    return flags;
  }

  // For tests and diagnostics.
  std::uint32_t exported_count(const rpc_ref_t& ref) const;
  std::uint32_t stub_count(const object_ref_t& ref) const;
  std::size_t exported_entries() const { return exports_.size(); }
  std::uint32_t exported_references() const {
    std::uint32_t total = 0;
    for (const auto& [ref, entry] : exports_) total += entry.count;
    return total;
  }
  std::size_t stub_entries() const { return stubs_.size(); }

 protected:
  apartment_base_t(const char* name, std::uint32_t kind, const rpc_address_t& own,
                   const apartment_args_t& args);
  ~apartment_base_t() override;

  // Route of the kind: false when the target has no route.
  virtual bool deliver(const rpc_address_t& target, const base::auto_blob_t& message) = 0;
  // The next message for this apartment, or false when none is waiting.
  virtual bool next_message(base::auto_blob_t& message) = 0;
  // After a reply ended a decode batch: wake the owner again for the rest.
  virtual void signal_self() = 0;
  // The kind's form of a client or owner address (in-process: no process or network).
  virtual void normalise(rpc_address_t& address) { (void)address; }
  // An address of this apartment itself.
  virtual bool is_own(const rpc_address_t& address) const;
  // The export of the owner's other apartment inside this machine.
  unknown_ref_t resolve_sibling_export(std::uint64_t object_word);
  // The object of the word when it is exported to an apartment of that machine.
  unknown_ref_t exported_to_machine(std::uint64_t object_word, std::uint64_t network_id) const;
  // A published object with this word, owned here.
  virtual unknown_ref_t resolve_published(std::uint64_t word) {
    (void)word;
    return nullptr;
  }
  // Left out of the logout set by pre_close.
  virtual bool skip_logout(const rpc_address_t& address) const { return is_own(address); }
  // A peer logged out: drop cached routes to it.
  virtual void forget_route(const rpc_address_t& address) { (void)address; }
  virtual void kind_pre_close() {}
  virtual void kind_close() {}
  // A reference-table entry for a client came or went; a stub for an owner came or went.
  virtual void on_export_added(const rpc_address_t& client) { (void)client; }
  virtual void on_export_removed(const rpc_address_t& client) { (void)client; }
  virtual void on_stub_added(const rpc_address_t& owner) { (void)owner; }
  virtual void on_stub_removed(const rpc_address_t& owner) { (void)owner; }

  // Disconnects and removes every stub whose owner matches; gives the owners.
  std::vector<rpc_address_t> disconnect_stubs(
      const std::function<bool(const rpc_address_t&)>& owner_matches);
  // Removes every export whose client matches; gives the clients.
  std::vector<rpc_address_t> drop_exports(
      const std::function<bool(const rpc_address_t&)>& client_matches);
  // Tells every observer.
  void notify_observers(const rpc_address_t& address, std::uint32_t code);

  unknown_ref_t acquire_stub(object_ref_t ref, bool copy, bool local);
  // Writes and delivers one message; false when no route.
  bool post_message(quiver::call_t& call, const rpc_address_t& target, const guid_t& mid,
                    quiver::pending_call_t* pending);
  i_unknown_t* self() { return static_cast<i_rpc_apartment_t*>(this); }

  quiver::thread_owner_t owner_;
  std::uint32_t kind_;
  rpc_address_t own_;
  quiver::call_core_t core_;
  quiver::dispatcher_ref_t dispatcher_;

 private:
  struct export_entry_t {
    std::uint32_t count = 0;
    unknown_ref_t object;
  };
  struct stub_entry_t {
    std::uint32_t count = 0;
    i_unknown_t* proxy = nullptr;  // not held: the proxy's last release removes the entry
  };
  // The entry goes; its object is handed back so that the caller releases
  // it after the tables are consistent (a destructor may call back in).
  unknown_ref_t drop_export(std::map<rpc_ref_t, export_entry_t>::iterator it);

  std::map<rpc_ref_t, export_entry_t> exports_;
  // Object word -> number of reference-table entries that name it.
  std::map<std::uint64_t, std::pair<unknown_ref_t, std::uint32_t>> export_index_;
  std::map<object_ref_t, stub_entry_t> stubs_;
  std::set<base::auto_acquire_t<quiver::i_rpc_address_observer_t>> observers_;
  std::set<rpc_address_t> logout_set_;
  rpc_address_t caller_;
  // Calls being invoked (nested waits may invoke more).
  std::uint32_t invoking_ = 0;
};

}  // namespace quiver_impl
