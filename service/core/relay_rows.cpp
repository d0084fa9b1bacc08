// The main loop's rows for the relay connection's events and the
// components built on it (updater, request router).

#include "app/forwarding/client_request_router.h"
#include "app/telemetry/updater.h"
#include "config/store/config_host.h"
#include "config/store/config_item.h"
#include "relay/link/relay_events.h"
#include "relay/vconn/packet_conn.h"
#include "service/core/network_config_component.h"
#include "service/core/service_core.h"
#include "supportqueue/queue_service.h"

namespace app {

void service_core_t::attach_relay_components(const tqnet::main_relay_conn_ref_t& relay) {
  relay_ = relay;
  if (!relay_) return;
  updater_ = std::make_unique<updater_t>(this, relay_.get(), provider());
  request_router_ = std::make_unique<client_request_router_t>(relay_);
  const fiber::fiber_ref_t self(fiber::current());
  relay_->add_listener(self);
  relay_->events().set_client_notification_target(self);
  for (const std::uint32_t kind : {1u, 2u}) relay_->events().subscribe_notifications(self, kind);
  tncl_ = std::make_unique<service_tncl_t>(config_->provider(), relay_);
  if (config::read_bool_setting(provider(), "tq.features.tqnet_config_layer", false)) {
    tncl_->start();
    tncl_->add_listener(self);
  }
}

i_network_config_t* service_core_t::network_config() const { return tncl_.get(); }

void service_core_t::detach_relay_components() {
  if (tncl_) tncl_->stop();
  tncl_.reset();
  if (relay_) {
    const fiber::fiber_ref_t self(fiber::current());
    for (const std::uint32_t kind : {1u, 2u})
      relay_->events().unsubscribe_notifications(self, kind);
    relay_->events().set_client_notification_target(fiber::fiber_ref_t());
    relay_->remove_listener(self, true);
  }
  request_router_.reset();
  if (updater_) updater_->stop();
  updater_.reset();
  relay_.reset();
}

bool service_core_t::handle_relay_message(const fiber::msg_ref_t& msg) {
  using conn_t = tqnet::packet_conn_t;
  if (auto* up = fiber::msg_cast<conn_t::connect_msg_t>(msg)) {
    if (up->connection != relay_.get()) return false;
    logger_.info("Relay connection up");
    if (tncl_) tncl_->request_update();
    if (support_queue_) support_queue_->set_active(true);
    fetch_discovery_key();
    if (wol_) wol_->relay_up();
    return true;
  }
  if (auto* down = fiber::msg_cast<conn_t::disconnect_msg_t>(msg)) {
    if (down->connection != relay_.get()) return false;
    logger_.info("Relay connection down: %s", result_to_string(down->result).c_str());
    if (support_queue_) support_queue_->set_active(false);
    return true;
  }
  if (auto* closed = fiber::msg_cast<conn_t::close_msg_t>(msg))
    return closed->connection == relay_.get();
  if (auto* notice = fiber::msg_cast<tqnet::client_notification_msg_t>(msg)) {
    if (request_router_ && notice->packet) request_router_->on_client_notification(*notice->packet);
    return true;
  }
  if (auto* notice = fiber::msg_cast<tqnet::server_notification_msg_t>(msg)) {
    if (notice->packet && notice->packet->kind == 2 && notice->packet->object) {
      const auto* inner = dynamic_cast<const tqnet::packet_t*>(notice->packet->object.get());
      // A running configuration component takes pushed configurations itself.
      if (inner && inner->id() == tqnet::config_packet_t::packet_type && tncl_ && tncl_->actor())
        return true;
      logger_.warning("Server notification with a payload (packet 0x%02x)",
                      inner ? unsigned{inner->id()} : 0u);
    }
    return true;
  }
  if (auto* available = fiber::msg_cast<config_available_msg_t>(msg)) {
    // Each link's fiber gets its own message: one sits in one mailbox.
    for (const ipc_connection_entry_t& entry : ipc_connections()) {
      fiber::post(entry.fiber.get(),
                  fiber::msg_ref_t(new config_available_msg_t(
                      available->config, available->applied_at_us, available->passed_sections)));
    }
    return true;
  }
  if (fiber::msg_cast<tqnet::relay_type_changed_msg_t>(msg)) {
    logger_.debug("Relay type changed");
    return true;
  }
  return false;
}

}  // namespace app
