#pragma once
// Objects published under 128-bit ids for every thread of the process.

#include "rpc/core/unknown.h"

namespace quiver_impl {

using quiver::guid_t;
using quiver::i_unknown_t;
using quiver::unknown_ref_t;

class i_inproc_object_storage_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x2f34cadbc4673d24ull, 0x18379b9d14ba7022ull};
  // False for an empty object or a taken id; e_invalidarg for a proxy.
  virtual bool set_object(const guid_t& object_id, const guid_t& iid, i_unknown_t* object) = 0;
  virtual bool set_object_new_id(guid_t& object_id, const guid_t& iid, i_unknown_t* object) = 0;
  virtual bool unset_object(const guid_t& object_id) = 0;
  // The object (same owner), a proxy for it, or empty.
  virtual unknown_ref_t get_object(const guid_t& object_id) = 0;
  virtual unknown_ref_t create_rpc_stub(i_unknown_t* object, const guid_t& iid) = 0;
  virtual unknown_ref_t copy_rpc_stub(i_unknown_t* object) = 0;
};

}  // namespace quiver_impl
