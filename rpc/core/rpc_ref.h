#pragma once
// One counted reference that a client apartment holds on an exported interface.

#include <cstdint>
#include <tuple>

#include "rpc/core/guid.h"
#include "rpc/core/rpc_address.h"

namespace quiver {

class i_stream_writer_t;
class i_stream_reader_t;

struct rpc_ref_t {
  guid_t iid;
  std::uint64_t object = 0;
  rpc_address_t client;

  // The 60-byte versioned form (count 3, size 56).
  void write(i_stream_writer_t& out) const;
  void read(i_stream_reader_t& in);

  friend bool operator<(const rpc_ref_t& a, const rpc_ref_t& b) {
    return std::tie(a.iid, a.object, a.client) < std::tie(b.iid, b.object, b.client);
  }
  friend bool operator==(const rpc_ref_t& a, const rpc_ref_t& b) {
    return a.iid == b.iid && a.object == b.object && a.client == b.client;
  }
};

}  // namespace quiver
