#pragma once
// The packets of a session's authentication dialogue between the two
// services: request and reply, end reason, challenge and response, session
// and credential events, credential, and the later capability and property
// updates. None carries a revision byte.

#include <cstdint>

#include "base/containers/array.h"
#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/peer/peer_packet.h"
#include "protocol/records/capabilities.h"
#include "protocol/records/record_io.h"
#include "protocol/records/string_map.h"
#include "protocol/records/user_identity.h"

namespace app {

// Session properties: of two pairs with one key the first read stays.
inline constexpr duplicate_key_t property_duplicates = duplicate_key_t::keep_first;

// 0x00: the first packet of the controlling side on a new session connection.
class session_request_packet_t : public tqnet::fields_packet_t<session_request_packet_t, 0x0000> {
 public:
  enum flag_word_bit_t : std::uint32_t {
    flag_version = 1u << 0,
    flag_properties = 1u << 1,
    flag_request_flags = 1u << 2,
  };
  enum request_flag_t : std::uint32_t { request_support = 1u << 0 };
  static constexpr std::uint64_t default_session_kind = 61;

  session_request_packet_t(const user_identity_t& identity, std::uint8_t flag_byte,
                           const capabilities_t& capabilities, const string_map_t& properties,
                           std::uint64_t session_kind, std::uint32_t request_flags,
                           const base::string_t& request_id);
  explicit session_request_packet_t(base::prot::data_reader_t& reader);

  // The highest version both sides speak; 0 when there is none.
  std::uint32_t negotiated_version() const;
  bool excludes(std::uint32_t version) const;
  // The flag byte travels only to peers that would read it.
  bool carries_flag_byte() const;

  template <class io_t>
  void fields(io_t& io);

  std::uint32_t lowest_version = 1;
  user_identity_t identity;
  std::uint32_t highest_version = 4;
  base::data::array_t<std::uint32_t> excluded_versions;
  std::uint8_t flag_byte = 0;
  capabilities_t capabilities = capabilities_t::legacy_peer();
  base::string_t reserved_text;
  std::uint64_t session_kind = default_session_kind;
  std::uint32_t flag_word = 0;
  string_map_t properties;
  std::uint32_t request_flags = 0;
  base::string_t request_id;
};

// 0x01: the controlled side's answer with the chosen version.
class session_reply_packet_t : public tqnet::fields_packet_t<session_reply_packet_t, 0x0100> {
 public:
  enum flag_word_bit_t : std::uint32_t {
    flag_version = 1u << 1,
    flag_properties = 1u << 2,
  };

  session_reply_packet_t(std::uint32_t protocol_version, const user_identity_t& identity,
                         const capabilities_t& capabilities, const string_map_t& properties,
                         std::uint32_t flag_word = 0);
  explicit session_reply_packet_t(base::prot::data_reader_t& reader);

  template <class io_t>
  void fields(io_t& io);

  std::uint32_t protocol_version = 0;
  user_identity_t identity;
  capabilities_t capabilities = capabilities_t::legacy_peer();
  std::uint32_t flag_word = 0;
  string_map_t properties;
};

// 0x02: refuses or ends a session with a session-end reason.
class session_packet_02_b_t : public tqnet::fields_packet_t<session_packet_02_b_t, 0x0200> {
 public:
  explicit session_packet_02_b_t(const result_t& reason) : reason(reason) {}
  explicit session_packet_02_b_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    if constexpr (io_t::reading) {
      if (io.ok()) reason.read_desk_rt_code(io.reader());
    } else {
      reason.write_desk_rt_code(io.writer());
    }
  }

  result_t reason = result_t::from_desk_rt_code(0);
};

// 0x03: starts the token or password part of the dialogue.
class auth_challenge_packet_t : public tqnet::fields_packet_t<auth_challenge_packet_t, 0x0300> {
 public:
  auth_challenge_packet_t(const base::auto_blob_t& challenge, const base::auto_blob_t& salt,
                          bool setting_flag, std::uint32_t dialogue_flags)
      : challenge(challenge),
        salt(salt),
        setting_flag(setting_flag),
        dialogue_flags(dialogue_flags) {}
  explicit auth_challenge_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.buf(challenge).buf(salt);
    if (io.more()) io.boolean(setting_flag);
    if (io.more()) io.u32(dialogue_flags);
  }

  base::auto_blob_t challenge;
  base::auto_blob_t salt;
  bool setting_flag = false;
  std::uint32_t dialogue_flags = 1;
};

