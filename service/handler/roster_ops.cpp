#include "service/handler/roster_ops.h"

#include "base/error/result_codes.h"

namespace app {
namespace {

roster_item_result_t failed_item(const roster_item_t& item) {
  roster_item_result_t failed;
  failed.item_id = item.id;
  failed.result = result_t::from_result_code(result_invalid_address);
  failed.message = invalid_address_text;
  return failed;
}

}  // namespace

bool is_invalid_address(const roster_item_t& item) {
  return item.alias.empty() && item.client_id == 0 && item.host_name.empty() &&
         item.path_suffix.empty();
}

roster_ops_t::step_t roster_ops_t::on_request(const roster_items_packet_t& request) {
  const std::uint8_t type = request.req_type;
  if (type == req_roster_batch_o) {
    apply_batch(request.changes);
    return step_t::start_sync_timer;
  }
  if (type < req_get_rosters || type > req_rename_multiple_roster_tags) return step_t::none;
  roster_items_packet_t sent = request;
  std::vector<roster_item_t> invalid;
  if (type == req_add_multiple_roster_items) {
    sent.items.clear();
    for (const roster_item_t& item : request.items) {
      (is_invalid_address(item) ? invalid : sent.items).push_back(item);
    }
    if (sent.items.empty()) {
      roster_reply_packet_t answer(req_add_multiple_roster_items);
      answer.result = result_t::from_result_code(result_invalid_address);
      for (const roster_item_t& item : invalid) answer.item_results.push_back(failed_item(item));
      send_(answer);
      return step_t::none;
    }
  }
  if (client_ == nullptr) {
    log_.warning("Roster request %u dropped: no roster client in this build", type);
    return step_t::none;
  }
  const std::uint32_t number = client_->send_request(sent);
  if (number == 0) return step_t::none;
  requests_.insert_or_assign(number, sent);
  if (!invalid.empty()) invalid_items_[number] = std::move(invalid);
  return step_t::none;
}

void roster_ops_t::apply_batch(const std::vector<roster_change_t>& changes) {
  changes_.clear();
  change_kinds_.clear();
  for (const roster_change_t& change : changes) changes_.push_back({change, 0, 0, 0});
  for (change_t& entry : changes_) {
    const std::uint32_t kind = entry.change.kind;
    if (kind < 2 || kind > 4 || client_ == nullptr) continue;
    entry.request = client_->send_change(entry.change);
    if (entry.request != 0) change_kinds_.emplace(entry.request, kind);
  }
}

bool roster_ops_t::complete_change(std::uint32_t number, const roster_reply_packet_t& answer) {
  for (change_t& entry : changes_) {
    if (entry.request != number) continue;
    entry.state = 1;
    if (entry.change.kind == 2) {
      entry.item_id = answer.entries.empty() ? 0 : answer.entries.front().item.id;
      if (entry.item_id == 0 && !answer.rosters.empty()) entry.item_id = answer.rosters.front().id;
      entry.state = entry.item_id != 0 ? 1 : 2;
    }
  }
  change_kinds_.erase(number);
  for (const change_t& entry : changes_) {
    if (entry.state == 0 && entry.request != 0) return false;
  }
  return true;
}

roster_ops_t::step_t roster_ops_t::on_answer(std::uint32_t number,
                                             const roster_reply_packet_t& answer) {
  std::uint8_t expected = 0;
  roster_items_packet_t request(0);
  if (auto kind = change_kinds_.find(number); kind != change_kinds_.end()) {
    expected = static_cast<std::uint8_t>(kind->second);
    if (complete_change(number, answer)) {
      send_sync();
      return step_t::stop_sync_timer;
    }
    return step_t::none;
  }
  auto found = requests_.find(number);
  if (found == requests_.end()) {
    log_.error("Roster reply %u (req_type %u) matches no request", number, answer.req_type);
    return step_t::none;
  }
  request = found->second;
  expected = request.req_type;
  requests_.erase(found);

  roster_reply_packet_t reply = answer;
  // A failed reply (also one the service could not read) names no
  // operation: the pending request does, and hears of the failure.
  if (reply.req_type == req_invalid && !result_is_success(reply.result)) reply.req_type = expected;
  if (expected == req_get_roster_items) reply.query = request.query;
  if (expected == req_add_roster && reply.result == result_t::from_category_code(1, 26)) {
    reply.req_type = req_add_roster;
  }
  if (expected == req_add_multiple_roster_items) {
    auto invalid = invalid_items_.find(number);
    if (reply.result == result_t::from_category_code(1, 43)) {
      reply.req_type = req_add_multiple_roster_items;
    } else if (invalid != invalid_items_.end()) {
      for (const roster_item_t& item : invalid->second)
        reply.item_results.push_back(failed_item(item));
    }
    if (invalid != invalid_items_.end()) invalid_items_.erase(invalid);
  }
  base::auto_acquire_t<roster_reply_packet_t> built;
  const result_t converted = convert_roster_answer(reply, expected, built);
  if (!result_is_success(converted) || !built) {
    log_.warning("Roster reply %u does not fit req_type %u: %s", number, expected,
                 result_to_string(converted).c_str());
    return step_t::none;
  }
  if (expected == req_get_roster_items) built->value = request.word;
  if (!result_is_success(built->result)) {
    log_.warning("Roster req_type %u failed: %s", expected,
                 result_to_string(built->result).c_str());
  }
  if (built->req_type != 0) send_(*built);
  return step_t::none;
}

void roster_ops_t::send_sync() {
  std::vector<roster_change_t> done;
  for (const change_t& entry : changes_) {
    roster_change_t change = entry.change;
    if (entry.change.kind == 2 && entry.item_id != 0) change.first.id = entry.item_id;
    done.push_back(change);
  }
  try {
    send_(roster_reply_packet_t(done));
  } catch (const tqnet::invalid_roster_operation_t& failure) {
    log_.warning("Roster batch answer: %s", failure.what());
  }
  changes_.clear();
  change_kinds_.clear();
}

}  // namespace app
