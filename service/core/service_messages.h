#pragma once
// Messages between the service core's main fiber and the fibers of its
// links.

#include <cstdint>

#include "base/process/process.h"
#include "base/wire/packet.h"
#include "fiber/msg.h"

namespace app {

using service_packet_ref_t = base::auto_acquire_t<tqnet::packet_t>;

// To a link's fiber: send this packet to the process.
class send_packet_msg_t : public fiber::message_t<send_packet_msg_t> {
 public:
  static constexpr const char msg_name[] = "send_packet_msg_t";
  explicit send_packet_msg_t(const service_packet_ref_t& what) : packet(what) {}
  FIBER_MSG_FIELDS(packet)
  service_packet_ref_t packet;
};

// To a link's fiber: a packet for the session process of one session.
class forward_packet_msg_t : public fiber::message_t<forward_packet_msg_t> {
 public:
  static constexpr const char msg_name[] = "forward_packet_msg_t";
  forward_packet_msg_t(std::uint32_t session, const service_packet_ref_t& what, std::int32_t to)
      : session_id(session), packet(what), role(to) {}
  FIBER_MSG_FIELDS(session_id, packet, role)
  std::uint32_t session_id;
  service_packet_ref_t packet;
  std::int32_t role;
};

// To the main fiber: a process's usage event with its link's verified user.
// The telemetry lives there, and so its relay requests are answered there.
class usage_event_msg_t : public fiber::message_t<usage_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "usage_event_msg_t";
  usage_event_msg_t(const service_packet_ref_t& what, std::uint32_t uid)
      : packet(what), user_id(uid) {}
  FIBER_MSG_FIELDS(packet, user_id)
  service_packet_ref_t packet;
  std::uint32_t user_id;
};

class flush_telemetry_msg_t : public fiber::message_t<flush_telemetry_msg_t> {
 public:
  static constexpr const char msg_name[] = "flush_telemetry_msg_t";
};

// Ends the main loop, so the service winds down while timers and sockets
// still work.
class stop_service_msg_t : public fiber::message_t<stop_service_msg_t> {
 public:
  static constexpr const char msg_name[] = "stop_service_msg_t";
};

class connectivity_changed_msg_t : public fiber::message_t<connectivity_changed_msg_t> {
 public:
  static constexpr const char msg_name[] = "connectivity_changed_msg_t";
  explicit connectivity_changed_msg_t(std::int32_t value) : state(value) {}
  FIBER_MSG_FIELDS(state)
  std::int32_t state;
};

class settings_update_msg_t : public fiber::message_t<settings_update_msg_t> {
 public:
  static constexpr const char msg_name[] = "settings_update_msg_t";
  explicit settings_update_msg_t(std::uint32_t where) : location(where) {}
  FIBER_MSG_FIELDS(location)
  std::uint32_t location;
};

// A frontend's answer to a 0x44 request, for the waiting fiber.
class mac_return_msg_t : public fiber::message_t<mac_return_msg_t> {
 public:
  static constexpr const char msg_name[] = "mac_return_msg_t";
  mac_return_msg_t(const base::upid_t& a, const base::upid_t& b, bool value)
      : first(a), second(b), flag(value) {}
  FIBER_MSG_FIELDS(first, second, flag)
  base::upid_t first;
  base::upid_t second;
  bool flag;
};

// To the main fiber: a client asked for the updater's forced update.
class force_update_msg_t : public fiber::message_t<force_update_msg_t> {
 public:
  static constexpr const char msg_name[] = "force_update_msg_t";
  force_update_msg_t(std::uint32_t a, std::uint32_t b) : flag(a), user(b) {}
  FIBER_MSG_FIELDS(flag, user)
  std::uint32_t flag;
  std::uint32_t user;
};

// To a session host's fiber: a client packet for its session (a channel
// envelope 0x03, the 16-byte value of 0x55, or 0x11/0x17 of a clipboard
// hand-over).
class client_forward_msg_t : public fiber::message_t<client_forward_msg_t> {
 public:
  static constexpr const char msg_name[] = "client_forward_msg_t";
  explicit client_forward_msg_t(const service_packet_ref_t& what) : packet(what) {}
  FIBER_MSG_FIELDS(packet)
  service_packet_ref_t packet;
};

// The session user's account token for a session host; empty when the
// service has none. Never logged.
class account_token_msg_t : public fiber::message_t<account_token_msg_t> {
 public:
  static constexpr const char msg_name[] = "account_token_msg_t";
  explicit account_token_msg_t(const base::string_t& value) : token(value) {}
  ~account_token_msg_t() override { token.wipe(); }
  FIBER_MSG_FIELDS(token)
  base::string_t token;
};

}  // namespace app
