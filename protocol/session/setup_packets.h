#pragma once
// The packets that open a session on the link between a session process and
// its session host, tell each end about the other, carry the authentication
// dialogue to the session process and end the session. None writes a
// revision byte: the registry's id byte is followed by the fields.
//
// Connection flags travel as a u32 whose low byte is the flag byte; with bit
// 0x10 set the connection's 64-bit feature word follows at its place.

#include <cstdint>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "net/address/net_address.h"
#include "net/packets/connection_flags.h"
#include "protocol/records/capabilities.h"
#include "protocol/records/session_credential.h"
#include "protocol/records/string_map.h"
#include "protocol/records/user_identity.h"
#include "protocol/session/field_helpers.h"

namespace app {

// The connection flag byte as its u32, and the feature word when bit 0x10
// says it follows.
template <class io_t>
io_t& connection_flags_field(io_t& io, tqnet::connection_flags_t& flags) {
  std::uint32_t word = flags.value();
  io.u32(word);
  if constexpr (io_t::reading) {
    if (io.ok()) flags.set(static_cast<std::uint8_t>(word & 0xff));
  }
  return io;
}
template <class io_t>
io_t& feature_word_field(io_t& io, const tqnet::connection_flags_t& flags,
                         tqnet::feature_word_t& feature_word) {
  if (flags.has(tqnet::connection_flags_t::has_feature_word)) io.rec(feature_word);
  return io;
}

// 0x00: opens a session (or a description-only reach, or a playback).
//
// Kind 3 names a recording only for the logs: the service never opens that
// path. The frontend opens the file itself and hands the descriptor over
// beside the link (app/ipc/descriptor_handover.h).
class connect_request_packet_t : public tqnet::fields_packet_t<connect_request_packet_t, 0x0000> {
 public:
  enum kind_t : std::uint32_t { kind_session = 1, kind_describe = 2, kind_playback = 3 };
  static constexpr std::uint32_t option_relay_only = 1;
  static constexpr std::uint32_t request_flag_text = 1;

  connect_request_packet_t(const tqnet::net_address_t& target, const user_identity_t& identity,
                           std::uint32_t kind, std::uint32_t options, std::uint32_t features,
                           const base::auto_blob_t& request_data, std::uint32_t request_flags,
                           const base::string_t& request_text);
  // A playback: empty target, identity "-"/"-", everything else 0 or empty.
  connect_request_packet_t(std::uint32_t kind, const base::string_t& path);
  explicit connect_request_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(target);
    identity_fields(io, identity, identity_form_t::with_flag);
    io.u32(kind).u32(options).u32(features).str(path);
    io.buf(request_data).u32(request_flags);
    if (request_flags & request_flag_text) io.str(request_text);
  }

  tqnet::net_address_t target;
  user_identity_t identity;
  std::uint32_t kind = 0;
  std::uint32_t options = 0;
  std::uint32_t features = 0;
  base::string_t path;
  // The account token: never logged.
  base::auto_blob_t request_data;
  std::uint32_t request_flags = 0;
  base::string_t request_text;
};

// 0x01: what the session host learnt of the peer.
class session_packet_01_t : public tqnet::fields_packet_t<session_packet_01_t, 0x0100> {
 public:
  static constexpr std::uint32_t peer_flag_level_2 = 0x2;
  static constexpr std::uint32_t peer_flag_level_3 = 0x4;
  static constexpr std::uint32_t version_flag_present = 1;

