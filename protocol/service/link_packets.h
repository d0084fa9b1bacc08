#pragma once
// Packets of the role-process link between the service and the other
// processes of the program: requests of the application objects, notices
// of the service, the pushed network configuration and its acknowledgement,
// and the switches of LAN discovery. Only 0x62 writes a revision byte.

#include <cstdint>
#include <map>
#include <vector>

#include "base/error/result.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/geometry.h"
#include "base/strings/string.h"
#include "base/wire/config_packet.h"
#include "net/address/net_address.h"
#include "net/packets/connect_state.h"
#include "net/packets/peer_info.h"
#include "net/packets/relay_server.h"
#include "protocol/records/record_io.h"
#include "protocol/session/field_helpers.h"

namespace app {

// 0x12: a notice of an application object.
//
// Receiver check (service core): kind 0 stops the whole service. The
// service must act on it only when the IPC peer (its socket credentials,
// not a packet field) is a frontend process of the console user or an
// administrator; the uid of kind 3 is what the sender claims and must be
// compared with the peer's credentials before it is trusted.
class service_packet_12_t : public tqnet::fields_packet_t<service_packet_12_t, 0x1200> {
 public:
  enum kind_t : std::uint8_t { kind_last_frontend_stopping = 0, kind_notice = 3 };

  explicit service_packet_12_t(std::uint8_t kind, std::uint8_t value = 0, std::uint32_t uid = 0)
      : kind(kind), value(value), uid(uid) {}
  explicit service_packet_12_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind);
    if (kind == kind_notice) io.u8(value).u32(uid);
  }

  std::uint8_t kind = 0;
  std::uint8_t value = 0;
  std::uint32_t uid = 0;
};

// 0x19: a request the service passes to its relay connection.
class service_packet_19_t : public tqnet::fields_packet_t<service_packet_19_t, 0x1900> {
 public:
  service_packet_19_t(std::uint8_t kind, std::uint32_t value) : kind(kind), value(value) {}
  explicit service_packet_19_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u32(value);
  }

  std::uint8_t kind = 0;
  std::uint32_t value = 0;
};

// 0x1a: two session counters of the service.
class service_packet_1a_t : public tqnet::fields_packet_t<service_packet_1a_t, 0x1a00> {
 public:
  service_packet_1a_t(std::int32_t first, std::int32_t second)
      : first_count(first), second_count(second) {}
  explicit service_packet_1a_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.i32(first_count).i32(second_count);
  }

  std::int32_t first_count = 0;
  std::int32_t second_count = 0;
};

// 0x1b: a peer look-up or watch.
class service_packet_1b_t : public tqnet::fields_packet_t<service_packet_1b_t, 0x1b00> {
 public:
  enum kind_t : std::uint32_t {
    kind_lookup_alias = 0,
    kind_watch = 1,
    kind_unwatch = 2,
    kind_watch_second_form = 3,
    kind_unwatch_second_form = 4,
    kind_lookup_id = 5,
  };
  static constexpr std::uint32_t last_kind = kind_lookup_id;

  service_packet_1b_t(std::uint32_t kind, std::uint32_t client_id)
      : kind(kind), client_id(client_id) {}
  // Kind 0.
  explicit service_packet_1b_t(const base::string_t& alias)
      : kind(kind_lookup_alias), text(alias) {}
  explicit service_packet_1b_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(kind).buf(tag);
    if (kind != kind_lookup_alias) {
      io.u32(client_id);
    } else {
      io.str(text);
    }
  }

  std::uint32_t kind = 0;
  base::auto_blob_t tag;
  std::uint32_t client_id = 0;
  base::string_t text;
};

// 0x1d: a notice of the service core or a session host.
class service_packet_1d_t : public tqnet::fields_packet_t<service_packet_1d_t, 0x1d00> {
 public:
  explicit service_packet_1d_t(std::uint32_t kind, const base::string_t& text = {},
                               std::uint32_t value = 0)
      : kind(kind), text(text), value(value) {}
  explicit service_packet_1d_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(kind);
    if (kind == 1 || kind == 6) io.str(text);
    io.u32(value);
  }

  std::uint32_t kind = 0;
  base::string_t text;
  std::uint32_t value = 0;
};

// 0x26: asks for the online status of client ids; an empty list ends the
// requester's queries.
class online_status_query_packet_t
    : public tqnet::fields_packet_t<online_status_query_packet_t, 0x2600> {
 public:
  online_status_query_packet_t(const std::vector<std::uint32_t>& ids, std::uint64_t requester)
      : requester(requester), ids(ids) {}
  explicit online_status_query_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(reserved).u64(requester).list32(ids);
  }

  std::uint32_t reserved = 0;
  std::uint64_t requester = 0;
  std::vector<std::uint32_t> ids;
};

// 0x2f: the alias to claim for this machine.
class claim_alias_packet_t : public tqnet::fields_packet_t<claim_alias_packet_t, 0x2f00> {
 public:
  explicit claim_alias_packet_t(const base::string_t& alias) : alias(alias) {}
  explicit claim_alias_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(alias);
  }

  base::string_t alias;
};