// 0x04: the controlling side's answer to a challenge.
class auth_response_packet_t : public tqnet::fields_packet_t<auth_response_packet_t, 0x0400> {
 public:
  auth_response_packet_t(const base::auto_blob_t& first, const base::auto_blob_t& second, bool flag)
      : first_value(first.clone()), second_value(second.clone()), flag(flag) {}
  explicit auth_response_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }
  // Answers derive from a secret: the packet holds its own copies and
  // zeroes them.
  ~auth_response_packet_t() override;

  template <class io_t>
  void fields(io_t& io) {
    io.buf(first_value).buf(second_value);
    if (io.more()) io.boolean(flag);
  }

  base::auto_blob_t first_value;
  base::auto_blob_t second_value;
  bool flag = false;
};

// 0x05: the session was accepted.
class session_packet_05_t : public tqnet::fields_packet_t<session_packet_05_t, 0x0500> {
 public:
  session_packet_05_t() = default;
  explicit session_packet_05_t(base::prot::data_reader_t&) {}
  template <class io_t>
  void fields(io_t&) {}
};

// 0x18: a session event with a kind.
class session_packet_18_t : public tqnet::fields_packet_t<session_packet_18_t, 0x1800> {
 public:
  enum flag_t : std::uint32_t {
    flag_read = 1u << 0,  // set by the reader when the word was there
    flag_argument = 1u << 1,
  };

  explicit session_packet_18_t(std::uint8_t kind, std::uint32_t flags = 0)
      : kind(kind), flags(flags) {}
  explicit session_packet_18_t(base::prot::data_reader_t& reader) { read_from(reader); }

  static bool has_texts(std::uint8_t kind) { return kind == 8 || kind == 15; }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind);
    if (has_texts(kind)) io.str(first_text).str(second_text);
    if constexpr (io_t::reading) {
      if (!io.ok() || io.reader().remaining() < 4) return;
      io.u32(flags);
      flags |= flag_read;
      if (kind == 14 && io.reader().remaining() >= 4) io.list32(texts, str_item);
    } else {
      io.u32(flags);
      if (kind == 14) io.list32(texts, str_item);
    }
  }

  std::uint8_t kind = 0;
  base::string_t first_text;
  base::string_t second_text;
  std::uint32_t flags = 0;
  base::data::array_t<base::string_t> texts;
};

// 0x1a: a credential (password or code) of the controlling side.
class session_packet_1a_t : public tqnet::fields_packet_t<session_packet_1a_t, 0x1a00> {
 public:
  session_packet_1a_t(const base::auto_blob_t& credential, std::uint32_t kind)
      : credential(credential.clone()), credential_kind(kind) {}
  explicit session_packet_1a_t(base::prot::data_reader_t& reader) { read_from(reader); }
  // The credential may be a password: the packet holds its own copy and
  // zeroes it.
  ~session_packet_1a_t() override;

  // The IPC request's kind 2 travels as 4, kind 1 as 2, any other as 1.
  static std::uint32_t wire_kind(std::uint32_t request_kind);

  template <class io_t>
  void fields(io_t& io) {
    io.buf(credential);
    if constexpr (io_t::reading) {
      if (!io.ok() || io.reader().remaining() < 4) return;
    }
    io.u32(credential_kind);
  }

  base::auto_blob_t credential;
  std::uint32_t credential_kind = 0;
};

// 0x1f: a credential event with a kind.
class session_packet_1f_t : public tqnet::fields_packet_t<session_packet_1f_t, 0x1f00> {
 public:
  explicit session_packet_1f_t(std::uint32_t kind, std::uint32_t value = 0)
      : kind(kind), value(value) {}
  explicit session_packet_1f_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    bool has_data = data.is_valid() && data.size() != 0;
    io.u32(kind).boolean(has_data);
    if (has_data) io.buf(data);
    if (io.more()) io.u32(value);
    if (io.more()) io.str(first_text);
    if (io.more()) io.str(second_text);
  }

  std::uint32_t kind = 0;
  base::auto_blob_t data;
  std::uint32_t value = 0;
  base::string_t first_text;
  base::string_t second_text;
};

// 0x20: a changed capability record or property map.
class session_capabilities_packet_t
    : public tqnet::fields_packet_t<session_capabilities_packet_t, 0x2000> {
 public:
  enum flag_word_bit_t : std::uint32_t {
    flag_version = 1u << 0,
    flag_properties = 1u << 1,
  };

  session_capabilities_packet_t(const capabilities_t& capabilities, const string_map_t& properties,
                                std::uint32_t flag_word = 0)
      : capabilities(capabilities), flag_word(flag_word), properties(properties) {}
  explicit session_capabilities_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io);

  capabilities_t capabilities;
  std::uint32_t flag_word = 0;
  string_map_t properties;
};

