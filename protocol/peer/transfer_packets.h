#pragma once
// Clipboard contents, clipboard files and the file-manager dialogue between
// the two session processes. Paths of the file-manager records travel as
// they are, "/" separating; the receiver of a peer whose system separates
// with "\" reads those as "/" too (filetransfer/peer_names.h).

#include <cstdint>

#include "base/containers/array.h"
#include "base/memory/acquirable.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/string.h"
#include "base/wire/data_reader.h"
#include "protocol/peer/peer_packet.h"
#include "protocol/records/clip_file_entry.h"
#include "protocol/records/file_info.h"

namespace app {

// The bytes from here to the record's end, kept as they are.
template <class io_t>
void tail_fields(io_t& io, base::byte_buffer_t& tail) {
  if constexpr (io_t::reading) {
    tail.clear();
    if (!io.ok()) return;
    base::prot::data_reader_t& reader = io.reader();
    const std::uint32_t n = reader.remaining();
    if (n == 0) return;
    std::uint8_t* room = tail.prepare(n);
    if (room == nullptr) {
      reader.overrun();
      return;
    }
    reader.read_raw(room, n);
    tail.commit(n);
  } else {
    if (!tail.empty()) io.raw(tail.peek(tail.size()), tail.size());
  }
}

// 0x11: one clipboard content.
class session_packet_11_b_t : public tqnet::fields_packet_t<session_packet_11_b_t, 0x1100> {
 public:
  session_packet_11_b_t(std::uint8_t format, std::uint32_t value, const base::byte_buffer_t& data)
      : format(format), value(value), data(data) {}
  explicit session_packet_11_b_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(format).u32(value).buf(data);
  }

  std::uint8_t format = 0;
  std::uint32_t value = 0;
  base::byte_buffer_t data;
};

// 0x16: a block of a clipboard file and its answers. Kind 3 may end with a
// file progress item, kept as its bytes (the file-transfer library owns
// its form).
class clipboard_file_data_packet_t
    : public tqnet::fields_packet_t<clipboard_file_data_packet_t, 0x1600> {
 public:
  enum kind_t : std::uint8_t { kind_data = 0, kind_failed = 1, kind_value = 2, kind_entry = 3 };

  clipboard_file_data_packet_t(std::uint8_t kind, std::uint64_t transfer_id, std::uint32_t value)
      : kind(kind), transfer_id(transfer_id), value(value) {}
  explicit clipboard_file_data_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(kind).u64(transfer_id).u32(value);
    if (kind == kind_data || kind == kind_value) io.u32(number);
    if (kind == kind_data) io.buf(data);
    if (kind == kind_entry) tail_fields(io, item);
  }

  std::uint8_t kind = 0;
  std::uint64_t transfer_id = 0;
  std::uint32_t value = 0;
  std::uint32_t number = 0;
  base::byte_buffer_t data;
  // Kind 3: the progress item's bytes, empty when none came.
  base::byte_buffer_t item;
};

// 0x17: clipboard file-list operations; kind 3 carries the list.
class session_packet_17_b_t : public tqnet::fields_packet_t<session_packet_17_b_t, 0x1700> {
 public:
  enum kind_t : std::uint8_t { kind_list = 3 };

  session_packet_17_b_t(std::uint8_t kind, std::uint64_t transfer_id,
                        const base::auto_acquire_t<clip_file_list_t>& entries = {})
      : kind(kind), transfer_id(transfer_id), entries(entries) {}
  explicit session_packet_17_b_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // False when a list was read without the extensions.
  bool has_extensions = true;

  template <class io_t>
  void fields(io_t& io);

  std::uint8_t kind = 0;
  std::uint64_t transfer_id = 0;
  // Shared with the sender; read only.
  base::auto_acquire_t<clip_file_list_t> entries;
};

// 0x19: one file of a clipboard file list; may end with a file progress
// item, kept as its bytes.
class clipboard_file_entry_packet_t
    : public tqnet::fields_packet_t<clipboard_file_entry_packet_t, 0x1900> {
 public:
  clipboard_file_entry_packet_t(std::uint64_t transfer_id, std::uint32_t first,
                                std::uint32_t second)
      : transfer_id(transfer_id), first_value(first), second_value(second) {}
  explicit clipboard_file_entry_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u64(transfer_id).u32(first_value).u32(second_value);
    tail_fields(io, item);
  }

  std::uint64_t transfer_id = 0;
  std::uint32_t first_value = 0;
  std::uint32_t second_value = 0;
  base::byte_buffer_t item;
};

