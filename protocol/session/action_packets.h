#pragma once
// The packets a running session exchanges between its session process and
// its session host: actions, permissions, playback control, bandwidth limit,
// recording settings, tunnel set-up, invitation checks and a few state bits.
// None writes a revision byte. Where a kind decides the fields, the fields of
// each kind are a table (kind_fields.h) that writer and reader share.

#include <array>
#include <cstdint>
#include <unordered_map>

#include "base/containers/array.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/records/permission_profile.h"
#include "protocol/records/startup_script_config.h"
#include "protocol/records/tcp_tunnel_map.h"
#include "protocol/session/field_helpers.h"
#include "protocol/session/kind_fields.h"

namespace app {

// 0x17: a session action or notice.
class session_action_packet_t : public tqnet::fields_packet_t<session_action_packet_t, 0x1700> {
 public:
  enum kind_t : std::uint32_t {
    kind_switch_sides = 0,
    kind_clipboard_sync = 3,
    kind_switch_sides_2 = 4,
    kind_two_texts = 6,
    kind_recording_started = 10,
    kind_recording_stopped = 11,
    kind_remote_feature = 12,
    kind_activity = 13,
    kind_text = 15,
  };
  // Flags of kind 3; file synchronisation only together with text.
  static constexpr std::uint32_t clipboard_text = 1;
  static constexpr std::uint32_t clipboard_files = 2;

  enum class field_t : std::uint8_t { text_a, text_b, value64, flags, text };
  using row_t = kind_fields_row_t<field_t, 3>;
  static constexpr std::array<row_t, 3> kind_fields{{
      {kind_two_texts, {field_t::text_a, field_t::text_b, field_t::flags}},
      {kind_remote_feature, {field_t::value64, field_t::flags}},
      {kind_text, {field_t::flags, field_t::text}},
  }};
  static constexpr row_t other_kind_fields{0, {field_t::flags}};

  explicit session_action_packet_t(std::uint32_t kind = 0) : kind(kind) {}
  session_action_packet_t(std::uint32_t kind, std::uint64_t value64)
      : kind(kind), value64(value64) {}
  session_action_packet_t(std::uint32_t kind, const base::string_t& text_a,
                          const base::string_t& text_b)
      : kind(kind), text_a(text_a), text_b(text_b) {}
  explicit session_action_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // A clipboard state as kind 3 carries it: files never without text.
  static std::uint32_t clipboard_flags(bool text, bool files) {
    return text ? (clipboard_text | (files ? clipboard_files : 0)) : 0;
  }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(kind);
    for (const field_t field : fields_of_kind(kind_fields, other_kind_fields, kind)) {
      switch (field) {
        case field_t::text_a:
          io.str(text_a);
          break;
        case field_t::text_b:
          io.str(text_b);
          break;
        case field_t::value64:
          io.u64(value64);
          break;
        case field_t::flags:
          io.u32(flags);
          break;
        case field_t::text:
          io.str(text);
          break;
      }
    }
  }

  std::uint32_t kind = 0;
  base::string_t text_a;
  base::string_t text_b;
  std::uint64_t value64 = 0;
  std::uint32_t flags = 0;
  base::string_t text;
};

// 0x2c: the permission set of a session.
class session_permissions_packet_t
    : public tqnet::fields_packet_t<session_permissions_packet_t, 0x2c00> {
 public:
  enum kind_t : std::uint8_t {
    kind_full_report = 0,
    kind_accepted = 1,
    kind_changed = 2,
    kind_state_change = 3,
  };
  struct entry_t {
    std::uint64_t id = 0;
    std::uint32_t state = 0;
  };

  explicit session_permissions_packet_t(std::uint8_t kind = 0) : kind(kind) {}
  explicit session_permissions_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // Replaces the state of an id already listed, else appends.
  void set(std::uint64_t id, std::uint32_t state);
  const entry_t* find(std::uint64_t id) const;

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind);
    if constexpr (io_t::reading) {
      std::uint32_t count = 0;
      io.count32(count);
      // Each entry takes 12 bytes: a count beyond the data fails at once.
      if (std::uint64_t{count} * 12 > io.reader().remaining()) io.fail();
      // Ids looked up by an index: a frame of distinct ids would otherwise
      // cost a walk of the list per entry.
      std::unordered_map<std::uint64_t, std::uint32_t> position;
      for (std::uint32_t i = 0; i < count && io.ok(); ++i) {
        entry_t entry;
        io.u64(entry.id).u32(entry.state);
        if (!io.ok()) break;
        const auto [at, fresh] = position.try_emplace(entry.id, entries.size());
        if (fresh) {
          entries.append(entry);
        } else {
          entries[at->second].state = entry.state;
        }
      }
    } else {
      io.count32(entries.size());
      for (entry_t& entry : entries) io.u64(entry.id).u32(entry.state);
    }
    io.str(profile_text);
  }

  std::uint8_t kind = 0;
  base::data::array_t<entry_t> entries;
  // The profile back from its text; false for a text that does not parse.
  bool profile(permission_profile_t& out) const {
    return permission_profile_t::from_text(profile_text, out);
  }

  // The permission profile in its text form.
  base::string_t profile_text;
};

