/*
 * Connects one VPN feature to a session's two links. Messages from either link come in through
 * take, and the feature answers through the adapter, which sends to the peer in a fixed queue or
 * to the session process. The adapter looks both links up at each call, so a missing one gives a
 * null source and drops what is sent to it.
 */
#include "service/host/session_vpn.h"

#include "config/store/config_item.h"
#include "netservices/vpn/tun_vpn_device.h"
#include "protocol/peer/tunnel_packets.h"
#include "protocol/session/vpn_control_packets.h"
#include "service/host/host_services.h"
#include "service/host/session_host.h"

namespace app {

namespace {
// The peer link's send queue of VPN packets.
constexpr std::uint32_t vpn_queue = 2;
}  // namespace

const void* session_vpn_t::links_t::peer_source() const {
  return host_.peer() != nullptr ? host_.peer()->source() : nullptr;
}

const void* session_vpn_t::links_t::process_source() const {
  return host_.process() != nullptr ? host_.process()->source() : nullptr;
}

void session_vpn_t::links_t::to_peer(const tqnet::packet_ref_t& packet) {
  if (host_.peer() != nullptr) host_.peer()->push(packet, vpn_queue);
}

void session_vpn_t::links_t::to_process(const tqnet::packet_t& packet) {
  if (host_.process() != nullptr) host_.process()->send(packet);
}

session_vpn_t::session_vpn_t(session_host_t& host, bool incoming,
                             const vpn_device_factory_t& devices, vpn_feature_options_t options)
    : links_(host), feature_(incoming, links_, devices, std::move(options)) {
  // The session process's requests are the VPN's own on its link too.
  if (host.process() != nullptr) {
    host.process()->add_packet_type(service_packet_type<vpn_address_packet_t>());
  }
  // The process link is served first, so its request type is registered even when there is no peer
  // link.
  if (host.peer() == nullptr) return;
  for (const service_packet_type_t& type :
       {service_packet_type<vpn_packet_40_t>(), service_packet_type<vpn_data_packet_t>(),
        service_packet_type<vpn_address_config_packet_t>()}) {
    host.peer()->add_packet_type(type, false);
  }
}

session_vpn_t::~session_vpn_t() = default;

void session_vpn_t::permission(permission_state_t state) {
  // The flag lets the first state through even if it equals the default-built last_permission_.
  // After that, 11 followed by 11 reaches the feature once.
  if (permission_passed_ && state == last_permission_) return;
  permission_passed_ = true;
  last_permission_ = state;
  feature_.on_permission(state);
}

bool session_vpn_t::take(const fiber::msg_ref_t& msg) { return feature_.handle_message(msg); }

std::unique_ptr<session_vpn_t> make_session_vpn(session_host_t& host, bool incoming) {
  // An unset switch counts as on, so callers must expect null only when it is turned off.
  if (!config::read_bool_setting(host.services().provider(), "tq.features.vpn", true)) {
    return nullptr;
  }
  return std::make_unique<session_vpn_t>(host, incoming, make_tun_vpn_device);
}

}  // namespace app
