#pragma once
// Session feature control between the two session processes: permission
// notices, options and their replies, feature streams, audio, chat,
// thumbnails, the system information report and the terminal-user choice.

#include <cstdint>

#include "base/containers/array.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/system/system_info.h"
#include "protocol/peer/peer_packet.h"
#include "protocol/records/permission.h"
#include "protocol/records/terminal_user.h"

namespace app {

// 0x06: the state of one permission changed.
class permission_notice_packet_t
    : public tqnet::fields_packet_t<permission_notice_packet_t, 0x0600> {
 public:
  // The permission index travels as its wire code.
  permission_notice_packet_t(std::uint32_t permission, std::uint32_t state)
      : code(permission_wire_code(permission)), state(state) {}
  explicit permission_notice_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // permission_count for a code no permission has.
  std::uint32_t permission() const { return permission_from_wire_code(code); }

  template <class io_t>
  void fields(io_t& io) {
    io.u32(code).u32(state);
  }

  std::uint32_t code = 0;
  std::uint32_t state = 0;  // permission_state_t bits
};

// 0x07: one session option of the controlling side.
class session_option_packet_t : public tqnet::fields_packet_t<session_option_packet_t, 0x0700> {
 public:
  static constexpr std::uint8_t first_option = 1;
  static constexpr std::uint8_t last_option = 25;

  session_option_packet_t(std::uint8_t option, std::int32_t value) : option(option), value(value) {}
  explicit session_option_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // Option 13 carries two 16-bit halves.
  static std::int32_t two_halves(std::uint16_t first, std::uint16_t second) {
    return static_cast<std::int32_t>(std::uint32_t{first} << 16 | second);
  }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(option).i32(value);
  }

  std::uint8_t option = 0;
  std::int32_t value = 0;
};

// 0x3f: the answer to options 13, 17 and 20.
class option_reply_packet_t : public tqnet::fields_packet_t<option_reply_packet_t, 0x3f00> {
 public:
  option_reply_packet_t(std::uint8_t option, std::int32_t value, std::uint8_t status,
                        std::uint32_t detail = 0)
      : option(option), value(value), status(status), detail(detail) {}
  explicit option_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(option).i32(value).u8(status);
    if ((status == 1 || status == 3) && io.more()) io.u32(detail);
  }

  std::uint8_t option = 0;
  std::int32_t value = 0;
  std::uint8_t status = 0;
  std::uint32_t detail = 0;
};

// 0x43: starts or stops a feature stream; the stream id is the channel.
class feature_control_packet_t : public channel_fields_packet_t<feature_control_packet_t, 0x4300> {
 public:
  feature_control_packet_t(std::uint8_t command, std::uint8_t stream, std::uint64_t value = 1)
      : command(command), value(value) {
    channel = stream;
  }
  explicit feature_control_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(command).u8(channel).u64(value);
  }

  std::uint8_t command = 0;
  std::uint64_t value = 0;
};

// 0x4d: a value of the incoming session, behind a revision byte that is
// not checked.
class session_packet_4d_t : public tqnet::fields_packet_t<session_packet_4d_t, 0x4d00> {
 public:
  explicit session_packet_4d_t(std::uint64_t value) : value(value) {}
  explicit session_packet_4d_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    unchecked_revision(io, *this);
    io.u64(value);
  }

  std::uint64_t value = 0;
};

// 0x12: one encoded audio frame, shared with its sender.
class audio_data_packet_t : public channel_fields_packet_t<audio_data_packet_t, 0x1200> {
 public:
  audio_data_packet_t(std::uint8_t stream, const base::auto_blob_t& frame) : data(frame) {
    channel = stream;
  }
  explicit audio_data_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    // u32 length and the bytes: the form of buf.
    io.u8(channel).buf(data);
  }

  base::auto_blob_t data;
};

// 0x1b: one chat message.
class session_packet_1b_t : public tqnet::fields_packet_t<session_packet_1b_t, 0x1b00> {
 public:
  explicit session_packet_1b_t(const base::string_t& text) : text(text) {}
  explicit session_packet_1b_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.str(text);
  }

  base::string_t text;
};

// 0x15: the address-book thumbnail: kind 0 asks, kind 1 answers.
class thumbnail_packet_t : public tqnet::fields_packet_t<thumbnail_packet_t, 0x1500> {
 public:
  // Kinds 2 (the picture is not shown here) and 3 (refused) carry nothing.
  enum kind_t : std::uint8_t { kind_request = 0, kind_answer = 1, kind_off = 2, kind_refused = 3 };

