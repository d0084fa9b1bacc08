#include "supportqueue/server_packets.h"

#include "base/error/exception.h"
#include "base/wire/data_reader.h"

namespace app {

session_queue_server_reply_packet_t::session_queue_server_reply_packet_t(
    base::prot::data_reader_t& reader) {
  read_revision(reader, true);
  reader.read_u32(request_id);
  result.read_tqnet_code(reader);
  if (reader.failed() || !result_is_success(result)) {
    status = sq_error;
    return;
  }
  // The rest from a reader of its own: a fault there fails this request,
  // not the packet.
  const std::uint32_t left = reader.remaining();
  base::prot::data_reader_be_t body(reader.current(), left);
  try {
    read_body(body);
  } catch (const base::exception_t&) {
    body.overrun();
  }
  reader.skip(static_cast<std::int32_t>(left));
  if (!body.failed()) return;
  undecodable = true;
  status = sq_error;
  state = session_queue_state_t();
  request = session_request_t();
  requests.clear();
}

void session_queue_server_reply_packet_t::read_body(base::prot::data_reader_t& reader) {
  base::prot::wire_in_t in(reader);
  byte_field(in, kind);
  byte_field(in, status);
  if (!in.ok() || status != sq_success) return;
  switch (kind) {
    case 1:
      in.rec(state);
      break;
    case 4:
    case 5:
    case 6:
    case 12:
      in.rec(request);
      break;
    case 7:
      in.u32(value32);
      break;
    case 8:
      in.rec(request).str(text);
      break;
    case 9:
      in.u8(reason);
      break;
    case 11:
      in.u64(value64);
      break;
    case 17:
      in.str(text);
      break;
    case 20:
      kept_list(in, requests);
      in.u32(total);
      break;
    default:
      break;
  }
}

}  // namespace app
