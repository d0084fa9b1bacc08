#include "relay/link/relay_events.h"

#include <algorithm>
#include <mutex>

namespace tqnet {

relay_events_t::relay_events_t(packet_conn_t* connection)
    : logger_("relay_events"), connection_(connection) {}

// Filters go in list order; handlers belong to their components.
relay_events_t::~relay_events_t() {
  for (auto& filter : filters_) filter.reset();
}

void relay_events_t::subscribe_connect_state(const connect_state_t& current) {
  fiber::fiber_ref_t self(fiber::current());
  fiber::post(self.get(), fiber::msg_ref_t(new connect_state_changed_msg_t(connection_, current)));
  state_subscribers_.push_back(self);
}

void relay_events_t::unsubscribe_connect_state() {
  const auto found =
      std::find_if(state_subscribers_.begin(), state_subscribers_.end(),
                   [](const fiber::fiber_ref_t& fiber) { return fiber.get() == fiber::current(); });
  if (found != state_subscribers_.end()) state_subscribers_.erase(found);
}

void relay_events_t::publish_connect_state(const connect_state_t& state) {
  std::erase_if(state_subscribers_, [](const fiber::fiber_ref_t& fiber) {
    return fiber->state() == fiber::fiber_t::state_finished;
  });
  for (const fiber::fiber_ref_t& fiber : state_subscribers_)
    fiber::post(fiber.get(), fiber::msg_ref_t(new connect_state_changed_msg_t(connection_, state)));
}

void relay_events_t::post_wake_request(std::vector<base::mac_address_t> addresses) {
  const fiber::fiber_ref_t target = wake_target_;
  if (target) fiber::post(target.get(), fiber::msg_ref_t(new wol_wake_msg_t(std::move(addresses))));
}

void relay_events_t::post_motd(const base::auto_acquire_t<packet_39_t>& packet) {
  const fiber::fiber_ref_t target = motd_target_;
  if (target) fiber::post(target.get(), fiber::msg_ref_t(new motd_notify_msg_t(packet)));
}

void relay_events_t::post_client_notification(const base::auto_acquire_t<packet_3a_t>& packet) {
  const fiber::fiber_ref_t target = client_notification_target_;
  if (target) fiber::post(target.get(), fiber::msg_ref_t(new client_notification_msg_t(packet)));
}

void relay_events_t::subscribe_notifications(const fiber::fiber_ref_t& fiber, std::uint32_t kind) {
  std::lock_guard<base::mutex_t> lock(subscriptions_mutex_);
  logger_.debug("fiber %u subscribes to notifications of kind %u", fiber->id(), kind);
  subscriptions_.push_back({fiber, kind, 0});
}

void relay_events_t::subscribe_packet_notifications(const fiber::fiber_ref_t& fiber,
                                                    std::uint8_t packet_type) {
  std::lock_guard<base::mutex_t> lock(subscriptions_mutex_);
  logger_.debug("fiber %u subscribes to notifications of packet 0x%02x", fiber->id(),
                unsigned{packet_type});
  subscriptions_.push_back({fiber, 2, packet_type});
}

void relay_events_t::unsubscribe_notifications(const fiber::fiber_ref_t& fiber,
                                               std::uint32_t kind) {
  std::lock_guard<base::mutex_t> lock(subscriptions_mutex_);
  logger_.debug("fiber %u leaves notifications of kind %u", fiber->id(), kind);
  std::erase_if(subscriptions_, [&](const notification_subscription_t& entry) {
    return entry.fiber == fiber && entry.kind == kind && entry.packet_type == 0;
  });
}

void relay_events_t::unsubscribe_packet_notifications(const fiber::fiber_ref_t& fiber,
                                                      std::uint8_t packet_type) {
  std::lock_guard<base::mutex_t> lock(subscriptions_mutex_);
  logger_.debug("fiber %u leaves notifications of packet 0x%02x", fiber->id(),
                unsigned{packet_type});
  std::erase_if(subscriptions_, [&](const notification_subscription_t& entry) {
    return entry.fiber == fiber && entry.kind == 2 && entry.packet_type == packet_type;
  });
}

void relay_events_t::dispatch_server_notification(const base::auto_acquire_t<packet_2e_t>& packet) {
  const auto* inner = dynamic_cast<const packet_t*>(packet->object.get());
  std::lock_guard<base::mutex_t> lock(subscriptions_mutex_);
  for (const notification_subscription_t& entry : subscriptions_) {
    if (entry.kind != packet->kind) continue;
    if (entry.packet_type != 0 && !(inner && inner->id() == entry.packet_type)) continue;
    fiber::post(entry.fiber.get(), fiber::msg_ref_t(new server_notification_msg_t(packet)));
  }
}

void relay_events_t::add_packet_handler(relay_packet_handler_t* handler,
                                        packet_channel_t* channel) {
  if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end()) return;
  if (channel) handler->attach(*channel);
  handlers_.push_back(handler);
}

void relay_events_t::remove_packet_handler(relay_packet_handler_t* handler,
                                           packet_channel_t* channel) {
  if (channel) handler->detach(*channel);
  std::erase(handlers_, handler);
}

bool relay_events_t::offer_to_handlers(packet_channel_t& channel, const fiber::msg_ref_t& msg) {
  for (relay_packet_handler_t* handler : handlers_)
    if (handler->handle(channel, msg)) return true;
  return false;
}

relay_packet_filter_t* relay_events_t::add_filter(std::unique_ptr<relay_packet_filter_t> filter,
                                                  fiber::fiber_t* actor) {
  relay_packet_filter_t* added = filter.get();
  filters_.push_back(std::move(filter));
  if (actor) fiber::post(actor, fiber::msg_ref_t(new packet_filter_registered_msg_t(added)));
  return added;
}

packet_ref_t relay_events_t::offer_to_filters(packet_channel_t& channel,
                                              const fiber::msg_ref_t& msg) {
  for (const auto& filter : filters_) {
    packet_ref_t converted = filter->convert(channel, msg);
    if (converted) return converted;
  }
  return packet_ref_t();
}

void relay_events_t::attach_link(packet_channel_t& channel) {
  for (const auto& filter : filters_) filter->attach(channel);
  for (relay_packet_handler_t* handler : handlers_) handler->attach(channel);
}

void relay_events_t::on_connectivity_changed(std::int32_t level, fiber::fiber_t* actor) {
  std::int32_t old = 0;
  {
    std::lock_guard<base::mutex_t> lock(level_mutex_);
    old = level_;
    if (old == level) return;
    level_ = level;
  }
  logger_.info("connectivity %d -> %d", old, level);
  if (level >= 2 && old <= 1 && actor)
    fiber::post(actor, fiber::msg_ref_t(new connectivity_changed_msg_t(level)));
}

std::int32_t relay_events_t::connectivity_level() {
  std::lock_guard<base::mutex_t> lock(level_mutex_);
  return level_;
}

}  // namespace tqnet