// 0x1c: the service's answer to a peer look-up or watch (0x1b).
class peer_answer_packet_t : public tqnet::fields_packet_t<peer_answer_packet_t, 0x1c00> {
 public:
  peer_answer_packet_t(const result_t& result, const tqnet::peer_info_t& peer,
                       const tqnet::net_address_t& address)
      : result(result), peer(peer), address(address) {}
  explicit peer_answer_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(result).rec(peer).rec(address);
  }

  result_t result;
  tqnet::peer_info_t peer;
  tqnet::net_address_t address;
};

// One client's state in an online-status answer.
struct online_state_t {
  std::uint32_t client_id = 0;
  std::uint8_t state = 0;

  template <class io_t>
  void fields(io_t& io) {
    io.u32(client_id).u8(state);
  }
  bool operator==(const online_state_t&) const = default;
};

// 0x27: the service's answer to an online-status query (0x26).
class online_status_packet_t : public tqnet::fields_packet_t<online_status_packet_t, 0x2700> {
 public:
  online_status_packet_t(const result_t& result, const std::vector<online_state_t>& states)
      : result(result), states(states) {}
  explicit online_status_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(result).list32(states);
  }

  result_t result;
  std::vector<online_state_t> states;
};

// 0x30: the service's answer to an alias claim (0x2f): the alias granted.
class alias_claim_answer_packet_t
    : public tqnet::fields_packet_t<alias_claim_answer_packet_t, 0x3000> {
 public:
  alias_claim_answer_packet_t(const base::string_t& alias, const result_t& result)
      : alias(alias), result(result) {}
  explicit alias_claim_answer_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(alias).rec(result);
  }

  base::string_t alias;
  result_t result;
};

// 0x3d: asks the service for the notices of the two texts' subject.
class notice_request_packet_t : public tqnet::fields_packet_t<notice_request_packet_t, 0x3d00> {
 public:
  notice_request_packet_t(const base::string_t& first, const base::string_t& second)
      : first(first), second(second) {}
  explicit notice_request_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(first).str(second);
  }

  base::string_t first;
  base::string_t second;
};

// 0x3e: a notice of the service for the frontend.
class notice_packet_t : public tqnet::fields_packet_t<notice_packet_t, 0x3e00> {
 public:
  notice_packet_t(const base::string_t& first, const base::string_t& second, std::uint8_t kind,
                  std::uint32_t value)
      : first(first), second(second), kind(kind), last(value) {}
  explicit notice_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(first).str(second).buf(data).u32(value).u8(kind).u32(last);
  }

  base::string_t first;
  base::string_t second;
  base::auto_blob_t data;
  std::uint32_t value = 0;
  std::uint8_t kind = 0;
  std::uint32_t last = 0;
};

// 0x59: the relay connection's status for a process.
class relay_address_list_packet_t
    : public tqnet::fields_packet_t<relay_address_list_packet_t, 0x5900> {
 public:
  explicit relay_address_list_packet_t(const tqnet::connect_state_t& state) : state(state) {}
  explicit relay_address_list_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).rec(state);
  }

  std::uint8_t kind = 0;
  tqnet::connect_state_t state;
};

// 0x6c: two server endpoints.
class service_packet_6c_t : public tqnet::fields_packet_t<service_packet_6c_t, 0x6c00> {
 public:
  service_packet_6c_t(const tqnet::server_addr_t& first, const tqnet::server_addr_t& second)
      : first(first), second(second) {}
  explicit service_packet_6c_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(first).rec(second);
  }

  tqnet::server_addr_t first;
  tqnet::server_addr_t second;
};

// 0x7d: the password of the proxy the relay link goes through, as typed on
// the Connection page; the empty text forgets it. Wiped with the packet.
//
// Receiver check (service core): taken from the processes that may change
// the machine's network settings (as 0x6c); kept in the service's secret
// store, never in a settings file, and never logged.
class proxy_password_packet_t : public tqnet::fields_packet_t<proxy_password_packet_t, 0x7d00> {
 public:
  explicit proxy_password_packet_t(const base::string_t& password = base::string_t())
      : password(password) {}
  explicit proxy_password_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }
  ~proxy_password_packet_t() override { password.wipe(); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(password);
  }

  base::string_t password;
};

// 0x7e: a change of the machine's access secrets, numbered for its answer
// (0x7f): kind 1 stores the two-factor key (15 bytes; none removes it),
// kind 2 invalidates every logon token issued so far, kind 3 (no key) asks
// whether a two-factor key is stored. Wiped with the packet.
//
// Receiver check (service core): taken from the processes that may change
// the machine's security settings; the service writes "service.conf"
// itself, owner-only, and never logs the key.
class access_secret_packet_t : public tqnet::fields_packet_t<access_secret_packet_t, 0x7e00> {
 public:
  static constexpr std::uint8_t store_two_factor_key = 1;
  static constexpr std::uint8_t invalidate_tokens = 2;
  static constexpr std::uint8_t ask_two_factor_state = 3;