// 0x4a: one step of the dialogue; the sender arms a 600000 ms timer.
class session_packet_4a_t : public tqnet::fields_packet_t<session_packet_4a_t, 0x4a00> {
 public:
  static constexpr std::uint32_t timer_ms = 600000;
  session_packet_4a_t() = default;
  explicit session_packet_4a_t(base::prot::data_reader_t&) {}
  template <class io_t>
  void fields(io_t&) {}
};

// 0x4b: a value and a text from an outgoing-session request.
class session_packet_4b_t : public tqnet::fields_packet_t<session_packet_4b_t, 0x4b00> {
 public:
  session_packet_4b_t(std::uint64_t value, const base::string_t& text) : value(value), text(text) {}
  explicit session_packet_4b_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u64(value).str(text);
  }

  std::uint64_t value = 0;
  base::string_t text;
};

// 0x4f: a send-rate limit, asked for (kind 0), agreed (1) or refused (2):
// the rate and the seconds after the session start from which it holds.
class rate_limit_packet_t : public tqnet::fields_packet_t<rate_limit_packet_t, 0x4f00> {
 public:
  enum kind_t : std::uint8_t { kind_request = 0, kind_agreed = 1, kind_refused = 2 };

  rate_limit_packet_t(std::uint8_t kind, std::uint32_t rate, std::uint32_t hold_seconds)
      : kind(kind), rate(rate), hold_seconds(hold_seconds) {}
  explicit rate_limit_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u32(rate).u32(hold_seconds);
  }

  std::uint8_t kind = kind_request;
  std::uint32_t rate = 0;
  std::uint32_t hold_seconds = 0;
};

// 0x50: the session's whole new property map.
class session_properties_packet_t
    : public tqnet::fields_packet_t<session_properties_packet_t, 0x5000> {
 public:
  explicit session_properties_packet_t(const string_map_t& properties) : properties(properties) {}
  explicit session_properties_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    string_map_fields(io, properties, property_duplicates);
  }

  string_map_t properties;
};

// A flag word as a writer sends it: the presence bits follow what is sent.
std::uint32_t presence_flags(std::uint32_t stored, std::uint32_t version_bit, bool has_version,
                             std::uint32_t always_bits);

// The flag word and what its bits announce: the version triple and the
// property map (always sent). Gives the word written or read.
template <class io_t>
std::uint32_t flagged_tail_fields(io_t& io, std::uint32_t& flag_word, std::uint32_t version_bit,
                                  std::uint32_t properties_bit, capabilities_t& capabilities,
                                  string_map_t& properties) {
  std::uint32_t word = flag_word;
  if constexpr (!io_t::reading) {
    word = presence_flags(flag_word, version_bit, capabilities.has_version(), properties_bit);
  }
  io.u32(word);
  if constexpr (io_t::reading) flag_word = word;
  if (word & version_bit) capability_version_fields(io, capabilities);
  if (word & properties_bit) string_map_fields(io, properties, property_duplicates);
  return word;
}

template <class io_t>
void session_request_packet_t::fields(io_t& io) {
  io.u32(lowest_version);
  identity_fields(io, identity, identity_form_t::without_flag);
  if constexpr (io_t::reading) {
    if (!io.more()) {
      if (io.ok()) {
        base::logger_t("session_request").warning("the request ends after the identity");
        highest_version = 1;
      }
      return;
    }
  }
  io.u32(highest_version).list32(excluded_versions);
  if (carries_flag_byte()) io.u8(flag_byte);
  if (io.more()) capability_head_fields(io, capabilities);
  if (io.more()) io.str(reserved_text).u64(session_kind);
  if (!io.more()) return;
  const std::uint32_t word =
      flagged_tail_fields(io, flag_word, flag_version, flag_properties, capabilities, properties);
  if (word & flag_request_flags) {
    io.u32(request_flags);
    if (request_flags & request_support) io.str(request_id);
  }
}

template <class io_t>
void session_reply_packet_t::fields(io_t& io) {
  io.u32(protocol_version);
  identity_fields(io, identity, identity_form_t::without_flag);
  if (io.more()) capability_head_fields(io, capabilities);
  if (!io.more()) return;
  flagged_tail_fields(io, flag_word, flag_version, flag_properties, capabilities, properties);
}

template <class io_t>
void session_capabilities_packet_t::fields(io_t& io) {
  capability_head_fields(io, capabilities);
  if (!io.more()) return;
  flagged_tail_fields(io, flag_word, flag_version, flag_properties, capabilities, properties);
}

}  // namespace app