// 0x28: the file manager's requests and the transfer model's operations.
// Lists the reader always reads are always written (empty ones as count 0).
class file_transfer_packet_28_t
    : public channel_fields_packet_t<file_transfer_packet_28_t, 0x2800> {
 public:
  file_transfer_packet_28_t(std::uint8_t session, std::uint8_t record_type,
                            std::uint32_t request_id)
      : record_type(record_type), request_id(request_id) {
    channel = session;
  }
  explicit file_transfer_packet_28_t(base::prot::data_reader_t& reader) { read_from(reader); }

  // Types 2, 4, 6, 8, 10, 12, 13, 14, 15, 17 and 19.
  static bool is_request_type(std::uint32_t record_type) {
    return record_type < 20 && ((0xAF554u >> record_type) & 1) != 0;
  }

  template <class io_t>
  void fields(io_t& io);

  std::uint8_t record_type = 0;
  std::uint32_t request_id = 0;
  std::uint32_t value2 = 0;
  std::uint32_t value3 = 0;
  std::uint32_t value4 = 0;
  std::uint32_t value5 = 0;
  base::string_t path;
  base::string_t second_path;
  base::data::array_t<base::string_t> paths;
  file_info_list_t entries;
  std::uint64_t size = 0;
  base::byte_buffer_t data;
  std::uint8_t flag = 0;
};

// 0x29: the file manager's answers.
class file_transfer_packet_29_t
    : public channel_fields_packet_t<file_transfer_packet_29_t, 0x2900> {
 public:
  file_transfer_packet_29_t(std::uint8_t session, std::uint8_t record_type)
      : record_type(record_type) {
    channel = session;
  }
  explicit file_transfer_packet_29_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io) {
    io.u8(channel).u8(record_type);
    switch (record_type) {
      case 0:
      case 7:
        io.u8(value);
        tail_fields(io, body);
        break;
      case 1:
        io.u32(value_a).u32(value_b).u32(value_c).boolean(flag);
        break;
      case 4:
        io.list_var32(lists[0]).list_var32(lists[1]).list_var32(lists[2]);
        break;
      case 5:
        io.u32(value_a);
        break;
      case 6:
        io.u32(value_a).u32(value_c).boolean(flag);
        break;
      default:
        break;
    }
  }

  std::uint8_t record_type = 0;
  // Kinds 0 and 7: the event.
  std::uint8_t value = 0;
  // Kinds 0 and 7: what follows the event to the record's end, a status
  // record or a counted list of progress items, whose forms the file-transfer
  // library owns.
  base::byte_buffer_t body;
  std::uint32_t value_a = 0;
  std::uint32_t value_b = 0;
  std::uint32_t value_c = 0;
  bool flag = false;
  // Type 4: added, removed, changed.
  file_info_list_t lists[3];
};

template <class io_t>
void session_packet_17_b_t::fields(io_t& io) {
  io.u8(kind);
  if (kind < 1 || kind > 3) return;
  io.u64(transfer_id);
  if (kind != kind_list) return;
  if constexpr (io_t::reading) {
    entries = base::auto_acquire_t<clip_file_list_t>(new clip_file_list_t);
  } else if (!entries) {
    io.u32(std::uint32_t{0});
    return;
  }
  base::data::array_t<clip_file_entry_t>& list = entries->value();
  io.list32(list, [](auto& each, clip_file_entry_t& entry) {
    if constexpr (io_t::reading) {
      if (each.ok()) entry.read_entry(each.reader());
    } else {
      entry.write_entry(each.writer());
    }
  });
  if constexpr (io_t::reading) {
    has_extensions = io.more();
    if (!has_extensions) return;
    for (clip_file_entry_t& entry : list) {
      if (io.ok()) entry.read_extension(io.reader());
    }
  } else {
    for (const clip_file_entry_t& entry : list) entry.write_extension(io.writer());
  }
}

template <class io_t>
void file_transfer_packet_28_t::fields(io_t& io) {
  io.u8(channel).u8(record_type);
  if (record_type < 2 || record_type > 20) return;
  io.var32(request_id);
  switch (record_type) {
    case 3:
    case 9:
      io.var32(value2).list_var32(entries);
      break;
    case 4:
    case 15:
      io.str(path);
      break;
    case 5:
    case 7:
      io.var32(value2);
      io.str(path);
      break;
    case 8:
      io.list32(paths);
      break;
    case 10:
      io.var32(value3).var32(value4).u8(flag);
      break;
    case 11:
      io.var32(value2).var32(value3).var64(size).buf(data).u8(flag);
      break;
    case 13:
    case 14:
      io.str(path);
      io.list32(paths);
      break;
    case 16:
    case 18:
      io.var32(value2);
      break;
    case 17:
      io.str(path);
      io.str(second_path);
      break;
    case 19:
      io.var32(value5);
      break;
    case 20:
      io.var32(value3);
      break;
    default:  // 2, 6 and 12: the request id only
      break;
  }
}

}  // namespace app
