#pragma once
// The service's components that client packets are handed to: the online
// monitor (addressbook/online_monitor.h) and in-app message client
// (message_client.h) of each link, LAN discovery, the Wake-on-LAN service,
// invitations, the support queue, the users' account objects and screen
// recording. Each link has its online monitor and message client; a
// component this build lacks is null and its rows log.

#include <cstdint>
#include <memory>
#include <vector>

#include "addressbook/online_monitor.h"
#include "base/error/result.h"
#include "base/wire/packet.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "net/packet_msg.h"
#include "protocol/records/user_identity.h"
#include "protocol/service/discovery_packets.h"
#include "protocol/service/link_packets.h"
#include "service/handler/message_client.h"

namespace app {

class account_request_packet_t;
class framed_packet_writer_t;
class invitation_packet_t;
class service_core_t;
class session_queue_packet_t;
struct ipc_process_info_t;
struct session_entry_t;

// The Wake-on-LAN service's answer for the fiber that handed it a request.
class handle_packet_rsp_t : public fiber::message_t<handle_packet_rsp_t> {
 public:
  static constexpr const char msg_name[] = "handle_packet_rsp_t";
  explicit handle_packet_rsp_t(const tqnet::packet_ref_t& answer) : packet(answer) {}
  FIBER_MSG_FIELDS(packet)
  tqnet::packet_ref_t packet;
};

class i_discovery_t {
 public:
  virtual ~i_discovery_t() = default;
  // 0 running, 1 stopped, 2 starting.
  virtual std::uint32_t state() = 0;
  virtual std::vector<discovery_host_t> hosts() = 0;
  virtual void switch_on() = 0;
  virtual void switch_off() = 0;
  // The user's frontends get the hosts found from now on.
  virtual void subscribe(std::uint32_t user) = 0;
  // Taken as the machine's own identity when its text differs.
  virtual void take_identity(const user_identity_t& identity) = 0;
};

class i_wol_service_t {
 public:
  virtual ~i_wol_service_t() = default;
  // The answer, if any, comes to `reply` as handle_packet_rsp_t.
  virtual void post_request(const tqnet::packet_ref_t& request,
                            const fiber::fiber_ref_t& reply) = 0;
};

class i_invitation_service_t {
 public:
  virtual ~i_invitation_service_t() = default;
  // Answers meant for the asker alone go to `requester`, its link's fiber.
  virtual void handle(const base::auto_acquire_t<invitation_packet_t>& packet,
                      const fiber::fiber_ref_t& requester) = 0;
};

// The support queue, which answers through the core's links. Each
// `process` is a link's record with its verified uid and role.
class i_service_support_queue_t {
 public:
  virtual ~i_service_support_queue_t() = default;
  virtual void on_link_up(const ipc_process_info_t& process) = 0;
  virtual void on_link_down(const ipc_process_info_t& process) = 0;
  virtual void on_command(const base::auto_acquire_t<session_queue_packet_t>& packet,
                          const ipc_process_info_t& sender) = 0;
};

// A user's account object in the service: its requests (0x64), each with
// the fiber of the link it came on, which its answers go back to as
// account_answer_msg_t.
class i_user_account_t {
 public:
  virtual ~i_user_account_t() = default;
  virtual void on_request(const base::auto_acquire_t<account_request_packet_t>& request,
                          const fiber::fiber_ref_t& link) = 0;
};

// An answer (0x65) for the link's process.
class account_answer_msg_t : public fiber::message_t<account_answer_msg_t> {
 public:
  static constexpr const char msg_name[] = "account_answer_msg_t";
  explicit account_answer_msg_t(const tqnet::packet_ref_t& answer) : packet(answer) {}
  FIBER_MSG_FIELDS(packet)
  tqnet::packet_ref_t packet;
};

// The screen-recording service (the session features' part) and the run of
// a recording session through the session host.
class i_screen_recording_t {
 public:
  virtual ~i_screen_recording_t() = default;
  virtual void on_process_connected(std::uint32_t user) = 0;
  // True when a recording session is to start for the request; `link_uid`
  // is the sender's verified uid (a request for another user is refused).
  virtual bool accept(const tqnet::packet_t& request, std::uint32_t link_uid) = 0;
  virtual void on_session_ended(std::uint32_t user) = 0;
};
class i_recording_session_runner_t {
 public:
  virtual ~i_recording_session_runner_t() = default;
  // Runs the session host (kind 273, value 4) on the calling fiber until the
  // session ended.
  virtual void run_recording(service_core_t& core, session_entry_t& host, std::uint32_t mode,
                             std::uint32_t user) = 0;
};

// Each link's own components, made at its set-up.
struct link_components_t {
  std::unique_ptr<i_online_monitor_t> online_monitor;
  std::unique_ptr<message_client_t> message_client;
};

}  // namespace app
