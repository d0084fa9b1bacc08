// Permits on the requester's machine: an accepted request let in without
// the interactive acceptance for as long as its renewals succeed, the
// setting the admission reads, rejections from either side, and what the
// loss of a frontend or the end of a support session ends.

#include <algorithm>

#include "supportqueue/queue_service.h"

namespace app {
namespace {

using request_t = session_queue_server_request_packet_t;
using reply_t = session_queue_server_reply_packet_t;
using update_t = session_queue_update_packet_t;

constexpr std::uint64_t retry_ms = 60000;

const char* side_word(std::uint8_t side) { return side == 1 ? "outgoing" : "incoming"; }

}  // namespace

std::uint8_t session_queue_service_t::permit_request(const base::string_t& id) {
  if (keepalive_deadlines_.count(id) != 0) return sq_success;
  return send_permit(id, base::string_t());
}

std::uint8_t session_queue_service_t::send_permit(const base::string_t& id,
                                                  const base::string_t& text) {
  logger_.info("Permitting request %s", id.c_str());
  const auto ask = [&](base::auto_acquire_t<reply_t>& reply) {
    base::auto_acquire_t<request_t> request(new request_t(request_t::permit));
    request->request_text = id;
    request->second_text = text;
    return send_server_request(request, reply, base::auto_blob_t());
  };
  base::auto_acquire_t<reply_t> reply;
  std::uint8_t status = ask(reply);
  if (status == sq_not_ready) {
    const std::uint8_t accepted = accept_request(id, base::auto_blob_t());
    const auto deadline = keepalive_deadlines_.find(id);
    if (accepted != sq_success && deadline != keepalive_deadlines_.end()) {
      deadline->second = now_ms() + retry_ms;
      rearm_keepalive();
      return accepted;
    }
    status = ask(reply);
  }
  if (status != sq_success || !reply) {
    logger_.error("Permitting request %s: %s", id.c_str(), session_queue_result_name(status));
    const auto deadline = keepalive_deadlines_.find(id);
    if (deadline != keepalive_deadlines_.end()) deadline->second = now_ms() + retry_ms;
    return status;
  }
  const auto record = requests_.find(id);
  if (record == requests_.end()) {
    logger_.error("Permit for request %s without its record: no renewals", id.c_str());
    keepalive_deadlines_.erase(id);
    rearm_keepalive();
    return sq_success;
  }
  if (std::find(permitted_ids_.begin(), permitted_ids_.end(), id) == permitted_ids_.end())
    permitted_ids_.push_back(id);
  write_permitted_ids();
  if (record->second.status == 3) {
    record->second.status = 4;
    broadcast_records({id}, update_t::requests_changed);
  }
  const std::uint32_t interval = reply->value32;
  if (interval < 60 || interval > 600)
    logger_.debug("Renewal interval %u s of request %s taken as %u s", interval, id.c_str(),
                  std::clamp<std::uint32_t>(interval, 60, 600));
  if (keepalive_deadlines_.count(id) == 0) logger_.info("Request %s is permitted", id.c_str());
  const std::uint64_t delay =
      renewal_ms_ != 0 ? renewal_ms_
                       : std::uint64_t{std::clamp<std::uint32_t>(interval, 60, 600)} * 1000 - 15000;
  keepalive_deadlines_[id] = now_ms() + delay;
  rearm_keepalive();
  return sq_success;
}

bool session_queue_service_t::permits_support(const base::string_t& id,
                                              std::uint64_t client_id) const {
  if (client_id == 0 || id.empty()) return false;
  if (std::find(permitted_ids_.begin(), permitted_ids_.end(), id) == permitted_ids_.end())
    return false;
  const auto record = requests_.find(id);
  return record != requests_.end() && record->second.connectedCid == client_id;
}

void session_queue_service_t::write_permitted_ids() {
  base::string_t joined;
  for (const base::string_t& id : permitted_ids_) joined.append_joined(id, ",");
  accepted_session_ids_.set(joined);
}

void session_queue_service_t::rearm_keepalive() {
  std::uint64_t earliest = UINT64_MAX;
  for (auto it = keepalive_deadlines_.begin(); it != keepalive_deadlines_.end();) {
    const auto record = requests_.find(it->first);
    if (record == requests_.end() || record->second.status == 1) {
      it = keepalive_deadlines_.erase(it);
      continue;
    }
    earliest = std::min(earliest, it->second);
    ++it;
  }
  if (earliest == UINT64_MAX) return;
  const std::uint64_t now = now_ms();
  const std::uint64_t delay = earliest > now ? earliest - now : 0;
  keepalive_timer_.start(static_cast<std::uint32_t>(std::min<std::uint64_t>(delay, UINT32_MAX)));
}

void session_queue_service_t::handle_keepalive_timer() {
  const base::string_t* first = nullptr;
  std::uint64_t earliest = UINT64_MAX;
  // In request-id order, so equal deadlines go to the first id.
  for (const auto& [id, deadline] : keepalive_deadlines_) {
    if (deadline < earliest) {
      earliest = deadline;
      first = &id;
    }
  }
  if (first != nullptr) {
    const base::string_t id = *first;
    send_permit(id, base::string_t());
  }
  rearm_keepalive();
}

std::uint8_t session_queue_service_t::send_reject(const base::string_t& id, std::uint8_t side,
                                                  const base::auto_blob_t& token) {
  logger_.info("Rejecting request %s (%s)", id.c_str(), side_word(side));
  base::auto_acquire_t<request_t> request(new request_t(request_t::reject));
  request->request_text = id;
  request->reason = side;
  base::auto_acquire_t<reply_t> reply;
  const std::uint8_t status = send_server_request(request, reply, token);
  if (status != sq_success) {
    logger_.error("Rejecting request %s (%s): %s", id.c_str(), side_word(side),
                  session_queue_result_name(status));
    return status;
  }
  logger_.info("Request %s rejected", id.c_str());
  const auto accepted = std::find(accepted_ids_.begin(), accepted_ids_.end(), id);
  if (side == 2 && accepted != accepted_ids_.end()) {
    accepted_ids_.erase(accepted);
    std::erase(permitted_ids_, id);
    write_permitted_ids();
    if (keepalive_deadlines_.erase(id) != 0) rearm_keepalive();
    broadcast_unaccepted(id);
  }
  return status;
}

void session_queue_service_t::broadcast_unaccepted(const base::string_t& id) {
  if (requests_.count(id) == 0) {
    logger_.warning("Update %u: no record of request %s", update_t::taken_removed, id.c_str());
    return;
  }
  broadcast_texts({id}, update_t::taken_removed);
}

void session_queue_service_t::handle_frontend_stopped(std::uint32_t pid) {
  const auto tied = frontend_sessions_.find(pid);
  if (tied != frontend_sessions_.end()) {
    const base::string_t id = tied->second.request_id;
    frontend_sessions_.erase(tied);
    if (!id.empty()) send_reject(id, 1, base::auto_blob_t());
  }
  if (!frontends_.empty()) return;
  // The requester is gone: nobody may come in on its requests any more.
  const std::vector<base::string_t> accepted = accepted_ids_;
  for (const base::string_t& id : accepted) send_reject(id, 2, base::auto_blob_t());
}

void session_queue_service_t::handle_session_closed(std::uint64_t session_id) {
  for (auto& [pid, session] : frontend_sessions_) {
    if (session.session_id != session_id) continue;
    if (pid != 0) session = frontend_session_t();
    return;
  }
}

}  // namespace app