// 0x1e: a pending request of the outgoing session and its completion.
class session_packet_1e_t : public tqnet::fields_packet_t<session_packet_1e_t, 0x1e00> {
 public:
  enum kind_t : std::uint32_t {
    kind_request = 0,
    kind_complete_1 = 1,
    kind_complete_2 = 2,
    kind_host_request = 3,
    kind_complete_texts = 4,
  };
  enum class field_t : std::uint8_t { text_a, text_b };
  using row_t = kind_fields_row_t<field_t, 2>;
  static constexpr std::array<row_t, 1> kind_fields{{
      {kind_complete_texts, {field_t::text_a, field_t::text_b}},
  }};
  static constexpr row_t other_kind_fields{0, {}};

  explicit session_packet_1e_t(std::uint32_t kind = 0) : kind(kind) {}
  explicit session_packet_1e_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(kind);
    for (const field_t field : fields_of_kind(kind_fields, other_kind_fields, kind)) {
      io.str(field == field_t::text_a ? text_a : text_b);
    }
  }

  std::uint32_t kind = 0;
  base::string_t text_a;
  base::string_t text_b;
};

// 0x2b: control and status of a playback. Every kind carries all fields.
class playback_control_packet_t : public tqnet::fields_packet_t<playback_control_packet_t, 0x2b00> {
 public:
  enum kind_t : std::uint32_t {
    kind_status = 0,
    kind_pause = 1,
    kind_speed = 2,
    kind_message_value = 3,
    kind_restart = 4,
    kind_seek = 5,
    kind_switch = 6,
    kind_message = 7,
    kind_message_flag_value = 8,
  };
  // Speeds travel as speed x 10000.
  static constexpr std::uint32_t speed_unit = 10000;
  enum class field_t : std::uint8_t { flag, value32, value64 };
  using row_t = kind_fields_row_t<field_t, 3>;
  static constexpr std::array<row_t, 0> kind_fields{};
  static constexpr row_t other_kind_fields{0, {field_t::flag, field_t::value32, field_t::value64}};

  explicit playback_control_packet_t(std::uint32_t kind = 0) : kind(kind) {}
  explicit playback_control_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(kind);
    for (const field_t field : fields_of_kind(kind_fields, other_kind_fields, kind)) {
      if (field == field_t::flag) io.boolean(flag);
      if (field == field_t::value32) io.u32(value32);
      if (field == field_t::value64) io.u64(value64);
    }
  }

  std::uint32_t kind = 0;
  bool flag = false;
  std::uint32_t value32 = 0;
  std::uint64_t value64 = 0;
};

// 0x5a: the bandwidth limit of a session.
class session_packet_5a_t : public tqnet::fields_packet_t<session_packet_5a_t, 0x5a00> {
 public:
  session_packet_5a_t(std::uint32_t enable_bandwidth_limit, std::uint32_t limit_after)
      : enable_bandwidth_limit(enable_bandwidth_limit), limit_after(limit_after) {}
  explicit session_packet_5a_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(enable_bandwidth_limit).u32(limit_after);
  }

  std::uint32_t enable_bandwidth_limit = 0;
  std::uint32_t limit_after = 0;
};

