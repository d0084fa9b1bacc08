#pragma once
// For tests: the bytes a network-order writer produces, and a blob of bytes
// to read back.

#include <cstdint>
#include <vector>

#include "rpc/streams/stream.h"

namespace quiver::test {

using bytes_t = std::vector<std::uint8_t>;

template <class Write>
bytes_t net_written(Write&& write) {
  base::auto_blob_t blob;
  net_stream_writer_t w(blob);
  write(w);
  blob.truncate(w.get_position());
  return bytes_t(blob.data(), blob.data() + blob.size());
}

inline base::auto_blob_t blob_of(const bytes_t& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace quiver::test
