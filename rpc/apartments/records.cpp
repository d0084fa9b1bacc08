/*
 * Turns the records that apartments exchange into streams and back. Each writer states how many
 * fields it writes, and the matching reader uses the count it is handed to decide which fields to
 * take. Fields are therefore read in the order they were written, and a new one belongs at the
 * end, with the number raised on both sides.
 */
#include "rpc/apartments/connection_info.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/core/rpc_ref.h"
#include "rpc/streams/versioned.h"

namespace quiver {

void rpc_ref_t::write(i_stream_writer_t& out) const {
  write_versioned(out, 3, [&] {
    out.write_guid(iid);
    out.write_u64(object);
    client.write(out);
  });
}

void rpc_ref_t::read(i_stream_reader_t& in) {
  read_versioned(in, 3, [&](std::uint32_t count) {
    in.read_guid(iid);
    // A count of 2 reads iid and object but leaves client as it was before the call, so defaults
    // must be set beforehand.
    if (count >= 2) object = in.read_u64();
    if (count >= 3) client.read(in);
  });
}

}  // namespace quiver

namespace quiver_impl {

const char* kind_name(std::uint32_t kind) {
  switch (kind) {
    case kind_fiber:
      return "fiber";
    case kind_inproc:
      return "inproc";
    case kind_interproc:
      return "interproc";
    case kind_tqnet:
      return "tqnet";
    default:
      // An unknown kind gives an empty string, not null, so the result can be used as a C string
      // unchecked.
      return "";
  }
}

void rpc_address_logout_t::write(quiver::i_stream_writer_t& out) const {
  quiver::write_versioned(out, 2, [&] {
    address.write(out);
    out.write_i32(result);
  });
}

void rpc_address_logout_t::read(quiver::i_stream_reader_t& in) {
  quiver::read_versioned(in, 2, [&](std::uint32_t count) {
    address.read(in);
    // With a count of 1 only the address is read and result keeps its earlier value.
    if (count >= 2) result = in.read_i32();
  });
}

}  // namespace quiver_impl

namespace quiver_impl {

void connection_info_t::write(quiver::i_stream_writer_t& out) const {
  quiver::write_versioned(out, 4, [&] {
    out.write_i32(route);
    out.write_bool(peer_is_local);
    out.write_string(peer_address);
    out.write_string(cipher);
  });
}

void connection_info_t::read(quiver::i_stream_reader_t& in) {
  quiver::read_versioned(in, 4, [&](std::uint32_t count) {
    route = in.read_i32();
    if (count >= 2) peer_is_local = in.read_bool();
    if (count >= 3) in.read_string(peer_address);
    if (count >= 4) in.read_string(cipher);
  });
}

}  // namespace quiver_impl