  // Every field empty: the form of the end of a kind-2 request.
  session_packet_01_t() {}
  explicit session_packet_01_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(peer_flags);
    capability_head_fields(io, capabilities);
    connection_flags_field(io, connection_flags);
    identity_fields(io, identity, identity_form_t::with_flag);
    io.u64(connection_value);
    feature_word_field(io, connection_flags, feature_word);
    std::uint32_t flags = written_version_flags();
    if constexpr (io_t::reading) {
      if (!io.more()) return;
      io.u32(flags);
      version_flags = flags;
    } else {
      io.u32(flags);
    }
    if (flags & version_flag_present) capability_version_fields(io, capabilities);
  }

  std::uint32_t peer_flags = 0;
  capabilities_t capabilities;
  tqnet::connection_flags_t connection_flags;
  user_identity_t identity;
  std::uint64_t connection_value = 0;
  tqnet::feature_word_t feature_word;
  std::uint32_t version_flags = 0;

 private:
  std::uint32_t written_version_flags() const {
    return (version_flags & ~version_flag_present) |
           (capabilities.has_version() ? version_flag_present : 0);
  }
};

// 0x02: tells a fresh incoming session process who connected and with what.
class session_start_packet_t : public tqnet::fields_packet_t<session_start_packet_t, 0x0200> {
 public:
  static constexpr std::uint32_t request_flag_text = 1;
  static constexpr std::uint32_t list_flag_attributes = 1;
  // How long the session host waits for the process to go on.
  static constexpr std::uint32_t wait_ms = 55000;

  session_start_packet_t(const user_identity_t& identity, const capabilities_t& capabilities,
                         std::uint32_t features, const tqnet::connection_flags_t& connection_flags,
                         const tqnet::feature_word_t& feature_word, std::uint32_t request_flags,
                         const base::string_t& request_text, const string_map_t& attributes);
  explicit session_start_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    identity_fields(io, identity, identity_form_t::with_flag);
    connection_flags_field(io, connection_flags);
    capability_head_fields(io, capabilities);
    io.u32(features);
    feature_word_field(io, connection_flags, feature_word);
    capability_version_fields(io, capabilities);
    io.u32(request_flags);
    if (request_flags & request_flag_text) io.str(request_text);
    // The writer always announces the list.
    std::uint32_t flags = list_flags | list_flag_attributes;
    io.u32(flags);
    if constexpr (io_t::reading) list_flags = flags;
    if (flags & list_flag_attributes)
      string_map_fields(io, attributes, duplicate_key_t::keep_first);
  }

  user_identity_t identity;
  tqnet::connection_flags_t connection_flags;
  capabilities_t capabilities;
  std::uint32_t features = 0;
  tqnet::feature_word_t feature_word;
  std::uint32_t request_flags = 0;
  base::string_t request_text;
  std::uint32_t list_flags = 0;
  string_map_t attributes;
};

// 0x0c: the description of one side (the remote user and capabilities).
class session_packet_0c_t : public tqnet::fields_packet_t<session_packet_0c_t, 0x0c00> {
 public:
  static constexpr std::uint32_t description_flag_version = 1;
  static constexpr std::uint32_t description_flag_attributes = 2;

  session_packet_0c_t(const user_identity_t& identity, const capabilities_t& capabilities,
                      const tqnet::connection_flags_t& connection_flags,
                      const tqnet::feature_word_t& feature_word, const string_map_t& attributes);
  explicit session_packet_0c_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    identity_fields(io, identity, identity_form_t::with_flag);
    capability_head_fields(io, capabilities);
    connection_flags_field(io, connection_flags);
    feature_word_field(io, connection_flags, feature_word);
    std::uint32_t flags = (description_flags & ~description_flag_version) |
                          description_flag_attributes |
                          (capabilities.has_version() ? description_flag_version : 0);
    if constexpr (io_t::reading) {
      if (!io.more()) return;
      io.u32(flags);
      description_flags = flags;
    } else {
      io.u32(flags);
    }
    if (flags & description_flag_version) capability_version_fields(io, capabilities);
    if (flags & description_flag_attributes) {
      string_map_fields(io, attributes, duplicate_key_t::keep_first);
    }
  }

  user_identity_t identity;
  capabilities_t capabilities;
  tqnet::connection_flags_t connection_flags;
  tqnet::feature_word_t feature_word;
  std::uint32_t description_flags = 0;
  string_map_t attributes;
};

