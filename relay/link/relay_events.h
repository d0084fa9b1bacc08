#pragma once
// How the rest of the service attaches to the main relay connection: the
// event messages it posts, the subscribers of the connection status, the
// single targets of wake requests, messages of the day and client
// notifications, the server-notification subscriptions, and the packet
// handlers and filters that add packet types to every relay link. The
// lists outlive every link; handlers and filters are attached anew to each.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/net/mac_address.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"
#include "net/packet_channel.h"
#include "net/packet_msg.h"
#include "net/packet_registration.h"
#include "net/packets/connect_state.h"
#include "net/packets/relay_requests.h"
#include "net/packets/relay_session_packets.h"

namespace tqnet {

class packet_conn_t;

// Base of the relay connection's own events; member 0 is the connection.
class relay_event_msg_t : public fiber::message_t<relay_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "relay_event_msg_t";
  explicit relay_event_msg_t(packet_conn_t* from = nullptr) : source(from) {}
  FIBER_MSG_FIELDS(source)
  packet_conn_t* source;
};

class connect_state_changed_msg_t
    : public fiber::message_t<connect_state_changed_msg_t, relay_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "connect_state_changed_msg_t";
  connect_state_changed_msg_t(packet_conn_t* from, const connect_state_t& s)
      : message_t(from), state(s) {}
  FIBER_MSG_FIELDS(source, state)
  connect_state_t state;
};

class user_data_msg_t : public fiber::message_t<user_data_msg_t, relay_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "user_data_msg_t";
  user_data_msg_t(packet_conn_t* from, std::uint32_t id, const base::string_t& a)
      : message_t(from), client_id(id), alias(a) {}
  FIBER_MSG_FIELDS(source, client_id, alias)
  std::uint32_t client_id;
  base::string_t alias;
};

class relay_type_changed_msg_t
    : public fiber::message_t<relay_type_changed_msg_t, relay_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "relay_type_changed_msg_t";
  using fiber::message_t<relay_type_changed_msg_t, relay_event_msg_t>::message_t;
};

template <class self_t, class packet_t>
class packet_event_msg_t : public fiber::message_t<self_t> {
 public:
  explicit packet_event_msg_t(base::auto_acquire_t<packet_t> p) : packet(std::move(p)) {}
  FIBER_MSG_FIELDS(packet)
  base::auto_acquire_t<packet_t> packet;  // shared by every message of one packet
};

class motd_notify_msg_t : public packet_event_msg_t<motd_notify_msg_t, packet_39_t> {
 public:
  static constexpr const char msg_name[] = "motd_notify_msg_t";
  using packet_event_msg_t::packet_event_msg_t;
};

class client_notification_msg_t
    : public packet_event_msg_t<client_notification_msg_t, packet_3a_t> {
 public:
  static constexpr const char msg_name[] = "client_notification_msg_t";
  using packet_event_msg_t::packet_event_msg_t;
};

class server_notification_msg_t
    : public packet_event_msg_t<server_notification_msg_t, packet_2e_t> {
 public:
  static constexpr const char msg_name[] = "server_notification_msg_t";
  using packet_event_msg_t::packet_event_msg_t;
};

class wol_wake_msg_t : public fiber::message_t<wol_wake_msg_t> {
 public:
  static constexpr const char msg_name[] = "wol_wake_msg_t";
  explicit wol_wake_msg_t(std::vector<base::mac_address_t> a) : addresses(std::move(a)) {}
  FIBER_MSG_FIELDS(addresses)
  std::vector<base::mac_address_t> addresses;
};

class connectivity_changed_msg_t : public fiber::message_t<connectivity_changed_msg_t> {
 public:
  static constexpr const char msg_name[] = "connectivity_changed_msg_t";
  explicit connectivity_changed_msg_t(std::int32_t l) : level(l) {}
  FIBER_MSG_FIELDS(level)
  std::int32_t level;
};

class reconnect_msg_t : public fiber::message_t<reconnect_msg_t> {
 public:
  static constexpr const char msg_name[] = "reconnect_msg_t";
};

// Installs packet types of another component on each relay link and
// consumes their messages. Owned by that component, which removes it
// before destroying it.
class relay_packet_handler_t {
 public:
  virtual ~relay_packet_handler_t() = default;
  virtual void attach(packet_channel_t& channel) = 0;
  virtual void detach(packet_channel_t& channel) = 0;
  // True consumes the message.
  virtual bool handle(packet_channel_t& channel, const fiber::msg_ref_t& msg) = 0;
};

// Turns messages of another component's packet types into replies or
// notifications. Owned by the relay connection.
class relay_packet_filter_t {
 public:
  virtual ~relay_packet_filter_t() = default;
  virtual packet_ref_t convert(packet_channel_t& channel, const fiber::msg_ref_t& msg) = 0;
  virtual void attach(packet_channel_t& channel) = 0;
};

