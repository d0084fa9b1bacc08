#pragma once
// Roster requests of the frontend (0x1f) and the service's replies (0x20).
// Neither writes a revision byte. The fields after the token (request) or
// after req_type (successful reply) depend on req_type.

#include <cstdint>
#include <vector>

#include "base/error/exception.h"
#include "base/error/result.h"
#include "base/memory/blob.h"
#include "protocol/service/roster_records.h"
#include "protocol/session/field_helpers.h"

namespace tqnet {

// A network answer that does not fit the request it answers.
class invalid_roster_operation_t : public base::exception_t {
 public:
  invalid_roster_operation_t(const base::string_t& message, std::uint8_t expected,
                             std::uint8_t received)
      : base::exception_t(message), expected_(expected), received_(received) {}

  std::uint8_t expected() const { return expected_; }
  std::uint8_t received() const { return received_; }

 private:
  std::uint8_t expected_;
  std::uint8_t received_;
};

}  // namespace tqnet

namespace app {

enum roster_req_type_t : std::uint8_t {
  req_invalid = 0,
  req_get_rosters = 1,
  req_add_roster = 2,
  req_delete_roster = 3,
  req_update_roster = 4,
  req_get_roster_items = 5,
  req_add_roster_item = 6,
  req_delete_roster_item = 7,
  req_update_roster_item = 8,
  req_tag_roster_item = 9,
  req_untag_roster_item = 10,
  req_get_roster_tags = 11,
  req_delete_roster_tag = 12,
  req_rename_roster_tag = 13,
  req_add_multiple_roster_items = 14,
  req_delete_multiple_roster_items = 15,
  req_move_multiple_roster_items = 16,
  req_tag_multiple_roster_items = 17,
  req_untag_multiple_roster_items = 18,
  req_delete_multiple_roster_tags = 19,
  req_rename_multiple_roster_tags = 20,
  req_add_multiple_rosters = 21,
  req_delete_multiple_rosters = 22,
  req_update_multiple_rosters = 23,
  req_roster_batch_o = 24,
};

// 0x1f: a roster operation for the service to perform.
class roster_items_packet_t : public tqnet::fields_packet_t<roster_items_packet_t, 0x1f00> {
 public:
  explicit roster_items_packet_t(std::uint8_t req_type) : req_type(req_type) {}
  explicit roster_items_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  template <class io_t>
  void fields(io_t& io);

  std::uint8_t req_type = 0;
  std::uint64_t word = 0;
  // The account token: never logged.
  base::auto_blob_t token;
  std::uint64_t roster_id = 0;
  std::uint64_t target_roster_id = 0;  // req_type 16
  std::uint64_t item_id = 0;
  std::uint64_t value = 0;  // req_type 11
  base::string_t name;      // req_types 2 and 4
  base::string_t tag;       // req_types 9, 10, 12; the old tag of 13 and 20
  base::string_t new_tag;   // req_types 13 and 20
  roster_query_t query;
  roster_item_t item;
  std::vector<roster_item_t> items;
  std::vector<std::uint64_t> item_ids;
  std::vector<base::string_t> tags;
  std::vector<roster_change_t> changes;
};

// 0x20: the outcome of a roster operation, and on success its data.
class roster_reply_packet_t : public tqnet::fields_packet_t<roster_reply_packet_t, 0x2000> {
 public:
  static constexpr std::uint32_t item_flag_tags = 4;

  // Result unset.
  explicit roster_reply_packet_t(std::uint8_t req_type = 0) : req_type(req_type) {}
  // Req_type 24, success, the changes copied.
  explicit roster_reply_packet_t(const std::vector<roster_change_t>& changes);
  // The reply for the frontend from the network's answer to a request of
  // `expected`. Throws tqnet::invalid_roster_operation_t for another or an
  // out-of-range req_type, and for a successful add (2, 6) that names no
  // new id.
  roster_reply_packet_t(const roster_reply_packet_t& answer, std::uint8_t expected);
  explicit roster_reply_packet_t(base::prot::data_reader_t& reader) { read_from(reader); }

  struct entry_t {
    roster_item_t item;
    std::vector<base::string_t> tags;
  };

  template <class io_t>
  void fields(io_t& io);