  static thumbnail_packet_t request(std::uint32_t width, std::uint32_t height,
                                    const base::auto_blob_t& digest);
  static thumbnail_packet_t answer(const base::auto_blob_t& image, const base::auto_blob_t& digest);
  static thumbnail_packet_t status(kind_t kind);
  explicit thumbnail_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  bool has_digest() const { return digest.is_valid() && digest.size() != 0; }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind);
    if (kind == kind_request) io.u32(width).u32(height);
    if (kind == kind_answer) io.buf(image);
    if (kind != kind_request && kind != kind_answer) return;
    bool with_digest = has_digest();
    io.boolean(with_digest);
    if (with_digest) io.buf(digest);
  }

  std::uint8_t kind = kind_request;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  base::auto_blob_t image;
  base::auto_blob_t digest;

 private:
  thumbnail_packet_t() = default;
};

// 0x1e (revision byte checked): the controlled side's system information.
class system_info_packet_t : public tqnet::fields_packet_t<system_info_packet_t, 0x1e00> {
 public:
  enum status_t : std::uint32_t {
    status_failed = 1u << 0,
    status_not_permitted = 1u << 1,  // the record is empty
  };

  system_info_packet_t(const base::system_info_t& info, std::uint32_t status)
      : info(info), status(status) {}
  explicit system_info_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io);

  base::system_info_t info;
  // The record has six texts, the wire seven: the seventh is kept here.
  base::string_t seventh_text;
  std::uint32_t status = 0;
};

// 0x32: the terminal-user choice between the outgoing session and the
// service (on the session's IPC link).
class terminal_user_packet_t : public tqnet::fields_packet_t<terminal_user_packet_t, 0x3200> {
 public:
  enum kind_t : std::uint32_t {
    kind_user_and_list = 1,
    kind_nothing = 2,
    kind_list = 3,
    kind_choice = 4,
  };

  explicit terminal_user_packet_t(std::uint32_t kind) : kind(kind) {}
  explicit terminal_user_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io);

  std::uint32_t kind = 0;
  std::uint32_t value = 0;
  std::uint32_t number = 0;
  terminal_user_t current_user;
  base::data::array_t<terminal_user_t> users;
  base::string_t text;
  std::uint64_t last_value = 0;
};

// u32 number, str user, str domain, str third text (the unset u32 stays
// local).
template <class io_t>
void terminal_user_fields(io_t& io, terminal_user_t& user) {
  std::uint32_t number = user.number();
  base::string_t name = user.user();
  base::string_t domain = user.domain();
  base::string_t third = user.third_text();
  io.u32(number).str(name).str(domain).str(third);
  if constexpr (io_t::reading) {
    if (!io.ok()) return;
    user.set_number(number);
    user.set_user(name);
    user.set_domain(domain);
    user.set_third_text(third);
  }
}

template <class io_t>
void terminal_user_packet_t::fields(io_t& io) {
  io.u32(kind).u32(value);
  if (kind == kind_user_and_list) io.u32(number);
  if (kind == kind_user_and_list || kind == kind_choice) terminal_user_fields(io, current_user);
  if (kind == kind_user_and_list || kind == kind_list) {
    io.list32(users, [](auto& each, terminal_user_t& user) { terminal_user_fields(each, user); });
  }
  if (kind == kind_choice) io.str(text);
  io.u64(last_value);
}

template <class io_t>
void system_info_packet_t::fields(io_t& io) {
  io.revision(*this);
  io.list32(info.interfaces, [](auto& each, base::system_info_t::interface_t& e) {
    each.str(e.name)
        .str(e.mac)
        .str(e.addresses)
        .str(e.netmasks)
        .str(e.gateways)
        .str(e.dhcp)
        .str(e.dns_servers);
  });
  io.list32(info.processors, [](auto& each, base::system_info_t::processor_t& e) {
    each.str(e.model).u32(e.cores);
  });
  io.list32(info.disks,
            [](auto& each, base::system_info_t::disk_t& e) { each.str(e.identifier).u64(e.size); });
  io.list32(info.memory,
            [](auto& each, base::system_info_t::memory_t& e) { each.str(e.text).u64(e.bytes); });
  io.list32(info.graphics_adapters, [](auto& each, base::system_info_t::graphics_adapter_t& e) {
    each.str(e.model).u64(e.video_memory);
  });
  io.list32(info.displays, [](auto& each, base::system_info_t::display_t& e) {
    each.str(e.name).u32(e.width).u32(e.height);
  });
  io.str(info.hardware_model)
      .str(info.host_name)
      .str(info.user_name)
      .str(info.extra_text)
      .str(info.os)
      .str(info.program_version)
      .str(seventh_text);
  io.u8(info.bitness).u64(info.physical_memory);
  if (io.more()) io.u32(status);
}

}  // namespace app
