// LAN discovery in the frontend: the hosts and the state the service
// reports, kept and passed on on the control thread only.

#include "app/frontend/frontend.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"

namespace app {

bool frontend_t::on_control_thread_or_post(const base::ret_method_t<void>& call) {
  if (dispatcher_->is_control_thread()) return true;
  // Posts that have not run when the handle stops are dropped.
  control_.post(call, this);
  return false;
}

void frontend_t::set_discovery_listener(i_discovery_listener_t* listener) {
  if (!on_control_thread_or_post(
          base::ret_method_t<void>(this, &frontend_t::store_discovery_listener, listener))) {
    return;
  }
  store_discovery_listener(listener);
}

void frontend_t::store_discovery_listener(i_discovery_listener_t* const& listener) {
  discovery_listener_ = listener;
}

void frontend_t::on_discovery_host(const base::auto_acquire_t<discovery_host_packet_t>& packet) {
  if (!on_control_thread_or_post(
          base::ret_method_t<void>(this, &frontend_t::handle_discovery_host, packet))) {
    return;
  }
  handle_discovery_host(packet);
}

void frontend_t::on_discovery_hosts(const base::auto_acquire_t<discovery_hosts_packet_t>& packet) {
  if (!on_control_thread_or_post(
          base::ret_method_t<void>(this, &frontend_t::handle_discovery_hosts, packet))) {
    return;
  }
  handle_discovery_hosts(packet);
}

void frontend_t::on_discovery_state(const base::auto_acquire_t<discovery_state_packet_t>& packet) {
  if (!on_control_thread_or_post(
          base::ret_method_t<void>(this, &frontend_t::handle_discovery_state, packet))) {
    return;
  }
  handle_discovery_state(packet);
}

void frontend_t::handle_discovery_host(
    const base::auto_acquire_t<discovery_host_packet_t>& packet) {
  logger_.debug("Discovered host %u", packet->host.client_id());
  discovery_hosts_.add_host(packet->host);
  if (discovery_listener_ != nullptr) discovery_listener_->on_host_received(packet->host);
}

void frontend_t::handle_discovery_hosts(
    const base::auto_acquire_t<discovery_hosts_packet_t>& packet) {
  logger_.debug("Discovered hosts: %u", static_cast<unsigned>(packet->hosts.size()));
  discovery_hosts_.add_hosts(packet->hosts);
  if (discovery_listener_ != nullptr) discovery_listener_->on_hosts_received(packet->hosts);
}

bool frontend_t::discovery_feature_on() {
  // Read as the service reads it to build discovery: a service that runs it
  // must find its frontends asking for the hosts.
  return config::read_bool_setting(config_host_t::provider(), key_discovery_feature, true);
}

void frontend_t::handle_discovery_state(
    const base::auto_acquire_t<discovery_state_packet_t>& packet) {
  const std::uint32_t state = packet->state;
  discovery_state_.store(state);
  logger_.info("LAN discovery %s", discovery_state_packet_t::state_name(state));
  if (state == discovery_state_packet_t::stopped) discovery_hosts_.clear();
  if (state == discovery_state_packet_t::running) {
    discovery_hosts_.clear();
    if (discovery_feature_on()) send(discovery_subscribe_packet_t());
  }
  if (discovery_listener_ != nullptr) discovery_listener_->on_state_changed(state);
}

}  // namespace app