  result_t result;
  std::uint64_t word = 0;
  std::uint8_t req_type = 0;
  std::vector<roster_t> rosters;                   // 1; the new book of 2
  std::uint64_t value = 0;                         // 5 and 11
  std::uint32_t item_flags = 0;                    // 5
  std::uint32_t second_value = 0;                  // 5
  std::vector<entry_t> entries;                    // 5; the new entry of 6
  roster_query_t query;                            // 5: option, text and tags
  std::vector<roster_tag_t> roster_tags;           // 11
  std::vector<roster_item_result_t> item_results;  // 14 to 20
  std::vector<roster_change_t> changes;            // 24
};

// The reply built from a network answer, or a failure result (and no reply)
// when the answer does not fit: the service's request then fails.
result_t convert_roster_answer(const roster_reply_packet_t& answer, std::uint8_t expected,
                               base::auto_acquire_t<roster_reply_packet_t>& reply);

template <class io_t>
void roster_items_packet_t::fields(io_t& io) {
  io.u8(req_type).u64(word).buf(token);
  switch (req_type) {
    case req_add_roster:
      io.str(name);
      break;
    case req_delete_roster:
      io.u64(roster_id);
      break;
    case req_update_roster:
      io.u64(roster_id).str(name);
      break;
    case req_get_roster_items:
      io.u64(roster_id).rec(query);
      break;
    case req_add_roster_item:
      io.u64(roster_id);
      item.fields_in_mode(io, roster_item_t::mode_without_id);
      break;
    case req_delete_roster_item:
      io.u64(roster_id).u64(item_id);
      break;
    case req_update_roster_item:
      io.u64(roster_id);
      item.fields_in_mode(io, roster_item_t::mode_with_id);
      break;
    case req_tag_roster_item:
    case req_untag_roster_item:
      io.u64(roster_id).u64(item_id).str(tag);
      break;
    case req_get_roster_tags:
      io.u64(roster_id).u64(value);
      break;
    case req_delete_roster_tag:
      io.u64(roster_id).str(tag);
      break;
    case req_rename_roster_tag:
      io.u64(roster_id).str(tag).str(new_tag);
      break;
    case req_add_multiple_roster_items:
      io.u64(roster_id).list32(items, roster_item_in_mode<roster_item_t::mode_without_id>);
      break;
    case req_delete_multiple_roster_items:
      io.u64(roster_id).list32(item_ids);
      break;
    case req_move_multiple_roster_items:
      io.u64(roster_id).u64(target_roster_id).list32(item_ids);
      break;
    case req_tag_multiple_roster_items:
    case req_untag_multiple_roster_items:
      io.u64(roster_id).list32(item_ids).list32(tags, str_item);
      break;
    case req_delete_multiple_roster_tags:
      io.u64(roster_id).list32(tags, str_item);
      break;
    case req_rename_multiple_roster_tags:
      io.u64(roster_id).list32(item_ids).str(tag).str(new_tag);
      break;
    case req_roster_batch_o:
      io.list32(changes);
      break;
    default:
      break;
  }
}

template <class io_t>
void roster_reply_packet_t::fields(io_t& io) {
  io.rec(result).u64(word).u8(req_type);
  if (!result_is_success(result)) return;
  switch (req_type) {
    case req_get_rosters:
      io.list32(rosters, [](auto& io, roster_t& roster) { roster.fields_with_flags(io); });
      break;
    case req_add_roster: {
      // The converter never lets an empty list through.
      roster_t first;
      if (!rosters.empty()) first = rosters.front();
      io.u64(first.id);
      if constexpr (io_t::reading) {
        rosters.clear();
        rosters.push_back(first);
      }
      break;
    }
    case req_get_roster_items:
      io.u64(value).u32(item_flags).u32(second_value);
      io.list32(entries, [this](auto& io, entry_t& entry) {
        entry.item.fields_in_mode(io, roster_item_t::mode_with_id);
        if (item_flags & item_flag_tags) io.list32(entry.tags, str_item);
      });
      io.u8(query.option).str(query.text).list32(query.tags, str_item);
      break;
    case req_add_roster_item: {
      entry_t first;
      if (!entries.empty()) first = entries.front();
      io.u64(first.item.id);
      if constexpr (io_t::reading) {
        entries.clear();
        entries.push_back(first);
      }
      break;
    }
    case req_get_roster_tags:
      io.list32(roster_tags).u64(value);
      break;
    case req_add_multiple_roster_items:
    case req_delete_multiple_roster_items:
    case req_move_multiple_roster_items:
    case req_tag_multiple_roster_items:
    case req_untag_multiple_roster_items:
    case req_delete_multiple_roster_tags:
    case req_rename_multiple_roster_tags:
      io.list32(item_results);
      break;
    case req_roster_batch_o:
      io.list32(changes);
      break;
    default:
      break;
  }
}

}  // namespace app
