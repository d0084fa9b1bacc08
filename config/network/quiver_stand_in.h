#pragma once
// STAND-IN for the RPC framework's object model: ids, i_unknown_t, object
// storages and a per-fiber runtime, just enough for the configuration
// services to publish and find objects. It has a namespace of its own so that
// it never meets the real quiver types (rpc/) in one binary. It goes when the
// cache interfaces get their RPC declarations and config moves onto rpc/.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "fiber/fiber.h"

namespace quiver_stand_in {

// Interface and object ids.
struct guid_t {
  uint64_t high = 0;
  uint64_t low = 0;

  friend bool operator==(const guid_t& a, const guid_t& b) {
    return a.high == b.high && a.low == b.low;
  }
  friend bool operator!=(const guid_t& a, const guid_t& b) { return !(a == b); }
};

// The first three operations of every RPC interface.
class i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x0000000000000000ull, 0xC000000000000046ull};

  // The object, acquired once more, when it offers the interface; else null.
  virtual i_unknown_t* query_interface(const guid_t& id) = 0;
  virtual uint32_t add_ref() const = 0;
  virtual uint32_t release() const = 0;

 protected:
  virtual ~i_unknown_t() = default;
};
using unknown_ref_t = base::auto_acquire_t<i_unknown_t>;

// The object's interface_t, held by its own reference; empty when it offers
// none.
template <class interface_t>
base::auto_acquire_t<interface_t> query(i_unknown_t* object) {
  if (object == nullptr) return {};
  i_unknown_t* found = object->query_interface(interface_t::interface_id);
  if (found == nullptr) return {};
  base::auto_acquire_t<interface_t> held(static_cast<interface_t*>(found));
  found->release();
  return held;
}

// Where components publish objects under ids.
class i_object_storage_t {
 public:
  virtual ~i_object_storage_t() = default;
  // False when an object is published under the id already.
  virtual bool publish(const guid_t& object_id, const guid_t& interface_id,
                       i_unknown_t* object) = 0;
  virtual bool withdraw(const guid_t& object_id) = 0;
  virtual unknown_ref_t find(const guid_t& object_id) = 0;
};

// The runtime of one thread or fiber.
class runtime_t : public base::acquirable_t {
 public:
  virtual i_object_storage_t* get_inproc_object_storage() = 0;
  virtual i_object_storage_t* get_interproc_object_storage() = 0;
};
using runtime_ref_t = base::auto_acquire_t<runtime_t>;

// The runtime open on the calling fiber, or else on the calling thread;
// empty when none is open.
runtime_ref_t get_runtime();

// Opens a runtime for the calling fiber (or thread, outside fibers) for its
// scope. The stand-in's storages are shared by the whole process; objects
// are found across runtimes as they are across the RPC framework's
// apartments.
class runtime_scope_t {
 public:
  runtime_scope_t();
  ~runtime_scope_t();
  runtime_scope_t(const runtime_scope_t&) = delete;
  runtime_scope_t& operator=(const runtime_scope_t&) = delete;

  const runtime_ref_t& runtime() const { return runtime_; }

 private:
  fiber::fiber_t* owner_;
  runtime_ref_t runtime_;
};

}  // namespace quiver_stand_in
