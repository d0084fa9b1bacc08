#pragma once
// The interfaces every apartment offers: the apartment itself (what proxies,
// the runtime and the dispatch code hold), logout, observers and flags.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "rpc/core/object_ref.h"
#include "rpc/core/rpc_address.h"
#include "rpc/core/rpc_ref.h"
#include "rpc/core/unknown.h"

namespace quiver {
class call_t;
class i_stream_writer_t;
class i_stream_reader_t;
}  // namespace quiver

namespace quiver_impl {

using quiver::guid_t;
using quiver::i_unknown_t;
using quiver::object_ref_t;
using quiver::rpc_address_t;
using quiver::rpc_ref_t;
using quiver::unknown_ref_t;

class i_rpc_runtime_t;

// Apartment kinds.
inline constexpr std::uint32_t kind_fiber = 1;
inline constexpr std::uint32_t kind_inproc = 2;
inline constexpr std::uint32_t kind_interproc = 3;
inline constexpr std::uint32_t kind_tqnet = 4;
const char* kind_name(std::uint32_t kind);

class i_rpc_apartment_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x8f0533020b60f195ull, 0x729e3e2196261681ull};

  virtual std::uint32_t get_kind() = 0;
  virtual rpc_address_t get_rpc_address() = 0;
  virtual base::auto_acquire_t<i_rpc_runtime_t> get_runtime() = 0;
  virtual void upapartment_rpc_address(rpc_address_t& address) = 0;
  virtual void post_acquire(const rpc_ref_t& ref, const rpc_address_t& destination) = 0;
  virtual void post_release(const rpc_ref_t& ref, const rpc_address_t& destination,
                            std::uint32_t count) = 0;
  virtual unknown_ref_t send_query_interface(const object_ref_t& target, const guid_t& iid) = 0;
  virtual void post_call(quiver::call_t& call, const rpc_address_t& target, const guid_t& mid) = 0;
  virtual void send_call(quiver::call_t& call, const rpc_address_t& target, const guid_t& mid) = 0;
  virtual void receive_and_invoke() = 0;
  virtual void add_rpc_ref(const rpc_ref_t& ref) = 0;
  virtual void rem_rpc_ref(const rpc_ref_t& ref, std::uint32_t count) = 0;
  virtual unknown_ref_t acquire_rpc_stub(const object_ref_t& ref, bool copy) = 0;
  virtual void release_rpc_stub(const object_ref_t& ref) = 0;
  virtual void pre_close() = 0;
  virtual void close() = 0;
  // The exported interface that an incoming object word names, when this
  // apartment exported it and still counts it for a client; else empty. The
  // word is never used as an address before this lookup.
  virtual unknown_ref_t resolve_export(std::uint64_t object_word) = 0;
  // Counts one reference of ref.client on a local object being handed out.
  virtual void export_rpc_ref(const rpc_ref_t& ref, i_unknown_t* object) = 0;
  // The word under which a local object at `address` goes to `receiver`:
  // the address inside the machine; towards another machine a handle that
  // means nothing anywhere else.
  virtual std::uint64_t export_word(std::uintptr_t address, const rpc_address_t& receiver) = 0;
  // The client apartment of the call being invoked (for clamping releases).
  virtual rpc_address_t current_caller() = 0;
  // True while this apartment runs a call it received (one-way calls name
  // no caller, so this is how an object tells them from local ones).
  virtual bool is_invoking() { return false; }
};
using rpc_apartment_ref_t = base::auto_acquire_t<i_rpc_apartment_t>;

// The runtime's face towards its apartments.
class i_rpc_runtime_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xfeb54a2b69fda02eull, 0xeee0c982c57151cfull};
  virtual rpc_apartment_ref_t get_rpc_apartment(std::uint32_t kind) = 0;
  virtual rpc_apartment_ref_t get_rpc_apartment(const rpc_address_t& address) = 0;
};
using rpc_runtime_ref_t = base::auto_acquire_t<i_rpc_runtime_t>;

// Record of an apartment that ended.
struct rpc_address_logout_t {
  rpc_address_t address;
  std::int32_t result = 0;

  // Two fields: the nested address and the result code.
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
};

class i_rpc_address_logout_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x3aa799ee11b54b5dull, 0x678bd673ca984fa3ull};
  virtual void rpc_address_logout(const rpc_address_t& address, bool notify) = 0;
};

}  // namespace quiver_impl

namespace quiver {

class i_rpc_address_observer_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x652923e89f5b546bull, 0x4567a7a7d52ceaf4ull};
  virtual void on_rpc_address_logout(const quiver_impl::rpc_address_logout_t& logout) = 0;
};

}  // namespace quiver

namespace quiver_impl {

class i_rpc_address_observable_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x4cb5493877fbb0deull, 0x42f14429983dfbfaull};
  virtual void register_rpc_address_observer(quiver::i_rpc_address_observer_t* observer) = 0;
  virtual void unregister_rpc_address_observer(quiver::i_rpc_address_observer_t* observer) = 0;
};

class i_rpc_flags_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x3a710c8d6b69805bull, 0x47562586f7adb050ull};
  virtual std::uint32_t set_flags(std::uint32_t flags) = 0;
};

}  // namespace quiver_impl