  access_secret_packet_t(std::uint32_t sequence = 0, std::uint8_t kind = 0,
                         const base::auto_blob_t& key = base::auto_blob_t())
      : sequence(sequence), kind(kind), key(key) {}
  explicit access_secret_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }
  ~access_secret_packet_t() override { key.wipe(); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(sequence).u8(kind).buf(key);
  }

  std::uint32_t sequence = 0;
  std::uint8_t kind = 0;
  base::auto_blob_t key;
};

// 0x7f: the answer to 0x7e: 1 when the change was stored; to the state
// question, 1 when a key is stored (never the key itself).
class access_secret_reply_packet_t
    : public tqnet::fields_packet_t<access_secret_reply_packet_t, 0x7f00> {
 public:
  access_secret_reply_packet_t(std::uint32_t sequence, std::uint8_t done)
      : sequence(sequence), done(done) {}
  explicit access_secret_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(sequence).u8(done);
  }

  std::uint32_t sequence = 0;
  std::uint8_t done = 0;
};

// LAN discovery on (0x3b), off (0x3f), and the link's user as a receiver of
// its results (0x40); the acknowledgement of a pushed configuration (0x63).
using discovery_enable_packet_t = empty_packet_t<0x3b00>;
using discovery_disable_packet_t = empty_packet_t<0x3f00>;
using discovery_subscribe_packet_t = empty_packet_t<0x4000>;
using config_merged_packet_t = empty_packet_t<0x6300>;

// 0x62: the network configuration pushed to a process, carried in the
// field form of packet 0x3d (its revision byte 1 and fields, no id byte).
//
// Receiver check (role processes): a process merges it only from its own
// link to the service; the service takes no 0x62 from processes (the id is
// registered on the role link but nobody asks for it).
class zaro_config_packet_t : public tqnet::fields_packet_t<zaro_config_packet_t, 0x6200> {
 public:
  zaro_config_packet_t(const tqnet::const_config_packet_ref_t& configuration, std::uint64_t stamp,
                       std::uint32_t value)
      : configuration(configuration), stamp(stamp), value(value) {}
  explicit zaro_config_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this);
    if constexpr (io_t::reading) {
      if (!io.ok()) return;
      configuration = tqnet::const_config_packet_ref_t(new tqnet::config_packet_t(io.reader()));
    } else {
      if (configuration) {
        configuration->write_fields(io.writer());
      } else {
        tqnet::config_packet_t().write_fields(io.writer());
      }
    }
    io.u64(stamp).u32(value);
  }

  tqnet::const_config_packet_ref_t configuration;
  std::uint64_t stamp = 0;
  std::uint32_t value = 0;
};

// 0x6d: an entry set or removed in the service's id-to-byte map.
class service_packet_6d_t : public tqnet::fields_packet_t<service_packet_6d_t, 0x6d00> {
 public:
  enum kind_t : std::uint32_t { kind_set = 0, kind_erase = 1 };

  service_packet_6d_t(std::uint32_t kind, std::uint32_t key, std::uint8_t value)
      : kind(kind), key(key), value(value) {}
  explicit service_packet_6d_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(kind).u32(key).u8(value);
    rect_fields(io, rect).u32(value2).u32(value3);
  }

  std::uint32_t kind = 0;
  std::uint32_t key = 0;
  std::uint8_t value = 0;
  base::rect_t rect;
  std::uint32_t value2 = 0;
  std::uint32_t value3 = 0;
};

// 0x6f: the service's key table of 0x6d, for a new control client.
class key_table_packet_t : public tqnet::fields_packet_t<key_table_packet_t, 0x6f00> {
 public:
  struct entry_t {
    std::uint32_t key = 0;
    std::uint8_t value = 0;
    template <class io_t>
    void fields(io_t& io) {
      io.u32(key).u8(value);
    }
  };

  explicit key_table_packet_t(const std::map<std::uint32_t, std::uint8_t>& table) {
    for (const auto& [key, value] : table) entries.push_back({key, value});
  }
  explicit key_table_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.list32(entries);
  }

  std::vector<entry_t> entries;
};

// 0x06: the first packet of every client process on its link to the
// service: key/value texts, a byte buffer and a flag word.
class client_properties_packet_t
    : public tqnet::fields_packet_t<client_properties_packet_t, 0x0600> {
 public:
  // Only one process of this role and user may be served at a time.
  static constexpr std::uint32_t flag_single_instance = 1;
  // The entry by which a frontend says what it runs for; the one value
  // the service reads: the accept-support process of one request.
  static constexpr const char* mode_key = "client.mode";
  static constexpr const char* mode_accept_support = "session_queue_accept";

  client_properties_packet_t(const string_map_t& entries, const base::auto_blob_t& data,
                             std::uint32_t flags)
      : entries(entries), data(data), flags(flags) {}
  explicit client_properties_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    string_map_fields(io, entries, duplicate_key_t::keep_last);
    io.buf(data).u32(flags);
  }

  string_map_t entries;
  base::auto_blob_t data;
  std::uint32_t flags = 0;
};

// 0x2a: the service refuses a second single-instance process (value 1).
using single_instance_packet_t = value_packet_t<0x2a00, std::uint8_t>;

}  // namespace app
