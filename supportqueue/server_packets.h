#pragma once
// The support-queue server's packets on the main relay connection: the
// service's request (0x4b), the server's reply matched by request id
// (0x4c) and its unsolicited notification (0x4d). Each carries revision 0;
// another revision raises base::prot::invalid_revision_t and the packet is
// dropped. These ids mean other things over IPC: they are installed only
// on relay links.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/wire/fields_packet.h"
#include "protocol/service/session_queue_records.h"

namespace app {

class session_queue_server_request_packet_t
    : public tqnet::fields_packet_t<session_queue_server_request_packet_t, 0x4b00> {
 public:
  enum kind_t : std::uint32_t {
    query_state = 1,
    register_queues = 2,
    unregister_queues = 3,
    request_support = 4,
    create_request = 5,
    accept = 6,
    permit = 7,
    connect = 8,
    reject = 9,
    close = 10,
    reopen = 11,
    extend = 12,
    session_started = 13,
    report_abuse = 15,
    send_email = 17,
    reject_at_server = 18,
    get_requests = 20,
    remove = 21,
  };

  explicit session_queue_server_request_packet_t(std::uint32_t kind) : kind(kind) {}

  template <class io_t>
  void fields(io_t& io);

  std::uint32_t request_id = 0;
  std::uint32_t kind = 0;
  std::uint32_t value32 = 0;
  // Kinds 2 and 3: only the id and the role of each travel.
  std::vector<session_queue_ref_t> refs;
  session_request_submit_t submit;
  base::string_t request_text;
  base::string_t second_text;
  std::uint8_t reason = 0;
  std::uint64_t value64 = 0;
  session_queue_fetch_t fetch;
};

// A body that does not decode fails only this reply: its status becomes 0,
// so the waiting request ends with "error" instead of its time-out.
class session_queue_server_reply_packet_t
    : public tqnet::receive_only_packet_t<session_queue_server_reply_packet_t, 0x4c00> {
 public:
  explicit session_queue_server_reply_packet_t(base::prot::data_reader_t& reader);

  // The image the connection pairs with its request: revision, id, code.
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
  }

  std::uint32_t request_id = 0;
  // The relay network's result; unless success, nothing follows.
  result_t result;
  std::uint32_t kind = 0;
  std::uint32_t status = sq_error;
  session_queue_state_t state;
  session_request_t request;
  std::uint32_t value32 = 0;
  base::string_t text;
  std::uint8_t reason = 0;
  std::uint64_t value64 = 0;
  std::vector<session_request_t> requests;
  std::uint32_t total = 0;
  bool undecodable = false;

 private:
  void read_body(base::prot::data_reader_t& reader);
};

class session_queue_server_update_packet_t
    : public tqnet::receive_only_packet_t<session_queue_server_update_packet_t, 0x4d00> {
 public:
  enum kind_t : std::uint32_t {
    state_changed = 1,
    queues_added = 2,
    queues_removed = 3,
    requests_changed = 4,
    requests_removed = 5,
    names_changed = 6,
    queues_dropped = 7,
    request_taken = 8,
  };

  explicit session_queue_server_update_packet_t(base::prot::data_reader_t& reader) {
    read_from(reader);
  }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this);
    byte_field(io, kind);
    switch (kind) {
      case state_changed:
        io.rec(state);
        break;
      case queues_added:
      case queues_removed:
        kept_list(io, infos);
        break;
      case requests_changed:
        kept_list(io, requests);
        break;
      case requests_removed:
        kept_list(io, ids);
        break;
      case names_changed:
        kept_list(io, names);
        break;
      case queues_dropped:
        kept_list(io, queueIds);
        break;
      case request_taken:
        io.rec(request);
        break;
      default:
        break;
    }
  }

  std::uint32_t kind = 0;
  session_queue_state_t state;
  std::vector<session_queue_info_t> infos;
  std::vector<session_request_t> requests;
  std::vector<base::string_t> ids;
  std::vector<session_queue_name_t> names;
  std::vector<std::uint64_t> queueIds;
  session_request_t request;
};

template <class io_t>
void session_queue_server_request_packet_t::fields(io_t& io) {
  static_assert(!io_t::reading, "a server request is only written");
  io.revision(*this).u32(request_id);
  byte_field(io, kind);
  switch (kind) {
    case query_state:
      io.u32(value32);
      break;
    case register_queues:
    case unregister_queues:
      io.list32(refs,
                [](io_t& out, session_queue_ref_t& ref) { out.u64(ref.queueId).u8(ref.role); });
      break;
    case request_support:
    case create_request:
      submit.write(io.writer());
      break;
    case accept:
    case connect:
    case send_email:
    case remove:
      io.str(request_text);
      break;
    case permit:
    case close:
    case report_abuse:
      io.str(request_text).str(second_text);
      break;
    case reject:
    case reject_at_server:
      io.str(request_text).u8(reason);
      break;
    case reopen:
      io.str(request_text).u64(value64).str(second_text);
      break;
    case extend:
      io.str(request_text).u32(value32);
      break;
    case session_started:
    case 14:
      io.str(request_text).u64(value64);
      break;
    case get_requests:
      io.rec(fetch);
      break;
    default:
      break;
  }
}

}  // namespace app
