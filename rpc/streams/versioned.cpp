#include "rpc/streams/versioned.h"

#include "rpc/core/object_ref.h"
#include "rpc/core/rpc_address.h"

// The core's records travel versioned: an older peer reads the fields it
// knows and a newer one keeps its defaults for fields not sent.

namespace quiver {

void rpc_address_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 4, [&] {
    out.write_u32(thread_id);
    out.write_u32(process_id);
    out.write_u32(fiber_id);
    out.write_u64(network_id);
  });
}

void rpc_address_t::read(i_stream_reader_t& in) {
  read_versioned(in, 4, [&](std::uint32_t count) {
    thread_id = in.read_u32();
    if (count >= 2) process_id = in.read_u32();
    if (count >= 3) fiber_id = in.read_u32();
    if (count >= 4) network_id = in.read_u64();
  });
}

void object_ref_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 4, [&] {
    owner.write(out);
    out.write_guid(iid);
    out.write_u64(object);
    out.write_i32(offset);
  });
}

void object_ref_t::read(i_stream_reader_t& in) {
  read_versioned(in, 4, [&](std::uint32_t count) {
    owner.read(in);
    if (count >= 2) in.read_guid(iid);
    if (count >= 3) object = in.read_u64();
    if (count >= 4) offset = in.read_i32();
  });
}

void write_versioned_u64(std::uint64_t value, i_stream_writer_t& out) {
  write_versioned(out, 1, [&] { out.write_u64(value); });
}

void read_versioned_u64(std::uint64_t& value, i_stream_reader_t& in) {
  read_versioned(in, 1, [&](std::uint32_t) { value = in.read_u64(); });
}

}  // namespace quiver
