#pragma once
// A reference to one interface of one object in the apartment that owns it.

#include <cstdint>
#include <tuple>

#include "rpc/core/guid.h"
#include "rpc/core/rpc_address.h"

namespace quiver {

class i_stream_writer_t;
class i_stream_reader_t;

struct object_ref_t {
  rpc_address_t owner;
  guid_t iid;
  std::uint64_t object = 0;  // the owner's key; meaningful to the owner only
  std::int32_t offset = 0;

  // The 64-byte versioned form (count 4, size 60).
  void write(i_stream_writer_t& out) const;
  void read(i_stream_reader_t& in);

  friend bool operator==(const object_ref_t& a, const object_ref_t& b) {
    return a.owner == b.owner && a.iid == b.iid && a.object == b.object && a.offset == b.offset;
  }
  friend bool operator<(const object_ref_t& a, const object_ref_t& b) {
    return std::tie(a.owner, a.iid, a.object, a.offset) <
           std::tie(b.owner, b.iid, b.object, b.offset);
  }
};

}  // namespace quiver
