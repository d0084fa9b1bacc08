#include "rpc/net/service/frames.h"

#include "rpc/core/except.h"
#include "rpc/streams/stream.h"

namespace quiver_impl {
namespace {

template <class Fields>
base::auto_blob_t frame_of(frame_kind_t kind, Fields&& fields) {
  base::auto_blob_t blob;
  quiver::net_stream_writer_t out(blob);
  out.write_u8(kind);
  fields(out);
  blob.truncate(out.get_position());
  return blob;
}

}  // namespace

base::auto_blob_t storage_request_frame(std::uint64_t request_id, const quiver::guid_t& object_id) {
  return frame_of(frame_storage_request, [&](quiver::i_stream_writer_t& out) {
    out.write_u64(request_id);
    out.write_guid(object_id);
  });
}

base::auto_blob_t storage_reply_frame(std::uint64_t request_id,
                                      const quiver::object_ref_t& reference) {
  return frame_of(frame_storage_reply, [&](quiver::i_stream_writer_t& out) {
    out.write_u64(request_id);
    reference.write(out);
  });
}

base::auto_blob_t address_logout_frame(const rpc_address_logout_t& logout) {
  return frame_of(frame_address_logout, [&](quiver::i_stream_writer_t& out) { logout.write(out); });
}

base::auto_blob_t close_request_frame() {
  return frame_of(frame_close_request, [](quiver::i_stream_writer_t&) {});
}

base::auto_blob_t close_reject_frame() {
  return frame_of(frame_close_reject, [](quiver::i_stream_writer_t&) {});
}

frame_t read_frame(const base::auto_blob_t& frame) {
  quiver::net_stream_reader_t in(frame);
  frame_t out;
  out.kind = in.read_u8();
  switch (out.kind) {
    case frame_storage_request:
      out.request_id = in.read_u64();
      in.read_guid(out.object_id);
      break;
    case frame_storage_reply:
      out.request_id = in.read_u64();
      out.reference.read(in);
      break;
    case frame_data:
      out.address.read(in);
      break;
    case frame_address_logout:
      out.logout.read(in);
      break;
    case frame_close_request:
    case frame_close_reject:
      break;
    default:
      return out;
  }
  out.known = true;
  return out;
}

}  // namespace quiver_impl
