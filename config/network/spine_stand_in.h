#pragma once
// STAND-IN for the plug-in host family's cache interfaces (namespace spine),
// replaced with the real types by the RPC work. The cache service hands
// out entries by key; an entry reads, writes and clears one value. Both are
// RPC interfaces, so every call may come from another process.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "config/network/quiver_stand_in.h"

namespace spine {

class i_cache_t : public quiver_stand_in::i_unknown_t {
 public:
  // Stand-in until the plug-in host family assigns its ids.
  static constexpr quiver_stand_in::guid_t interface_id{0x6b6f7276616e6563ull,
                                                        0x6163686500000001ull};

  virtual int32_t cache_get_type() = 0;
  virtual base::string_t cache_get_name() = 0;
  // A value without storage when there is no valid value.
  virtual base::auto_blob_t cache_read() = 0;
  // A value without storage removes the entry.
  virtual bool cache_write(const base::auto_blob_t& value) = 0;
  virtual bool cache_clear() = 0;
};
using cache_ref_t = base::auto_acquire_t<i_cache_t>;

class i_cache_service_t : public quiver_stand_in::i_unknown_t {
 public:
  // Stand-in until the plug-in host family assigns its ids.
  static constexpr quiver_stand_in::guid_t interface_id{0x6b6f7276616e6563ull,
                                                        0x6163686500000002ull};

  // Kind 0: the per-user cache, 1: the shared cache. Null when the cache is
  // unusable, the key is not acceptable or the kind cannot be served.
  virtual cache_ref_t cache_open(int32_t kind, const base::string_t& key) = 0;
};
using cache_service_ref_t = base::auto_acquire_t<i_cache_service_t>;

}  // namespace spine
