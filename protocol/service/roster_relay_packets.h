#pragma once
// The roster requests the service posts on the main relay connection
// (0x1b) and the relay's replies (0x1c), both revision 2. A request is
// built fresh for every operation; its fields after the common part depend
// on the request type.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/wire/fields_packet.h"
#include "protocol/service/roster_packets.h"
#include "protocol/service/roster_records.h"

namespace app {

class roster_request_packet_t : public tqnet::fields_packet_t<roster_request_packet_t, 0x1b02> {
 public:
  // The page a query without its own offset and count gets, and the most
  // a query without them may ask for.
  static constexpr std::uint32_t default_page = 500;

  explicit roster_request_packet_t(std::uint32_t type = req_invalid) : request_type(type) {}

  template <class io_t>
  void fields(io_t& io);

  std::uint32_t request_id = 0;
  std::uint32_t request_type = req_invalid;
  std::uint64_t reserved = 0;
  roster_t roster;
  roster_item_t item;
  roster_query_t query;
  roster_tag_t tag;
  std::uint64_t value = 0;
  base::string_t new_tag_name;
  std::vector<roster_item_t> items;
  std::vector<std::uint64_t> item_ids;
  std::vector<base::string_t> tag_names;
  std::uint64_t first_roster_id = 0;
  std::uint64_t second_roster_id = 0;
  base::string_t text_1;
  base::string_t text_2;

 private:
  template <class io_t>
  void write_query(io_t& io);
};

// A reply whose body does not decode keeps its request id and gets the
// result result_invalid_packet, so the request it answers fails instead of
// waiting for ever; a reply of another revision is dropped whole.
class roster_response_packet_t
    : public tqnet::receive_only_packet_t<roster_response_packet_t, 0x1c02> {
 public:
  explicit roster_response_packet_t(base::prot::data_reader_t& reader);

  // The image the connection pairs with its request: revision, id, code.
  template <class io_t>
  void fields(io_t& io) {
    io.revision(*this).u32(request_id).code(result);
  }

  std::uint32_t request_id = 0;
  result_t result;
  std::uint32_t request_type = 0;
  std::uint64_t roster_id = 0;
  std::uint32_t total = 0;
  std::uint32_t list_flags = 0;
  std::vector<roster_t> rosters;
  std::vector<roster_item_t> items;
  std::vector<roster_tag_t> tags;
  std::uint64_t tag_value = 0;
  roster_query_t query;  // never read: the pending request's query is copied in
  std::vector<roster_item_result_t> results;
  // The body did not decode; the text says why.
  bool undecodable = false;
  base::string_t fault;

  static constexpr std::uint32_t list_flag_tags = 4;

 private:
  void read_body(base::prot::data_reader_t& reader);
};

template <class io_t>
void roster_request_packet_t::fields(io_t& io) {
  static_assert(!io_t::reading, "a roster request is only written");
  std::uint8_t revision = roster_item_revision;
  std::uint8_t type = static_cast<std::uint8_t>(request_type);
  io.revision(*this).u32(request_id).u8(type).u64(reserved);
  switch (request_type) {
    case req_add_roster:
      io.str(roster.name);
      break;
    case req_delete_roster:
      io.u64(roster.id);
      break;
    case req_update_roster:
      io.u64(roster.id).str(roster.name);
      break;
    case req_get_roster_items:
      io.u8(revision).u64(roster.id);
      write_query(io);
      break;
    case req_add_roster_item:
      io.u8(revision).u64(roster.id);
      item.fields_in_mode(io, roster_item_t::mode_without_id);
      break;
    case req_delete_roster_item:
      io.u64(roster.id).u64(item.id);
      break;
    case req_update_roster_item:
      io.u8(revision).u64(roster.id);
      item.fields_in_mode(io, roster_item_t::mode_with_id);
      break;
    case req_tag_roster_item:
    case req_untag_roster_item:
      io.u64(roster.id).u64(item.id).str(tag.name);
      break;
    case req_get_roster_tags:
      io.u64(roster.id).u64(value);
      break;
    case req_delete_roster_tag:
      io.u64(roster.id).str(tag.name);
      break;
    case req_rename_roster_tag:
      io.u64(roster.id).str(tag.name).str(new_tag_name);
      break;
    case req_add_multiple_roster_items:
      io.u8(revision).u64(roster.id).list32(items,
                                            roster_item_in_mode<roster_item_t::mode_without_id>);
      break;
    case req_delete_multiple_roster_items:
      io.u64(roster.id).list32(item_ids);
      break;
    case req_move_multiple_roster_items:
      io.u64(first_roster_id).u64(second_roster_id).list32(item_ids);
      break;
    case req_tag_multiple_roster_items:
    case req_untag_multiple_roster_items:
      io.u64(roster.id).list32(item_ids).list32(tag_names, str_item);
      break;
    case req_delete_multiple_roster_tags:
      io.u64(roster.id).list32(tag_names, str_item);
      break;
    case req_rename_multiple_roster_tags:
      io.u64(roster.id).list32(item_ids).str(text_1).str(text_2);
      break;
    default:
      break;
  }
}

template <class io_t>
void roster_request_packet_t::write_query(io_t& io) {
  std::uint32_t flags = query.flags | roster_query_t::flag_offset_count;
  std::uint32_t count = query.count;
  if (!(query.flags & roster_query_t::flag_offset_count) && (count == 0 || count >= default_page))
    count = default_page;
  io.u32(flags).u8(query.option).str(query.text).list32(query.tags, str_item);
  if (query.flags & roster_query_t::flag_options) io.u8(query.option_2).u8(query.option_3);
  io.u32(query.offset).u32(count);
}

}  // namespace app
