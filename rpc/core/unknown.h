#pragma once
// The base interface of every framework object: query_interface, add_ref,
// release. An object that offers several interfaces derives from each; each
// derives (non-virtually) from i_unknown_t, and query_interface hands out the
// sub-object of the interface asked for, so a static_cast from the returned
// pointer to that interface is always right.

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "base/memory/acquirable.h"
#include "rpc/core/guid.h"

namespace quiver {

class i_unknown_t {
 public:
  static constexpr guid_t interface_id = base_interface_id;

  // The interface with one reference added for the caller, or null.
  virtual i_unknown_t* query_interface(const guid_t& id) = 0;
  virtual std::uint32_t add_ref() const = 0;
  virtual std::uint32_t release() const = 0;

 protected:
  virtual ~i_unknown_t() = default;
};
using unknown_ref_t = base::auto_acquire_t<i_unknown_t>;

// The object's interface I, held by its own reference; empty when it has none.
template <class I>
base::auto_acquire_t<I> query(i_unknown_t* object) {
  if (object == nullptr) return {};
  i_unknown_t* found = object->query_interface(I::interface_id);
  if (found == nullptr) return {};
  base::auto_acquire_t<I> held(static_cast<I*>(found));
  found->release();
  return held;
}
template <class I, class T>
base::auto_acquire_t<I> query(const base::auto_acquire_t<T>& object) {
  return query<I>(static_cast<i_unknown_t*>(object.get()));
}

// Adopts a pointer that already carries one reference for the caller.
template <class I>
base::auto_acquire_t<I> adopt(I* object) {
  base::auto_acquire_t<I> held(object);
  if (object) object->release();
  return held;
}

// The address of the object's identity (its base-interface sub-object).
inline std::uintptr_t identity_of(i_unknown_t* object) {
  if (object == nullptr) return 0;
  i_unknown_t* identity = object->query_interface(base_interface_id);
  if (identity == nullptr) return 0;
  identity->release();
  return reinterpret_cast<std::uintptr_t>(identity);
}

// The reference count of an object whose bases are the interfaces (or
// interface groups) Bs: one add_ref and release for all of them.
template <class... Bs>
class counted_object_t : public Bs... {
 public:
  using Bs::Bs...;
  std::uint32_t add_ref() const override { return count_.fetch_add(1) + 1; }
  std::uint32_t release() const override {
    const std::uint32_t left = count_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  mutable std::atomic<std::uint32_t> count_{0};
};

// The reference count and query_interface of an object that implements the
// interfaces Is, in order; the base id answers with the first. Classes with
// extra ids override query_interface and call answer() first.
template <class... Is>
class object_t : public counted_object_t<Is...> {
 public:
  i_unknown_t* query_interface(const guid_t& id) override { return answer(id); }

 protected:
  i_unknown_t* answer(const guid_t& id) {
    i_unknown_t* found = nullptr;
    if (id == base_interface_id) {
      found = first_of<Is...>();
    } else {
      ((found == nullptr && id == Is::interface_id ? (found = static_cast<Is*>(this)) : found),
       ...);
    }
    if (found) found->add_ref();
    return found;
  }

 private:
  template <class First, class...>
  i_unknown_t* first_of() {
    return static_cast<First*>(this);
  }
};

// The first of the ids Is that equals id, as that interface of self, acquired.
template <class... Is, class Self>
i_unknown_t* answer_of(Self* self, const guid_t& id) {
  i_unknown_t* found = nullptr;
  ((found == nullptr && id == Is::interface_id ? (found = static_cast<Is*>(self)) : found), ...);
  if (found) found->add_ref();
  return found;
}

// Objects that live for the process: counting is a no-op.
template <class... Is>
class static_object_t : public Is... {
 public:
  std::uint32_t add_ref() const override { return 1; }
  std::uint32_t release() const override { return 1; }
};

}  // namespace quiver
