#include "service/core/network_config_component.h"

#include "relay/link/relay_events.h"

namespace app {

namespace {

// What the component needs of the main relay connection.
class relay_config_link_t final : public tqnet::i_main_relay_conn_t {
 public:
  explicit relay_config_link_t(const tqnet::main_relay_conn_ref_t& relay) : relay_(relay) {}

  void subscribe(const fiber::fiber_ref_t& actor, uint8_t packet_type) override {
    relay_->events().subscribe_packet_notifications(actor, packet_type);
  }
  void unsubscribe(const fiber::fiber_ref_t& actor, uint8_t packet_type) override {
    relay_->events().unsubscribe_packet_notifications(actor, packet_type);
  }
  result_t request_network_config(tqnet::config_packet_ref_t& out,
                                  const tqnet::const_config_packet_ref_t& current,
                                  const base::string_t& custom_client_id) override {
    return relay_->request_network_config(out, current.get(), base::auto_blob_t(),
                                          custom_client_id);
  }

 private:
  tqnet::main_relay_conn_ref_t relay_;
};

}  // namespace

service_tncl_t::service_tncl_t(config::tncl_config_provider_t* provider,
                               const tqnet::main_relay_conn_ref_t& relay)
    : tncl_service_t(provider, relay ? tqnet::config_relay_ref_t(new relay_config_link_t(relay))
                                     : tqnet::config_relay_ref_t()) {}

tqnet::const_config_packet_ref_t service_tncl_t::configuration() {
  tqnet::const_config_packet_ref_t held = network_config();
  if (!held || held->sections.count() == 0) return tqnet::const_config_packet_ref_t();
  return held;
}

bool service_tncl_t::handle_message(const fiber::msg_ref_t& msg) {
  if (auto* notice = fiber::msg_cast<tqnet::server_notification_msg_t>(msg)) {
    if (!notice->packet) return true;
    tqnet::server_notification_t notification;
    notification.kind = static_cast<std::int32_t>(notice->packet->kind);
    notification.packet = base::auto_acquire_t<tqnet::packet_t>(
        dynamic_cast<tqnet::packet_t*>(notice->packet->object.get()));
    return tncl_service_t::handle_message(
        fiber::msg_ref_t(new tqnet::config_notification_msg_t(notification)));
  }
  return tncl_service_t::handle_message(msg);
}

}  // namespace app
