// The frontends' support-queue commands: each becomes one question to the
// server, the state changes its answer asks for, updates to the frontends,
// and the answer to the one process that asked.

#include <algorithm>

#include "supportqueue/queue_service.h"
#include "supportqueue/view_filter.h"

namespace app {
namespace {

using request_t = session_queue_server_request_packet_t;
using reply_t = session_queue_server_reply_packet_t;
using update_t = session_queue_update_packet_t;

base::auto_acquire_t<request_t> new_request(std::uint32_t kind, const base::string_t& id) {
  base::auto_acquire_t<request_t> request(new request_t(kind));
  request->request_text = id;
  return request;
}

}  // namespace

void session_queue_service_t::dispatch_request(const session_queue_action_req_msg_t& action) {
  if (!feature_enabled_.get() || !active_ || !action.packet) return;
  const session_queue_packet_t& command = *action.packet;
  if (command.command > session_queue_packet_t::last_command) return;
  session_queue_reply_packet_t answer(command.command, command.sequence);
  if (!command.request_text.empty()) answer.text = command.request_text;
  const base::auto_blob_t token = account_token_of(action.sender);
  const base::string_t& id = command.request_text;
  switch (command.command) {
    case 0: {
      logger_.info("Init command of process %u", action.sender.process.pid);
      if (command.flag) {
        std::uint8_t status = sq_success;
        if (!state_known_) {
          status = query_state(token);
          if (status == sq_success) state_known_ = true;
        }
        answer.result = status;
        if (status == sq_success) answer.stateText = state_text_;
        reply_to(action.sender, answer);
      }
      send_state(action.sender);
      return;
    }
    case 1:
      answer.result = accept_request(id, token);
      if (answer.result == sq_success) answer.request = requests_[id];
      break;
    case 2:
      answer.result = permit_request(id);
      if (answer.result == sq_success) answer.request = requests_[id];
      break;
    case 3:
      answer.result = connect_request(id, token, answer);
      break;
    case 4:
      answer.result = send_reject(id, command.reason, token);
      answer.reason = command.reason;
      break;
    case 5:
    case 6:
      answer.result = submit_request(command, token, answer);
      break;
    case 12: {
      std::vector<std::uint64_t> ids;
      if (command.value64 != 0) ids.push_back(command.value64);
      answer.result = register_queue_ids(ids, command.value8, command.flag, token);
      break;
    }
    case 15:
      answer.result = get_requests(command, token, answer);
      break;
    case 16:
      answer.result = delete_request(id, token);
      break;
    default:
      answer.result = pass_on(command, action.sender, token, answer);
      break;
  }
  reply_to(action.sender, answer);
}

std::uint8_t session_queue_service_t::accept_request(const base::string_t& id,
                                                     const base::auto_blob_t& token) {
  logger_.info("Accepting request %s", id.c_str());
  base::auto_acquire_t<reply_t> reply;
  const std::uint8_t status = send_server_request(new_request(request_t::accept, id), reply, token);
  if (status != sq_success || !reply) {
    logger_.error("Accepting request %s: %s", id.c_str(), session_queue_result_name(status));
    return status;
  }
  requests_[id] = reply->request;
  if (std::find(accepted_ids_.begin(), accepted_ids_.end(), id) == accepted_ids_.end())
    accepted_ids_.push_back(id);
  broadcast_records({id}, update_t::requests_changed);
  broadcast_texts(accepted_ids_, update_t::taken_added);
  logger_.info("Request %s accepted", id.c_str());
  return status;
}

std::uint8_t session_queue_service_t::connect_request(const base::string_t& id,
                                                      const base::auto_blob_t& token,
                                                      session_queue_reply_packet_t& answer) {
  logger_.info("Connecting to request %s", id.c_str());
  base::auto_acquire_t<reply_t> reply;
  const std::uint8_t status =
      send_server_request(new_request(request_t::connect, id), reply, token);
  if (status != sq_success || !reply) {
    logger_.error("Connecting to request %s: %s", id.c_str(), session_queue_result_name(status));
    return status;
  }
  requests_[id] = reply->request;
  broadcast_records({id}, update_t::requests_changed);
  answer.request = reply->request;
  logger_.info("Connection to request %s granted", id.c_str());
  return status;
}

std::uint8_t session_queue_service_t::submit_request(const session_queue_packet_t& command,
                                                     const base::auto_blob_t& token,
                                                     session_queue_reply_packet_t& answer) {
  const bool own = command.command == 5;
  base::auto_acquire_t<request_t> request(
      new request_t(own ? request_t::request_support : request_t::create_request));
  request->submit.request = command.request;
  request->submit.sendLink = command.flag;
  if (own) {
    request->submit.request.destinationCid = client_id_.get();
    if (!user_queues_.empty()) request->submit.request.queueId = user_queues_.front();
  } else {
    request->submit.extraNumber = command.value32;
  }
  base::auto_acquire_t<reply_t> reply;
  const std::uint8_t status = send_server_request(request, reply, token);
  if (status != sq_success || !reply) {
    logger_.error("%s: %s", own ? "Asking for support" : "Creating a request",
                  session_queue_result_name(status));
    return status;
  }
  answer.request = reply->request;
  if (!own) {
    const base::string_t id = reply->request.requestId;
    requests_[id] = reply->request;
    broadcast_records({id}, update_t::requests_changed);
    answer.request = requests_[id];
  }
  return status;
}

std::uint8_t session_queue_service_t::pass_on(const session_queue_packet_t& command,
                                              const ipc_process_info_t& sender,
                                              const base::auto_blob_t& token,
                                              session_queue_reply_packet_t& answer) {
  const base::string_t& id = command.request_text;
  base::auto_acquire_t<request_t> request;
  switch (command.command) {
    case 7:
      request = new_request(request_t::close, id);
      request->second_text = command.second_text;
      break;
    case 8:
      request = new_request(request_t::reopen, id);
      request->second_text = command.second_text;
      break;
    case 9:
      request = new_request(request_t::extend, id);
      request->value32 = command.value32;
      break;
    case 10: {
      const auto found = frontend_sessions_.find(sender.process.pid);
      if (found != frontend_sessions_.end()) found->second = {command.value64, id};
      request = new_request(request_t::session_started, id);
      request->value64 = command.value64;
      break;
    }
    case 11:
      request = new_request(request_t::report_abuse, id);
      request->second_text = command.second_text;
      break;
    case 13:
      request = new_request(request_t::send_email, id);
      break;
    case 14:
      request = new_request(request_t::reject_at_server, id);
      request->reason = command.reason;
      break;
    default:
      return sq_not_implemented;
  }
  base::auto_acquire_t<reply_t> reply;
  const std::uint8_t status = send_server_request(request, reply, token);
  if (status != sq_success) {
    logger_.error("Command %u for request %s: %s", unsigned{command.command}, id.c_str(),
                  session_queue_result_name(status));
  } else if (command.command == 13 && reply) {
    answer.secondText = reply->text;
  }
  return status;
}

std::uint8_t session_queue_service_t::get_requests(const session_queue_packet_t& command,
                                                   const base::auto_blob_t& token,
                                                   session_queue_reply_packet_t& answer) {
  std::uint32_t flags = command.third_value;
  const std::uint32_t mode = command.filter;
  std::uint8_t selection = 2;
  if (!scheduled_enabled_) {
    flags &= ~0x20u;
  } else if (mode == session_queue_filter_t::mode_scheduled_only) {
    flags = (flags & ~0x3cu) | 0x20u;
    selection = 1;
  }
  session_queue_filter_t filter = session_queue_filter_t::make(flags, mode);
  filter.add_queues(command.ids);
  base::auto_acquire_t<request_t> request(new request_t(request_t::get_requests));
  session_queue_fetch_t& fetch = request->fetch;
  fetch.firstNumber = command.first_value;
  fetch.secondNumber = command.second_value;
  fetch.viewMode = static_cast<std::uint8_t>(mode);
  fetch.selection = selection;
  fetch.marker = true;
  fetch.viewFlags = flags;
  const std::uint64_t own = client_id_.get();
  if (flags & session_queue_filter_t::assigned) fetch.filterCid1 = own;
  for (const std::uint64_t id : filter.common_queues()) {
    if (std::find(supporter_queues_.begin(), supporter_queues_.end(), id) !=
        supporter_queues_.end())
      fetch.queueIds.push_back(id);
  }
  answer.firstNumber = command.first_value;
  answer.secondNumber = command.second_value;
  base::auto_acquire_t<reply_t> reply;
  const std::uint8_t status = send_server_request(request, reply, token);
  if (status != sq_success || !reply) {
    logger_.debug("Fetching requests: %s", session_queue_result_name(status));
    return status;
  }
  logger_.debug("The server has %u requests, %zu sent", reply->total, reply->requests.size());
  answer.totalCount = reply->total;
  answer.returnedCount = static_cast<std::uint32_t>(reply->requests.size());
  const std::uint64_t now = now_ms();
  for (session_request_t record : reply->requests) {
    if (!filter.matches(record, own, "", now)) {
      logger_.debug("Request %s is not in the view", record.requestId.c_str());
      --answer.returnedCount;
      continue;
    }
    const auto known = requests_.find(record.requestId);
    if (known != requests_.end() && record.issuer.empty()) record.issuer = known->second.issuer;
    requests_[record.requestId] = record;
    answer.requests.push_back(record);
  }
  logger_.debug("%zu requests known", requests_.size());
  return status;
}

std::uint8_t session_queue_service_t::delete_request(const base::string_t& id,
                                                     const base::auto_blob_t& token) {
  logger_.info("Deleting request %s", id.c_str());
  base::auto_acquire_t<reply_t> reply;
  const std::uint8_t status = send_server_request(new_request(request_t::remove, id), reply, token);
  if (status != sq_success) {
    logger_.error("Deleting request %s: %s", id.c_str(), session_queue_result_name(status));
    return status;
  }
  requests_.erase(id);
  logger_.info("Request %s deleted", id.c_str());
  broadcast_texts({id}, update_t::requests_removed);
  return status;
}

}  // namespace app
