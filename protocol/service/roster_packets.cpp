#include "protocol/service/roster_packets.h"

namespace app {

roster_reply_packet_t::roster_reply_packet_t(const std::vector<roster_change_t>& changes)
    : result(result_t::from_result_code(result_success)),
      req_type(req_roster_batch_o),
      changes(changes) {}

roster_reply_packet_t::roster_reply_packet_t(const roster_reply_packet_t& answer,
                                             std::uint8_t expected) {
  if (answer.req_type != expected) {
    throw tqnet::invalid_roster_operation_t(
        base::string_t::format(
            "Roster operation code mismatch: expected req_type=%u, received req_type=%u",
            unsigned{expected}, unsigned{answer.req_type}),
        expected, answer.req_type);
  }
  req_type = answer.req_type;
  result = answer.result;
  word = answer.word;
  if (req_type == req_invalid || req_type > req_rename_multiple_roster_tags) {
    throw tqnet::invalid_roster_operation_t(
        base::string_t::format("Invalid roster operation: req_type=%u", unsigned{req_type}),
        expected, req_type);
  }
  const bool success = result_is_success(result);
  switch (req_type) {
    case req_get_rosters:
    case req_add_roster:
      rosters = answer.rosters;
      break;
    case req_get_roster_items:
      entries = answer.entries;
      value = answer.value;
      item_flags = answer.item_flags;
      second_value = answer.second_value;
      query = answer.query;
      break;
    case req_add_roster_item:
      entries = answer.entries;
      break;
    case req_get_roster_tags:
      roster_tags = answer.roster_tags;
      value = answer.value;
      break;
    default:
      if (req_type >= req_add_multiple_roster_items) item_results = answer.item_results;
      break;
  }
  // A successful add must name what it added: the reply carries its id.
  if (success && ((req_type == req_add_roster && rosters.empty()) ||
                  (req_type == req_add_roster_item && entries.empty()))) {
    throw tqnet::invalid_roster_operation_t(
        base::string_t::format("Roster answer without the new id: req_type=%u", unsigned{req_type}),
        expected, req_type);
  }
}

result_t convert_roster_answer(const roster_reply_packet_t& answer, std::uint8_t expected,
                               base::auto_acquire_t<roster_reply_packet_t>& reply) {
  try {
    reply =
        base::auto_acquire_t<roster_reply_packet_t>(new roster_reply_packet_t(answer, expected));
    return result_t::from_result_code(result_success);
  } catch (const tqnet::invalid_roster_operation_t&) {
    reply = base::auto_acquire_t<roster_reply_packet_t>();
    return result_t::from_result_code(result_invalid_packet);
  }
}

}  // namespace app
