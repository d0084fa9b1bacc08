#pragma once
// Request, reply and notice packets of the role-process links: identity at
// connection, two-factor enrolment, tunnel scripts, Wake-on-LAN, invitation
// events, usage events and a few switches. Only 0x5d writes a revision byte.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/net/mac_address.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "net/packets/client_info.h"
#include "protocol/records/usage_event.h"
#include "protocol/records/user_identity.h"
#include "protocol/service/invitation_record.h"
#include "protocol/session/field_helpers.h"

namespace app {

// One field each: 0x16 and 0x45 a byte, 0x57 the sequence number of a
// two-factor enrolment request, 0x72 a byte buffer.
using service_packet_16_t = value_packet_t<0x1600, std::uint8_t>;
using session_packet_45_t = value_packet_t<0x4500, std::uint8_t>;
using two_factor_request_packet_t = value_packet_t<0x5700, std::uint32_t>;
using service_packet_72_t = value_packet_t<0x7200, base::auto_blob_t>;

// 0x25: the identity this user shows to peers, and the console user.
//
// Receiver check (service core): the console uid is the sender's claim; the
// service must compare it with the IPC peer's socket credentials before it
// acts on it.
class client_identity_packet_t : public tqnet::fields_packet_t<client_identity_packet_t, 0x2500> {
 public:
  explicit client_identity_packet_t(std::uint32_t console_uid = 0) : console_uid(console_uid) {}
  explicit client_identity_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    identity_fields(io, identity, identity_form_t::with_flag);
    io.u32(console_uid);
  }

  user_identity_t identity;
  std::uint32_t console_uid = 0;
};

// 0x13: the frontend's client information, in the record's own form, host
// and user names included (only the relay's copy leaves them out).
class client_info_packet_t : public tqnet::fields_packet_t<client_info_packet_t, 0x1300> {
 public:
  explicit client_info_packet_t(const tqnet::client_info_t& record) { info.assign_whole(record); }
  explicit client_info_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(info);
  }

  tqnet::client_info_t info;
};

// 0x38: a value and which of two operations sent it.
class service_packet_38_t : public tqnet::fields_packet_t<service_packet_38_t, 0x3800> {
 public:
  service_packet_38_t(std::uint16_t value, std::uint64_t value64)
      : value(value), value64(value64) {}
  explicit service_packet_38_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u16(value).u64(value64);
  }

  std::uint16_t value = 0;
  std::uint64_t value64 = 0;
};

// 0x4a: a list of signed numbers. Receive-only.
class service_list_packet_t : public tqnet::receive_only_packet_t<service_list_packet_t, 0x4a00> {
 public:
  explicit service_list_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.list32(values);
    if (!io.ok()) values.clear();
  }

  std::vector<std::int32_t> values;
};

// 0x37: a relay notice passed to the frontend: numbers, or one embedded
// packet serialised little-endian (its id byte and fields), unlike every
// other field of these links.
class service_packet_37_t : public tqnet::fields_packet_t<service_packet_37_t, 0x3700> {
 public:
  enum kind_t : std::uint16_t { kind_numbers = 1, kind_embedded = 2 };

  service_packet_37_t(std::uint64_t value64, const std::vector<std::uint64_t>& numbers)
      : kind(kind_numbers), value64(value64), numbers(numbers) {}
  // Kind 2: serialises the packet here.
  service_packet_37_t(std::uint64_t value64, const tqnet::packet_t& embedded);
  explicit service_packet_37_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u16(kind).u64(value64);
    if (kind == kind_numbers) io.list32(numbers);
    if (kind == kind_embedded) io.buf(embedded);
  }

  std::uint16_t kind = 0;
  std::uint64_t value64 = 0;
  std::vector<std::uint64_t> numbers;
  base::auto_blob_t embedded;
};

// 0x4b: a Wake-on-LAN request.
class wol_request_packet_t : public tqnet::fields_packet_t<wol_request_packet_t, 0x4b00> {
 public:
  static constexpr std::uint32_t max_clients = 25;

  // Keeps the first 25 client ids.
  wol_request_packet_t(std::uint8_t kind, const std::vector<base::mac_address_t>& macs,
                       const std::vector<std::uint32_t>& clients, std::uint32_t value, bool flag);
  explicit wol_request_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).list32(macs).list32(clients).u32(value).boolean(flag);
  }

  std::uint8_t kind = 0;
  std::vector<base::mac_address_t> macs;
  std::vector<std::uint32_t> clients;
  std::uint32_t value = 0;
  bool flag = false;
};

// 0x4c: the Wake-on-LAN service's answer.
class wol_reply_packet_t : public tqnet::fields_packet_t<wol_reply_packet_t, 0x4c00> {
 public:
  wol_reply_packet_t(std::uint8_t kind, const std::vector<std::uint32_t>& clients, bool flag,
                     const result_t& result)
      : kind(kind), clients(clients), flag(flag), result(result) {}
  explicit wol_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).list32(clients).boolean(flag).code(result);
  }

  std::uint8_t kind = 0;
  std::vector<std::uint32_t> clients;
  bool flag = false;
  result_t result;
};