// The filter of one reply class: registers its type on each link and turns
// its messages into the reply, which the connection pairs with its request.
template <class reply_t>
class reply_filter_of_t : public relay_packet_filter_t {
 public:
  packet_ref_t convert(packet_channel_t& channel, const fiber::msg_ref_t& msg) override {
    if (auto reply = packet_from<reply_t>(msg, &channel)) return packet_ref_t(reply);
    return packet_ref_t();
  }
  void attach(packet_channel_t& channel) override {
    const network_packet_type_t type = network_packet_type<reply_t>();
    if (channel.factory(type.id) == type.factory) return;
    channel.register_packet_type(type.id, type.decoder(), type.factory);
  }
};

class packet_filter_registered_msg_t : public fiber::message_t<packet_filter_registered_msg_t> {
 public:
  static constexpr const char msg_name[] = "packet_filter_registered_msg_t";
  explicit packet_filter_registered_msg_t(relay_packet_filter_t* f) : filter(f) {}
  FIBER_MSG_FIELDS(filter)
  relay_packet_filter_t* filter;
};

struct notification_subscription_t {
  fiber::fiber_ref_t fiber;
  std::uint32_t kind = 0;
  std::uint8_t packet_type = 0;  // 0: any
};

// The subscriber side of the main relay connection. `connection` is the
// events' member 0; the channel of the link in use is asked of it.
class relay_events_t {
 public:
  explicit relay_events_t(packet_conn_t* connection);
  ~relay_events_t();
  relay_events_t(const relay_events_t&) = delete;
  relay_events_t& operator=(const relay_events_t&) = delete;

  // The calling fiber gets `current` first, then every change. Held by a
  // counted reference: a fiber that ends without unsubscribing is dropped
  // at the next change.
  void subscribe_connect_state(const connect_state_t& current);
  // The first entry of the calling fiber.
  void unsubscribe_connect_state();
  void publish_connect_state(const connect_state_t& state);
  std::uint32_t connect_state_subscribers() const {
    return static_cast<std::uint32_t>(state_subscribers_.size());
  }

  void set_wake_request_target(const fiber::fiber_ref_t& fiber) { wake_target_ = fiber; }
  void set_motd_target(const fiber::fiber_ref_t& fiber) { motd_target_ = fiber; }
  void set_client_notification_target(const fiber::fiber_ref_t& fiber) {
    client_notification_target_ = fiber;
  }
  // Dropped while the target is unset.
  void post_wake_request(std::vector<base::mac_address_t> addresses);
  void post_motd(const base::auto_acquire_t<packet_39_t>& packet);
  void post_client_notification(const base::auto_acquire_t<packet_3a_t>& packet);

  // Any thread.
  void subscribe_notifications(const fiber::fiber_ref_t& fiber, std::uint32_t kind);
  void subscribe_packet_notifications(const fiber::fiber_ref_t& fiber, std::uint8_t packet_type);
  void unsubscribe_notifications(const fiber::fiber_ref_t& fiber, std::uint32_t kind);
  void unsubscribe_packet_notifications(const fiber::fiber_ref_t& fiber, std::uint8_t packet_type);
  void dispatch_server_notification(const base::auto_acquire_t<packet_2e_t>& packet);

  // `channel`: the link in use, or null.
  void add_packet_handler(relay_packet_handler_t* handler, packet_channel_t* channel);
  void remove_packet_handler(relay_packet_handler_t* handler, packet_channel_t* channel);
  bool offer_to_handlers(packet_channel_t& channel, const fiber::msg_ref_t& msg);

  // `actor`: the connection's fiber once it runs (then the new filter is
  // announced to it), else null.
  template <class filter_class_t>
  relay_packet_filter_t* add_packet_filter(fiber::fiber_t* actor) {
    return add_filter(std::make_unique<filter_class_t>(), actor);
  }
  relay_packet_filter_t* add_filter(std::unique_ptr<relay_packet_filter_t> filter,
                                    fiber::fiber_t* actor);
  packet_ref_t offer_to_filters(packet_channel_t& channel, const fiber::msg_ref_t& msg);

  // A new link: every filter's attach, then every handler's.
  void attach_link(packet_channel_t& channel);

  // Any thread. Posts connectivity_changed_msg_t to `actor` when the
  // network came back (from at most 1 to at least 2).
  void on_connectivity_changed(std::int32_t level, fiber::fiber_t* actor);
  std::int32_t connectivity_level();

 private:
  base::logger_t logger_;
  packet_conn_t* connection_;
  std::vector<fiber::fiber_ref_t> state_subscribers_;
  fiber::fiber_ref_t wake_target_;
  fiber::fiber_ref_t motd_target_;
  fiber::fiber_ref_t client_notification_target_;
  base::mutex_t subscriptions_mutex_;
  std::vector<notification_subscription_t> subscriptions_;
  std::vector<relay_packet_handler_t*> handlers_;
  std::vector<std::unique_ptr<relay_packet_filter_t>> filters_;
  base::mutex_t level_mutex_;
  std::int32_t level_ = 0;
};

}  // namespace tqnet
