#pragma once
// The records of the roster (address book) packets: address books, entries,
// tags, the query of req_type 5, changes and per-entry results.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/strings/string.h"
#include "protocol/records/record_io.h"

namespace app {

// One address book. The flags travel only in the list of req_type 1.
struct roster_t {
  std::uint64_t id = 0;
  base::string_t name;
  std::uint16_t flags = 0;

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

// One address-book entry. Its wire form depends on a mode word: bit 0 adds
// the id, bit 1 the fourth text. An entry with a fifth text sends client id
// 0, an empty alias and "address/fifth" in the address field.
struct roster_item_t {
  static constexpr std::uint32_t mode_id = 1;
  static constexpr std::uint32_t mode_fourth = 2;
  static constexpr std::uint32_t mode_without_id = 2;
  static constexpr std::uint32_t mode_with_id = 3;

  std::uint64_t id = 0;
  base::string_t name;
  std::uint32_t client_id = 0;
  base::string_t alias;
  base::string_t address;
  base::string_t fourth_text;
  base::string_t fifth_text;

  template <class io_t>
  void fields_in_mode(io_t& io, std::uint32_t mode);
};

struct roster_query_t {
  static constexpr std::uint32_t flag_u32_pair = 1;
  static constexpr std::uint32_t flag_u8_pair = 2;

  std::uint32_t flags = 0;
  std::uint8_t mode = 0;
  base::string_t text;
  std::vector<base::string_t> texts;
  std::uint8_t first_byte = 0;
  std::uint8_t second_byte = 0;
  std::uint32_t first_word = 0;
  std::uint32_t second_word = 0;

  template <class io_t>
  void fields(io_t& io) {
    io.u32(flags).u8(mode).str(text).list32(texts, str_item);
    if (flags & flag_u8_pair) io.u8(first_byte).u8(second_byte);
    if (flags & flag_u32_pair) io.u32(first_word).u32(second_word);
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
  if (mode & mode_id) io.u64(id);
  io.str(name);
  if constexpr (io_t::reading) {
    io.u32(client_id).str(alias).str(address);
    if (io.ok()) {
      const std::uint32_t slash = address.find("/");
      if (slash != base::string_t::npos) {
        fifth_text = address.substr(slash + 1);
        address = address.substr(0, slash);
      }
    }
  } else if (fifth_text.empty()) {
    io.u32(client_id).str(alias).str(address);
  } else {
    std::uint32_t no_client = 0;
    base::string_t no_alias;
    base::string_t combined = address + "/" + fifth_text;
    io.u32(no_client).str(no_alias).str(combined);
  }
  if (mode & mode_fourth) io.str(fourth_text);
}

// The element steps of entry lists in one mode.
template <std::uint32_t mode>
inline constexpr auto roster_item_in_mode =
    [](auto& io, roster_item_t& item) { item.fields_in_mode(io, mode); };

}  // namespace app