// 0x54: the session host asks the user's frontend to run a tunnel script.
//
// Receiver check (frontend): the script is run in the user's desktop. The
// frontend must take it only from its own link to the service (the
// endpoint's peer is the service process), never from another process.
class tunnel_script_packet_t : public tqnet::fields_packet_t<tunnel_script_packet_t, 0x5400> {
 public:
  tunnel_script_packet_t(std::uint32_t fiber, const base::string_t& script, bool flag)
      : fiber(fiber), script(script), flag(flag) {}
  explicit tunnel_script_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(fiber).str(script).boolean(flag);
  }

  std::uint32_t fiber = 0;
  base::string_t script;
  bool flag = false;
};

// 0x55: the frontend started the script.
//
// Receiver check (service core, session host): the reply names a process
// the session host then watches; it must come from a frontend of the
// session's user (the IPC peer's socket credentials), and the fiber id
// only selects among that user's pending requests.
class tunnel_script_reply_packet_t
    : public tqnet::fields_packet_t<tunnel_script_reply_packet_t, 0x5500> {
 public:
  tunnel_script_reply_packet_t(std::uint32_t fiber, const base::upid_t& process)
      : fiber(fiber), process(process) {}
  explicit tunnel_script_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(fiber).upid(process);
  }

  std::uint32_t fiber = 0;
  base::upid_t process;
};

// 0x58: the answer to a two-factor enrolment request.
class two_factor_reply_packet_t : public tqnet::fields_packet_t<two_factor_reply_packet_t, 0x5800> {
 public:
  two_factor_reply_packet_t(std::uint32_t sequence, std::uint64_t value)
      : sequence(sequence), value(value) {}
  explicit two_factor_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(sequence).u64(value);
  }

  std::uint32_t sequence = 0;
  std::uint64_t value = 0;
};

// 0x77: a watched text the incoming session's desktop found.
class session_packet_77_t : public tqnet::fields_packet_t<session_packet_77_t, 0x7700> {
 public:
  session_packet_77_t(std::uint64_t time, std::uint32_t value, std::uint32_t first_client,
                      std::uint32_t second_client, const base::string_t& text)
      : time(time),
        value(value),
        first_client(first_client),
        second_client(second_client),
        text(text) {}
  explicit session_packet_77_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u64(time).u32(value).u32(first_client).u32(second_client).str(text);
  }

  std::uint64_t time = 0;
  std::uint32_t value = 0;
  std::uint32_t first_client = 0;
  std::uint32_t second_client = 0;
  base::string_t text;
};

// 0x5d: a usage event for the service to report. Writes and checks its
// revision byte.
class usage_event_packet_t : public tqnet::fields_packet_t<usage_event_packet_t, 0x5d00> {
 public:
  usage_event_packet_t(const usage_event_ref_t& event, std::uint32_t value)
      : event(event), value(value) {}
  explicit usage_event_packet_t(base::prot::data_reader_t& reader) : event(new usage_event_t) {
    read_from(reader);
  }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this);
    if constexpr (io_t::reading) {
      io.rec(*event);
    } else if (event) {
      io.rec(*event);
    } else {
      usage_event_t empty;
      io.rec(empty);
    }
    io.u32(value);
  }

  usage_event_ref_t event;
  std::uint32_t value = 0;
};

// The events of 0x5e: the client's requests, the service's reports.
enum invitation_kind_t : std::uint8_t {
  send_invite = 1,
  accept_invite = 2,
  reject_invite = 3,
  cancel_invite = 4,
  validate_invite = 5,
  invite_sent = 6,
  invite_received = 7,
  invite_validated = 8,
  created_canceled = 9,
  received_canceled = 10,
  created_accepted = 11,
  received_accepted = 12,
  created_rejected = 13,
  received_rejected = 14,
  timer_start = 15,
  timer_stop = 16,
  timer_tick = 17,
  invite_timeout = 18,
  prepare_invite = 19,
  blocking_start = 20,
  blocking_ask = 21,
  blocking_running = 22,
  blocking_ended = 23,
};

// 0x5e: an invitation event.
class invitation_packet_t : public tqnet::fields_packet_t<invitation_packet_t, 0x5e00> {
 public:
  invitation_packet_t(std::uint8_t event, const invitation_t& invitation)
      : event(event), invitation(invitation) {}
  explicit invitation_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // Gives a record without token its 16 random bytes first; the record
  // keeps them.
  template <class io_t>
  void fields(io_t& io) {
    io.u8(event).rec(invitation).buf(extra);
  }

  std::uint8_t event = 0;
  invitation_t invitation;
  base::auto_blob_t extra;
};

// 0x5f: the invitation service's answer to a look-up (kind 0) or a failure
// or refusal (kind 1), with its code.
class invitation_notice_packet_t
    : public tqnet::fields_packet_t<invitation_notice_packet_t, 0x5f00> {
 public:
  invitation_notice_packet_t(std::uint8_t kind, std::uint8_t value, const invitation_t& invitation);
  explicit invitation_notice_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    std::uint8_t value = kind == 0 ? first_value : second_value;
    io.u8(kind).u8(value).rec(invitation);
    if constexpr (io_t::reading) (kind == 0 ? first_value : second_value) = value;
  }
  std::uint8_t code() const { return kind == 0 ? first_value : second_value; }

  std::uint8_t kind = 0;
  // Kept apart per kind; the kind names the one written.
  std::uint8_t first_value = 0;
  std::uint8_t second_value = 0;
  invitation_t invitation;
};

}  // namespace app
