#pragma once
// What the configuration code needs of the relay connection, as small
// interfaces. The service adapts its relay connection to them; tests drive
// these parts with fakes.

#include <cstdint>

#include "base/error/result.h"
#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "base/wire/config_packet.h"
#include "base/wire/packet.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"

namespace tqnet {

// Reply time of a configuration request.
constexpr uint32_t network_config_timeout_ms = 57500;

// Something the relay told its subscribers; kind 2 carries a packet.
struct server_notification_t {
  static constexpr int32_t kind_packet = 2;

  int32_t kind = 0;
  base::auto_acquire_t<packet_t> packet;
};

// From the main relay connection to a subscriber.
class config_notification_msg_t : public fiber::message_t<config_notification_msg_t> {
 public:
  static constexpr const char msg_name[] = "config_notification_msg_t";
  config_notification_msg_t() = default;
  explicit config_notification_msg_t(const server_notification_t& what) : notification(what) {}
  server_notification_t notification;
};

// From the main relay connection to the service once it has connected.
class connect_msg_t : public fiber::message_t<connect_msg_t> {
 public:
  static constexpr const char msg_name[] = "connect_msg_t";
};

// The main relay connection, as far as the configuration code uses it.
class i_main_relay_conn_t : public base::acquirable_t {
 public:
  // Packets of this type that the relay sends reach the actor as
  // config_notification_msg_t (kind 2).
  virtual void subscribe(const fiber::fiber_ref_t& actor, uint8_t packet_type) = 0;
  virtual void unsubscribe(const fiber::fiber_ref_t& actor, uint8_t packet_type) = 0;
  // Sends the request 0x3C01 naming the custom client id and every section
  // of `current` (id, state, substate; `current` may be empty) and waits on
  // the calling fiber up to network_config_timeout_ms. A configuration reply
  // becomes `out` and its result is returned; another reply type gives
  // result_protocol_error; quit, time-out and a closed connection give
  // their results.
  virtual result_t request_network_config(config_packet_ref_t& out,
                                          const const_config_packet_ref_t& current,
                                          const base::string_t& custom_client_id) = 0;
};
using config_relay_ref_t = base::auto_acquire_t<i_main_relay_conn_t>;

}  // namespace tqnet
