#pragma once
// The runtime of one thread or fiber: its apartments, object factory, trace
// state and host, and the process-wide accessors of the framework.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "rpc/core/dispatcher.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/core/unknown.h"

namespace quiver {

class i_object_factory_t;

// Creation flags.
inline constexpr std::uint32_t flag_interproc = 0x1;
inline constexpr std::uint32_t flag_tqnet = 0x2;
inline constexpr std::uint32_t flag_verbose = 0x80;
inline constexpr std::uint32_t flag_dial = 0x100;
inline constexpr std::uint32_t flag_sync_disabled = 0x200;

class i_runtime_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x30ea723d9b071f2eull, 0xc3d238f354090f04ull};
  virtual void register_rpc_address_observer(i_rpc_address_observer_t* observer) = 0;
  virtual void unregister_rpc_address_observer(i_rpc_address_observer_t* observer) = 0;
  virtual void run() = 0;
  virtual void quit() = 0;
  virtual void step() = 0;
  virtual std::uint32_t get_flags() = 0;
  virtual void set_flags(std::uint32_t flags) = 0;
  virtual base::auto_acquire_t<i_object_factory_t> get_object_factory() = 0;
  virtual unknown_ref_t get_inproc_object_storage() = 0;
  virtual unknown_ref_t get_interproc_object_storage() = 0;
  virtual unknown_ref_t get_tqnet_object_storage() = 0;
  virtual dispatcher_ref_t get_host() = 0;
  virtual void set_disconnect_throws(bool on) = 0;
  virtual bool get_disconnect_throws() = 0;
  virtual quiver_impl::rpc_apartment_ref_t get_rpc_apartment(std::uint32_t kind) = 0;
  virtual quiver_impl::rpc_apartment_ref_t get_rpc_apartment(const rpc_address_t& address) = 0;
  virtual void start_rpc_trace(const base::string_t& name) = 0;
  virtual void stop_rpc_trace() = 0;
};
using runtime_ref_t = base::auto_acquire_t<i_runtime_t>;

// The calling fiber's runtime inside a fiber, else the thread's; or empty.
runtime_ref_t get_runtime();

// Opens the calling thread's or fiber's runtime (e_fail when one is open);
// the destructor tears it down and never throws.
class runtime_scope_t {
 public:
  // `ipc_home`: the user among whose objects the inter-process apartment
  // lives (another user's: root only); -1 for this process's own.
  explicit runtime_scope_t(std::uint32_t flags = 0, dispatcher_ref_t host = nullptr,
                           std::int64_t ipc_home = -1);
  ~runtime_scope_t();
  runtime_scope_t(const runtime_scope_t&) = delete;
  runtime_scope_t& operator=(const runtime_scope_t&) = delete;

  // The runtime this scope opened.
  runtime_ref_t runtime() const { return runtime_; }

 private:
  runtime_ref_t runtime_;
  bool closed_ = false;
};

// The inter-process scope (0, 1 or 2; 1 at start).
std::uint32_t set_ipc_scope(std::uint32_t scope);
// e_unexpected when the stored value is above 2.
std::uint32_t get_ipc_scope();
class ipc_scope_guard_t {
 public:
  explicit ipc_scope_guard_t(bool flag) { set_ipc_scope(flag ? 2 : 1); }
};

// True for an empty reference and for local objects.
bool is_proxy_connected(i_unknown_t* object);

// True while the calling fiber's or thread's runtime runs a call that came
// from another process or machine; false for a direct call and for one from
// another fiber or thread of this process.
bool invoking_foreign_call();

// "~/.korvane_<prefix>", made on first use.
base::string_t config_directory();

}  // namespace quiver
