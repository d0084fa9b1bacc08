#pragma once
// Objects published under 128-bit keys for every process of the namespace.

#include "rpc/core/unknown.h"

namespace quiver_impl {

class i_interproc_object_storage_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x21f6e493a256fe6dull, 0x9dce0ae1a8181d5dull};
  // False for a taken key or a proxy; object_storage_error when the table is full.
  virtual bool set_object(const quiver::guid_t& key, const quiver::guid_t& iid,
                          quiver::i_unknown_t* object) = 0;
  // False for another apartment's entry.
  virtual bool unset_object(const quiver::guid_t& key) = 0;
  // The object (this apartment), a proxy (another process), or empty.
  virtual quiver::unknown_ref_t get_object(const quiver::guid_t& key) = 0;
};

}  // namespace quiver_impl
