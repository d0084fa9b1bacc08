#pragma once
// The versioned structure: a field count and a byte size ahead of the
// fields, so that readers skip fields they do not know and keep the values
// of fields that were not sent.

#include <cstdint>

#include "rpc/streams/stream.h"

namespace quiver {

// Writes count, a reserved size, the fields (by `fields`), then patches the size.
template <class Fields>
void write_versioned(i_stream_writer_t& out, std::uint32_t count, Fields&& fields) {
  out.write_u32(count);
  const std::uint32_t at = out.get_position();
  out.reserve(4);
  fields();
  out.patch_u32(out.get_position() - at, at);
}

// Reads count and size, then `fields(count)` reads as many known fields as
// the count allows; more fields than `known` are skipped by the size.
template <class Fields>
void read_versioned(i_stream_reader_t& in, std::uint32_t known, Fields&& fields) {
  const std::uint32_t count = in.read_u32();
  const std::uint32_t at = in.get_position();
  const std::uint32_t size = in.read_u32();
  fields(count);
  if (count > known) {
    const std::uint32_t consumed = in.get_position() - at;
    if (consumed < size) in.skip(size - consumed);
  }
}

void write_versioned_u64(std::uint64_t value, i_stream_writer_t& out);
void read_versioned_u64(std::uint64_t& value, i_stream_reader_t& in);

}  // namespace quiver
