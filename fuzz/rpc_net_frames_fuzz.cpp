// The readers of an RPC connection between machines: the handshake packet,
// the frames after it, and the records the transport interfaces carry (a
// plain stream: listener references arrive empty or fail). A frame that
// reads is written again from its fields and must read to the same values.
// The frame and record readers may only throw except_t; the handshake
// reader only the revision check.
//
// The admitted-peer setting is read too (it never admits an id that is 0 or
// above 32 bits).
//
// Input: one byte that picks the reader, then the bytes.

#include <cstdint>

#include "base/error/exception.h"
#include "base/wire/data_reader.h"
#include "fuzz/fuzz_check.h"
#include "rpc/core/except.h"
#include "rpc/net/interfaces/service.h"
#include "rpc/net/service/access_gate.h"
#include "rpc/net/service/frames.h"
#include "rpc/net/service/handshake_packet.h"

namespace {

void frame_round_trip(const base::auto_blob_t& bytes) {
  const quiver_impl::frame_t frame = quiver_impl::read_frame(bytes);
  if (!frame.known) return;
  base::auto_blob_t again;
  switch (frame.kind) {
    case quiver_impl::frame_storage_request:
      again = quiver_impl::storage_request_frame(frame.request_id, frame.object_id);
      break;
    case quiver_impl::frame_storage_reply:
      again = quiver_impl::storage_reply_frame(frame.request_id, frame.reference);
      break;
    case quiver_impl::frame_address_logout:
      again = quiver_impl::address_logout_frame(frame.logout);
      break;
    default:
      return;
  }
  const quiver_impl::frame_t back = quiver_impl::read_frame(again);
  FUZZ_CHECK(back.kind == frame.kind && back.request_id == frame.request_id);
  FUZZ_CHECK(back.object_id == frame.object_id && back.reference == frame.reference);
  FUZZ_CHECK(back.logout.address == frame.logout.address &&
             back.logout.result == frame.logout.result);
}

template <class Record>
void read_record(const base::auto_blob_t& bytes) {
  quiver::net_stream_reader_t in(bytes);
  Record record;
  record.read(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const std::uint8_t pick = data[0];
  const base::auto_blob_t bytes = fuzz::blob_of(data + 1, size - 1);
  if (pick % 5 == 4) {
    const quiver_impl::access_gate_t gate(fuzz::text_of(data + 1, size - 1));
    FUZZ_CHECK(!gate.admits(0) && !gate.admits(0x100000000ull));
    return 0;
  }
  if (pick % 5 == 0) {
    base::prot::data_reader_be_t reader(data + 1, static_cast<uint32_t>(size - 1));
    try {
      quiver_impl::tqnet_handshake_packet_t packet(reader);
      if (!reader.failed()) {
        FUZZ_CHECK(!packet.to_string().empty());
        (void)quiver_impl::handshake_fits(packet, packet.client_id, packet.handshake_type == 1);
      }
    } catch (const base::prot::invalid_revision_t&) {
    }
    return 0;
  }
  try {
    switch (pick % 5) {
      case 1:
        frame_round_trip(bytes);
        break;
      case 2:
        read_record<quiver_impl::connection_listener_map_t>(bytes);
        break;
      case 3:
        read_record<quiver_impl::storage_entry_t>(bytes);
        break;
      default:
        break;
    }
  } catch (const quiver::except_t&) {
  }
  return 0;
}