// 0x09: a step of the peer's side of the authentication dialogue.
class auth_state_packet_t : public tqnet::fields_packet_t<auth_state_packet_t, 0x0900> {
 public:
  enum kind_t : std::uint8_t { kind_password = 0, kind_wait_accept = 1, kind_further_step = 2 };

  explicit auth_state_packet_t(std::uint8_t kind = 0) : kind(kind) {}
  explicit auth_state_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u32(value).boolean(option).boolean(waiting_flag).buf(connection_data);
    io.buf(first_blob).buf(second_blob);
  }

  std::uint8_t kind = 0;
  std::uint32_t value = 0;
  bool option = false;
  bool waiting_flag = false;
  base::auto_blob_t connection_data;
  base::auto_blob_t first_blob;
  base::auto_blob_t second_blob;
};

// 0x0a: the answer to a password challenge.
class password_answer_packet_t : public tqnet::fields_packet_t<password_answer_packet_t, 0x0a00> {
 public:
  static constexpr std::uint32_t nonce_size = 8;

  // Draws a fresh nonce; throws base::exception_t when the generator fails.
  password_answer_packet_t(const base::auto_blob_t& response, bool flag);
  password_answer_packet_t(const base::auto_blob_t& nonce, const base::auto_blob_t& response,
                           bool flag)
      : nonce(nonce), response(response), flag(flag) {}
  explicit password_answer_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.buf(nonce).buf(response).boolean(flag);
  }

  base::auto_blob_t nonce;
  base::auto_blob_t response;
  bool flag = false;
};

// 0x15: logon tokens. The data and key are secrets: never logged.
class session_packet_15_t : public tqnet::fields_packet_t<session_packet_15_t, 0x1500> {
 public:
  enum kind_t : std::uint32_t { kind_peer_token = 0, kind_second_pair = 1, kind_logon = 2 };

  session_packet_15_t(std::uint32_t kind, const base::auto_blob_t& data,
                      const base::auto_blob_t& extra = {})
      : kind(kind), data(data), extra(extra) {}
  explicit session_packet_15_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    bool has_extra = extra.is_valid() && extra.size() != 0;
    io.u32(kind).buf(data).boolean(has_extra);
    if (has_extra) io.buf(extra);
  }

  std::uint32_t kind = 0;
  base::auto_blob_t data;
  base::auto_blob_t extra;
};

// 0x0d: how an incoming session was authorised.
class session_credential_packet_t
    : public tqnet::fields_packet_t<session_credential_packet_t, 0x0d00> {
 public:
  session_credential_packet_t(std::uint8_t mode, std::uint32_t features,
                              const session_credential_t& credential, bool flag)
      : mode(mode), features(features), credential(credential), flag(flag) {}
  explicit session_credential_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(mode).u32(features).rec(credential).boolean(flag);
  }

  std::uint8_t mode = 0;
  std::uint32_t features = 0;
  session_credential_t credential;
  bool flag = false;
};

// 0x14: one connect step (connect_steps.h says what each one does).
class session_packet_14_t : public tqnet::fields_packet_t<session_packet_14_t, 0x1400> {
 public:
  explicit session_packet_14_t(std::uint8_t step) : step(step) {}
  explicit session_packet_14_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(step);
  }

  std::uint8_t step = 0;
};

// 0x2d on the session-process link: the connection attempt was refused.
class session_refusal_packet_t : public tqnet::fields_packet_t<session_refusal_packet_t, 0x2d00> {
 public:
  session_refusal_packet_t(const result_t& result, std::uint32_t client_id)
      : result(result), client_id(client_id) {}
  explicit session_refusal_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(result).u32(client_id);
  }

  result_t result;
  std::uint32_t client_id = 0;
};

// 0x0b: the outcome that ends a session or a connection attempt.
class session_result_packet_t : public tqnet::fields_packet_t<session_result_packet_t, 0x0b00> {
 public:
  explicit session_result_packet_t(const result_t& result) : result(result) {}
  explicit session_result_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(result);
  }

  result_t result = result_t::from_result_code(result_unknown);
};

}  // namespace app
