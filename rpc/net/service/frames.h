#pragma once
// The frames of an RPC connection after the handshake: one kind byte, then
// fields in network order.

#include <cstdint>

#include "base/memory/blob.h"
#include "rpc/core/object_ref.h"
#include "rpc/core/rpc_apartment.h"

namespace quiver_impl {

enum frame_kind_t : std::uint8_t {
  frame_storage_request = 1,
  frame_storage_reply = 2,
  frame_data = 5,
  frame_address_logout = 6,
  frame_close_request = 8,
  frame_close_reject = 9,
};

base::auto_blob_t storage_request_frame(std::uint64_t request_id, const quiver::guid_t& object_id);
base::auto_blob_t storage_reply_frame(std::uint64_t request_id,
                                      const quiver::object_ref_t& reference);
base::auto_blob_t address_logout_frame(const rpc_address_logout_t& logout);
base::auto_blob_t close_request_frame();
base::auto_blob_t close_reject_frame();

// A received frame, read as far as its kind defines fields. Data frames are
// read up to the receiving address; the payload stays in the frame.
struct frame_t {
  std::uint8_t kind = 0;
  bool known = false;  // one of the kinds above
  std::uint64_t request_id = 0;
  quiver::guid_t object_id;
  quiver::object_ref_t reference;
  quiver::rpc_address_t address;  // the receiver of a data frame
  rpc_address_logout_t logout;
};

// Throws quiver::except_t read_boundary_error on a short frame (an empty
// frame included).
frame_t read_frame(const base::auto_blob_t& frame);

}  // namespace quiver_impl
