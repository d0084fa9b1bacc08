#include "protocol/service/roster_relay_packets.h"

#include "base/error/exception.h"
#include "base/error/result_codes.h"

namespace app {
namespace {

// Reads each step of `read_one` until the count is done or the reader
// fails; the list grows by what arrived, never by the count announced.
template <class element_t, class step_t>
void read_list(base::prot::data_reader_t& reader, std::vector<element_t>& out, step_t read_one) {
  std::uint32_t count = 0;
  reader.read_u32(count);
  for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
    element_t element{};
    read_one(element);
    if (reader.failed()) break;
    out.push_back(std::move(element));
  }
}

}  // namespace

roster_response_packet_t::roster_response_packet_t(base::prot::data_reader_t& reader) {
  read_revision(reader, true);
  reader.read_u32(request_id);
  if (reader.failed()) return;
  result.read_tqnet_code(reader);
  if (reader.failed() || !result_is_success(result)) return;
  // The body from a reader of its own: a fault there fails this request,
  // not the packet, so the waiting requester hears of it.
  const std::uint32_t left = reader.remaining();
  base::prot::data_reader_be_t body(reader.current(), left);
  body.set_throw_on_error(false);
  try {
    read_body(body);
    if (body.failed()) fault = "Truncated roster reply";
  } catch (const base::exception_t& e) {
    fault = e.what();
  }
  reader.skip(static_cast<std::int32_t>(left));
  if (fault.empty()) return;
  undecodable = true;
  result = result_t::from_result_code(result_invalid_packet);
  request_type = 0;
  roster_id = 0;
  total = 0;
  list_flags = 0;
  rosters.clear();
  items.clear();
  tags.clear();
  tag_value = 0;
  results.clear();
}

void roster_response_packet_t::read_body(base::prot::data_reader_t& reader) {
  std::uint8_t type = 0;
  reader.read_u8(type);
  request_type = type;
  reader.read_u64(roster_id);
  switch (request_type) {
    case req_get_rosters:
      read_list(reader, rosters, [&](roster_t& book) {
        reader.read_u64(book.id);
        reader.read_string(book.name);
        reader.read_u16(book.flags);
      });
      break;
    case req_add_roster: {
      roster_t book;
      reader.read_u64(book.id);
      if (!reader.failed()) rosters.push_back(book);
      break;
    }
    case req_get_roster_items: {
      check_roster_item_revision(reader);
      reader.read_u32(list_flags);
      reader.read_u32(total);
      read_list(reader, items, [&](roster_item_t& item) {
        item.read(reader, roster_item_t::mode_with_id);
        if (list_flags & list_flag_tags)
          read_list(reader, item.tags, [&](base::string_t& tag) { reader.read_string(tag); });
      });
      break;
    }
    case req_add_roster_item: {
      roster_item_t item;
      reader.read_u64(item.id);
      if (!reader.failed()) items.push_back(item);
      break;
    }
    case req_get_roster_tags:
      read_list(reader, tags, [&](roster_tag_t& tag) {
        reader.read_string(tag.name);
        reader.read_u32(tag.value);
      });
      reader.read_u64(tag_value);
      break;
    case req_add_multiple_roster_items:
    case req_delete_multiple_roster_items:
    case req_move_multiple_roster_items:
    case req_tag_multiple_roster_items:
    case req_untag_multiple_roster_items:
    case req_delete_multiple_roster_tags:
    case req_rename_multiple_roster_tags:
      results.clear();
      read_list(reader, results, [&](roster_item_result_t& entry) {
        reader.read_u64(entry.item_id);
        entry.result.read_tqnet_code(reader);
        reader.read_string(entry.message);
      });
      break;
    default:
      break;
  }
}

}  // namespace app
