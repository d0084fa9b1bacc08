#pragma once
// The runtime object "quiver" of one thread or fiber.

#include <map>

#include "base/logging/logger.h"
#include "rpc/apartments/apartment_base.h"
#include "rpc/core/runtime.h"
#include "rpc/core/thread_owner.h"
#include "rpc/core/trace.h"
#include "rpc/kit/class_registry.h"

namespace quiver {

class i_rpc_trace_host_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x87aca57c182a4ba2ull, 0x4ea76a1e6f1cfbd1ull};
  virtual void start_rpc_trace(const base::string_t& name) = 0;
  virtual void stop_rpc_trace() = 0;
};

// Makes an apartment of a kind other than in-process (the inter-process and
// network libraries install theirs).
using apartment_maker_t =
    quiver_impl::rpc_apartment_ref_t (*)(const quiver_impl::apartment_args_t& args);
void set_apartment_maker(std::uint32_t kind, apartment_maker_t maker);

class runtime_t final
    : public counted_object_t<i_runtime_t, quiver_impl::i_rpc_runtime_t, i_rpc_trace_host_t> {
 public:
  runtime_t(std::uint32_t flags, dispatcher_ref_t host, std::int64_t ipc_home = -1);
  ~runtime_t() override;

  i_unknown_t* query_interface(const guid_t& id) override;

  void register_rpc_address_observer(i_rpc_address_observer_t* observer) override;
  void unregister_rpc_address_observer(i_rpc_address_observer_t* observer) override;
  void run() override;
  void quit() override;
  void step() override;
  std::uint32_t get_flags() override { return flags_; }
  void set_flags(std::uint32_t flags) override;
  object_factory_ref_t get_object_factory() override;
  unknown_ref_t get_inproc_object_storage() override;
  unknown_ref_t get_interproc_object_storage() override;
  unknown_ref_t get_tqnet_object_storage() override;
  dispatcher_ref_t get_host() override { return host_; }
  void set_disconnect_throws(bool on) override { disconnect_throws_ = on; }
  bool get_disconnect_throws() override { return disconnect_throws_; }
  quiver_impl::rpc_apartment_ref_t get_rpc_apartment(std::uint32_t kind) override;
  quiver_impl::rpc_apartment_ref_t get_rpc_apartment(const rpc_address_t& address) override;
  void start_rpc_trace(const base::string_t& name) override;
  void stop_rpc_trace() override;

  // Creation's second half: the apartments.
  void open_apartments();
  // pre_close on all, then close and release.
  void shut_down();

 private:
  quiver_impl::apartment_args_t args();
  void align_apartments();
  unknown_ref_t storage_of(std::uint32_t kind, const guid_t& iid, const char* method);

  thread_owner_t owner_;
  std::atomic<std::uint32_t> flags_;
  std::uint32_t process_id_;
  std::int64_t ipc_home_;
  base::logger_t logger_;
  dispatcher_ref_t host_;
  std::atomic<bool> running_{false};
  std::atomic<bool> disconnect_throws_{false};
  object_factory_ref_t factory_;
  std::map<std::uint32_t, quiver_impl::rpc_apartment_ref_t> apartments_;
  quiver_impl::rpc_apartment_ref_t inproc_;
  quiver_impl::rpc_apartment_ref_t interproc_;
  quiver_impl::rpc_apartment_ref_t tqnet_;
  base::auto_acquire_t<rpc_trace_t> trace_;
};

}  // namespace quiver
