/*
 * Carries events from outside into the support-queue actor: its start, server updates, actions of
 * linked processes, and the end of a process or session. Packets are moved into their message,
 * which then holds them until the actor has handled it. A message with data lists its members
 * through FIBER_MSG_FIELDS.
 */
#pragma once
// The messages of the support-queue actor.

#include <cstdint>

#include "app/ipc/ipc_process_table.h"
#include "fiber/msg.h"
#include "protocol/service/session_queue_packet.h"
#include "supportqueue/server_packets.h"

namespace app {

class session_queue_init_msg_t : public fiber::message_t<session_queue_init_msg_t> {
 public:
  static constexpr const char msg_name[] = "session_queue_init_msg_t";
};

class session_queue_upd_msg_t : public fiber::message_t<session_queue_upd_msg_t> {
 public:
  static constexpr const char msg_name[] = "session_queue_upd_msg_t";
  explicit session_queue_upd_msg_t(base::auto_acquire_t<session_queue_server_update_packet_t> p)
      : packet(std::move(p)) {}
  FIBER_MSG_FIELDS(packet)
  base::auto_acquire_t<session_queue_server_update_packet_t> packet;
};

// `sender` is a copy, so it does not depend on the caller's record. It has the type by which
// i_support_queue_host_t::send_to_process() matches a live link, so an answer can go back to the
// process that asked.
class session_queue_action_req_msg_t : public fiber::message_t<session_queue_action_req_msg_t> {
 public:
  static constexpr const char msg_name[] = "session_queue_action_req_msg_t";
  session_queue_action_req_msg_t(base::auto_acquire_t<session_queue_packet_t> p,
                                 const ipc_process_info_t& from)
      : packet(std::move(p)), sender(from) {}
  FIBER_MSG_FIELDS(packet, sender)
  base::auto_acquire_t<session_queue_packet_t> packet;
  ipc_process_info_t sender;
};

// Holds the process id alone, so state kept for that process has to be found by pid, without its
// name, role or user.
class session_queue_ipc_stopped_msg_t : public fiber::message_t<session_queue_ipc_stopped_msg_t> {
 public:
  static constexpr const char msg_name[] = "session_queue_ipc_stopped_msg_t";
  explicit session_queue_ipc_stopped_msg_t(std::uint32_t id) : pid(id) {}
  FIBER_MSG_FIELDS(pid)
  std::uint32_t pid;
};

class session_queue_session_closed_msg_t
    : public fiber::message_t<session_queue_session_closed_msg_t> {
 public:
  static constexpr const char msg_name[] = "session_queue_session_closed_msg_t";
  explicit session_queue_session_closed_msg_t(std::uint64_t id) : session_id(id) {}
  FIBER_MSG_FIELDS(session_id)
  std::uint64_t session_id;
};

}  // namespace app
