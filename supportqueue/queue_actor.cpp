// The support-queue actor: its message loop and the one path to the server.

#include <chrono>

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
      handle_frontend_stopped(stopped->pid);
    } else if (auto* closed = fiber::msg_cast<session_queue_session_closed_msg_t>(msg)) {
      handle_session_closed(closed->session_id);
    } else if (fiber::msg_cast<session_queue_init_msg_t>(msg)) {
      handle_init();
    } else if (fiber::msg_match<fiber::retry_timer_t::expired_t>(&keepalive_timer_, msg)) {
      handle_keepalive_timer();
    }
    if (quit_taken_) break;
  }
  keepalive_timer_.detach();
}

std::uint8_t session_queue_service_t::send_server_request(
    const base::auto_acquire_t<session_queue_server_request_packet_t>& request,
    base::auto_acquire_t<session_queue_server_reply_packet_t>& reply,
    const base::auto_blob_t& token) {
  reply.reset();
  if (quit_taken_) return sq_error;
  result_t outcome = result_t::from_result_code(result_invalid_state);
  if (server_) {
    reply = server_(*request);
    if (reply) outcome = reply->result;
  } else if (relay_connection_) {
    tqnet::packet_ref_t got;
    outcome = relay_connection_->send_request_and_wait(request, got, token, timeout_ms_);
    if (got) {
      reply = tqnet::packet_from_ref<session_queue_server_reply_packet_t>(got);
      if (!reply) outcome = result_t::from_result_code(result_protocol_error);
    }
  }
  if (result_is_success(outcome) && reply) return static_cast<std::uint8_t>(reply->status);
  if (outcome.code == result_quit) quit_taken_ = true;
  logger_.error("Support-queue request (kind %u) failed: %u %s", request->kind, outcome.code,
                result_to_string(outcome).c_str());
  reply.reset();
  return sq_error;
}

std::uint64_t session_queue_service_t::now_ms() const {
  if (now_ms_) return now_ms_();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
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

}  // namespace app
