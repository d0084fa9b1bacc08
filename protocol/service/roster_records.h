#pragma once
// The address-book records shared by the frontend's roster requests, the
// relay's roster packets, the local roster and the discovery records:
// address books, entries, tags, the query for a page of entries and the
// per-entry results, with the entry's address text, its identity rule and
// its wire form.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/strings/string.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "net/address/net_address.h"
#include "protocol/records/record_io.h"

namespace app {

// One address book. The flags travel only in lists of address books.
struct roster_t {
  std::uint64_t id = 0;
  base::string_t name;
  std::uint16_t flags = 0;

  bool operator==(const roster_t& other) const { return id == other.id && name == other.name; }
  // By name without regard to case, then by id.
  bool operator<(const roster_t& other) const;

  template <class io_t>
  void fields(io_t& io) {
    io.u64(id).str(name);
  }
  template <class io_t>
  void fields_with_flags(io_t& io) {
    io.u64(id).str(name).u16(flags);
  }
};

struct roster_tag_t {
  base::string_t name;
  std::uint32_t value = 0;
  bool flag = false;  // not on the wire

  template <class io_t>
  void fields(io_t& io) {
    io.str(name).u32(value);
  }
};

// One address-book entry. Its wire form depends on a flags word: bit 0
// adds the id, bit 1 the comment. An entry with a path suffix travels as
// client id 0, an empty alias and its whole address text in the host
// field; the reader takes the suffix back out.
struct roster_item_t {
  static constexpr std::uint32_t with_id = 1;
  static constexpr std::uint32_t with_comment = 2;
  static constexpr std::uint32_t mode_without_id = with_comment;
  static constexpr std::uint32_t mode_with_id = with_id | with_comment;

  std::uint64_t id = 0;
  base::string_t name;
  std::uint32_t client_id = 0;
  base::string_t alias;
  base::string_t host_name;
  base::string_t comment;
  base::string_t path_suffix;  // from the first "/" on, the "/" included
  std::vector<base::string_t> tags;
  bool flag = false;  // never on the wire or in settings

  // Alias, else the client id, else the host name; then the path suffix.
  base::string_t address_text() const;
  // The same with a client id in groups of three digits.
  base::string_t display_address() const;
  base::string_t display_name() const;
  bool has_address() const { return !address_text().empty(); }
  // Client id, alias, host name and path suffix from `address`; ports are
  // dropped, the rest of the entry stays.
  void assign_address(const tqnet::net_address_t& address);
  bool same_entry(const roster_item_t& other) const;

  void write(base::prot::data_writer_t& writer, std::uint32_t flags) const;
  void read(base::prot::data_reader_t& reader, std::uint32_t flags);
  void write_with_id(base::prot::data_writer_t& writer) const { write(writer, with_id); }
  void read_with_id(base::prot::data_reader_t& reader) { read(reader, with_id); }

  template <class io_t>
  void fields_in_mode(io_t& io, std::uint32_t mode);

 private:
  // The host field as read: a suffix split off, or the whole text parsed
  // as an address when there is no client id and no alias.
  void unfold_host();
};

// The revision byte ahead of every record list of entries.
inline constexpr std::uint8_t roster_item_revision = 1;
// Throws base::prot::invalid_revision_t "Invalid roster item revision"
// unless the next byte is 1.
void check_roster_item_revision(base::prot::data_reader_t& reader);

// Which entries of one address book are wanted.
struct roster_query_t {
  static constexpr std::uint32_t flag_offset_count = 1;
  static constexpr std::uint32_t flag_options = 2;

  std::uint32_t flags = flag_options;
  std::uint8_t option = 1;
  base::string_t text;
  std::vector<base::string_t> tags;
  std::uint8_t option_2 = 0;
  std::uint8_t option_3 = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;

  // The form between a frontend and its service.
  template <class io_t>
  void fields(io_t& io) {
    io.u32(flags).u8(option).str(text).list32(tags, str_item);
    if (flags & flag_options) io.u8(option_2).u8(option_3);
    if (flags & flag_offset_count) io.u32(offset).u32(count);
  }
};

// One change of an address book; the flags of the two books do not travel.
struct roster_change_t {
  std::uint32_t kind = 0;
  std::uint32_t sub_kind = 0;
  roster_t first;
  roster_t second;

  template <class io_t>
  void fields(io_t& io) {
    io.u32(kind).u32(sub_kind).rec(first).rec(second);
  }
};

// The outcome for one entry or tag of a multiple operation.
struct roster_item_result_t {
  std::uint64_t item_id = 0;
  result_t result;
  base::string_t message;

  template <class io_t>
  void fields(io_t& io) {
    io.u64(item_id).rec(result).str(message);
  }
};

template <class io_t>
void roster_item_t::fields_in_mode(io_t& io, std::uint32_t mode) {
  if (mode & with_id) io.u64(id);
  io.str(name);
  if constexpr (io_t::reading) {
    io.u32(client_id).str(alias).str(host_name);
    if (io.ok()) unfold_host();
  } else if (path_suffix.empty()) {
    io.u32(client_id).str(alias).str(host_name);
  } else {
    std::uint32_t no_client = 0;
    base::string_t no_alias;
    base::string_t folded = address_text();
    io.u32(no_client).str(no_alias).str(folded);
  }
  if (mode & with_comment) io.str(comment);
}

// The element steps of entry lists in one mode.
template <std::uint32_t mode>
inline constexpr auto roster_item_in_mode =
    [](auto& io, roster_item_t& item) { item.fields_in_mode(io, mode); };

}  // namespace app
