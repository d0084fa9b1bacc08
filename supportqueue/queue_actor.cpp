// The support-queue actor: its message loop, the one path to the server,
// and the commands of the frontends it serves so far.

#include "app/ipc/ipc_role.h"
#include "fiber/core_msgs.h"
#include "supportqueue/queue_service.h"

namespace app {
namespace {

const char* role_name(std::uint32_t role) {
  static const char* const names[] = {"unknown",  "service",        "backend",
                                      "frontend", "control",        "global_settings",
                                      "settings", "message_system", "hub"};
  return role < std::size(names) ? names[role] : "unknown";
}

}  // namespace

void session_queue_service_t::actor_body() {
  keepalive_timer_.attach();
  logger_.info("Support-queue actor runs");
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) break;
    if (auto* update = fiber::msg_cast<session_queue_upd_msg_t>(msg)) {
      const auto packet = update->packet;
      if (packet) handle_server_notification(*packet);
    } else if (auto* action = fiber::msg_cast<session_queue_action_req_msg_t>(msg)) {
      if (action->sender.role == ipc_role_frontend) {
        dispatch_request(*action);
      } else {
        logger_.warning("Support-queue command %u from a %s process (%u): not answered",
                        action->packet ? unsigned{action->packet->command} : 0u,
                        role_name(action->sender.role), action->sender.process.pid);
      }
    } else if (auto* stopped = fiber::msg_cast<session_queue_ipc_stopped_msg_t>(msg)) {
      logger_.debug("Frontend %u left", stopped->pid);
    } else if (auto* closed = fiber::msg_cast<session_queue_session_closed_msg_t>(msg)) {
      logger_.debug("Support session %llu ended",
                    static_cast<unsigned long long>(closed->session_id));
    } else if (fiber::msg_cast<session_queue_init_msg_t>(msg)) {
      handle_init();
    } else if (fiber::msg_match<fiber::retry_timer_t::expired_t>(&keepalive_timer_, msg)) {
      logger_.debug("Keep-alive timer expired");
    }
  }
  keepalive_timer_.detach();
}

std::uint8_t session_queue_service_t::send_server_request(
    const base::auto_acquire_t<session_queue_server_request_packet_t>& request,
    base::auto_acquire_t<session_queue_server_reply_packet_t>& reply,
    const base::auto_blob_t& token) {
  reply.reset();
  result_t outcome = result_t::from_result_code(result_invalid_state);
  if (relay_connection_) {
    tqnet::packet_ref_t got;
    outcome = relay_connection_->send_request_and_wait(request, got, token, timeout_ms_);
    if (got) {
      reply = tqnet::packet_from_ref<session_queue_server_reply_packet_t>(got);
      if (!reply) outcome = result_t::from_result_code(result_protocol_error);
    }
  }
  if (result_is_success(outcome) && reply) return static_cast<std::uint8_t>(reply->status);
  logger_.error("Support-queue request (kind %u) failed: %u %s", request->kind, outcome.code,
                result_to_string(outcome).c_str());
  reply.reset();
  return sq_error;
}

base::auto_blob_t session_queue_service_t::account_token_of(const ipc_process_info_t& sender) {
  return host_->account_token(sender.user_id);
}

void session_queue_service_t::reply_to(const ipc_process_info_t& to,
                                       const session_queue_reply_packet_t& reply) {
  if (!host_->send_to_process(to, tqnet::packet_ref_t(new session_queue_reply_packet_t(reply))))
    logger_.debug("Answer %u to process %u: the link is gone", reply.sequence, to.process.pid);
}

void session_queue_service_t::broadcast(
    const base::auto_acquire_t<session_queue_update_packet_t>& update) {
  host_->send_to_frontends(tqnet::packet_ref_t(update));
}

void session_queue_service_t::dispatch_request(const session_queue_action_req_msg_t& action) {
  if (!feature_enabled_.get() || !active_ || !action.packet) return;
  const session_queue_packet_t& command = *action.packet;
  if (command.command > session_queue_packet_t::last_command) return;
  session_queue_reply_packet_t answer(command.command, command.sequence);
  if (!command.request_text.empty()) answer.text = command.request_text;
  const base::auto_blob_t token = account_token_of(action.sender);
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
    case 12: {
      std::vector<std::uint64_t> ids;
      if (command.value64 != 0) ids.push_back(command.value64);
      answer.result = register_queue_ids(ids, command.value8, command.flag, token);
      break;
    }
    default:
      // Served by the commands still to come.
      answer.result = sq_not_implemented;
      break;
  }
  reply_to(action.sender, answer);
}

}  // namespace app