// 0x04 (outgoing session) and 0x0f (incoming session): the recording
// settings of a session.
//
// Receiver check (session host): the folder comes from a session process;
// the host must write recordings there only as, or after checking the
// rights of, the user of the IPC peer (its socket credentials), never with
// the service's own rights.
template <std::uint16_t header>
class recording_settings_packet_t
    : public tqnet::fields_packet_t<recording_settings_packet_t<header>, header> {
 public:
  recording_settings_packet_t(bool auto_start, const base::string_t& path)
      : auto_start(auto_start), path(path) {}
  explicit recording_settings_packet_t(base::prot::data_reader_t& reader) {
    this->read_from(reader);
  }

  template <class io_t>
  void fields(io_t& io) {
    io.boolean(auto_start).str(path);
  }

  bool auto_start = false;
  base::string_t path;
};
using outgoing_recording_packet_t = recording_settings_packet_t<0x0400>;
using incoming_recording_packet_t = recording_settings_packet_t<0x0f00>;

// 0x0e: a flag of the incoming session.
class session_packet_0e_t : public tqnet::fields_packet_t<session_packet_0e_t, 0x0e00> {
 public:
  explicit session_packet_0e_t(bool value) : value(value) {}
  explicit session_packet_0e_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.boolean(value);
  }

  bool value = false;
};

// 0x51: a text from the outgoing session.
class session_packet_51_t : public tqnet::fields_packet_t<session_packet_51_t, 0x5100> {
 public:
  explicit session_packet_51_t(const base::string_t& text) : text(text) {}
  explicit session_packet_51_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(text);
  }

  base::string_t text;
};

// 0x53: asks the session host to wake the peer. No fields.
class session_wake_packet_t : public tqnet::fields_packet_t<session_wake_packet_t, 0x5300> {
 public:
  session_wake_packet_t() {}
  explicit session_wake_packet_t(base::prot::data_reader_t&) {}

  template <class io_t>
  void fields(io_t&) {}
};

// 0x4e: the screen-state flag the session host sent to the peer.
class session_packet_4e_t : public tqnet::fields_packet_t<session_packet_4e_t, 0x4e00> {
 public:
  enum class field_t : std::uint8_t { value };
  using row_t = kind_fields_row_t<field_t, 1>;
  static constexpr std::array<row_t, 1> kind_fields{{{0, {field_t::value}}}};
  static constexpr row_t other_kind_fields{0, {}};

  explicit session_packet_4e_t(bool value) : value(value) {}
  explicit session_packet_4e_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind);
    if (!fields_of_kind(kind_fields, other_kind_fields, kind).empty()) io.boolean(value);
  }

  std::uint8_t kind = 0;
  bool value = false;
};

// 0x60: the peer presented an invitation token; is it valid?
class invitation_check_packet_t : public tqnet::fields_packet_t<invitation_check_packet_t, 0x6000> {
 public:
  explicit invitation_check_packet_t(const base::auto_blob_t& token) : token(token) {}
  explicit invitation_check_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.buf(token);
  }

  base::auto_blob_t token;
};

// 0x61: the incoming session's answer to 0x60.
class invitation_check_reply_packet_t
    : public tqnet::fields_packet_t<invitation_check_reply_packet_t, 0x6100> {
 public:
  invitation_check_reply_packet_t(const base::auto_blob_t& token, bool valid)
      : token(token), valid(valid) {}
  explicit invitation_check_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.buf(token).boolean(valid);
  }

  base::auto_blob_t token;
  bool valid = false;
};

// 0x42: the session's TCP tunnels and its tunnel script setting.
//
// Receiver check (session host): the script is run on this machine. The
// host must take it only from the session process of the session's own
// user (the IPC peer's socket credentials, not a packet field) and run it
// as that user, never with the service's rights.
class tunnel_setup_packet_t : public tqnet::fields_packet_t<tunnel_setup_packet_t, 0x4200> {
 public:
  tunnel_setup_packet_t(const tcp_tunnel_map_t& map, const startup_script_config_t& script)
      : map(map), script(script) {}
  explicit tunnel_setup_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.rec(map).rec(script);
  }

  tcp_tunnel_map_t map;
  startup_script_config_t script;
};

}  // namespace app
