/*
 * Joins a session host to the tunnel controller. Two small adapters carry the controller's packets
 * to the peer link and its scripts to the host, while incoming messages enter through take and go
 * straight to the controller. The link adapter asks the host for its peer link on each call, so a
 * host without one drops pushes quietly.
 */
#include "service/host/session_tunnels.h"

#include "config/store/config_item.h"
#include "protocol/peer/tunnel_packets.h"
#include "protocol/session/action_packets.h"
#include "service/host/host_services.h"
#include "service/host/session_host.h"

namespace app {

const void* session_tunnels_t::link_t::source() const {
  return host_.peer() != nullptr ? host_.peer()->source() : nullptr;
}

void session_tunnels_t::link_t::push(const tqnet::packet_ref_t& packet, std::uint32_t queue) {
  if (host_.peer() != nullptr) host_.peer()->push(packet, queue);
}

void session_tunnels_t::script_host_t::run_script(const base::string_t& script, bool run_in_service,
                                                  bool in_terminal) {
  // The caller gets no result, so a script that nobody took shows up only in this log line.
  if (!host_.run_script(script, run_in_service, in_terminal ? 1 : 0)) {
    host_.log().warning("No frontend of the session's user took the tunnel script");
  }
}

void session_tunnels_t::script_host_t::stop_script() { host_.stop_script(); }

// Members are built in the header's order, not this list's: shared_ and both adapters exist before
// fibers_ and tunnel_ receive references to them.
session_tunnels_t::session_tunnels_t(session_host_t& host, bool incoming,
                                     tunnel_pump_limits_t limits)
    : link_(host),
      script_(host),
      fibers_(link_, shared_, tunnel_policy_from_settings(host.services().provider()), limits,
              host.services().tunnel_budget()),
      tunnel_(config::read_bool_setting(host.services().provider(), "tq.features.tcp_tun", false),
              incoming, link_, script_, fibers_, shared_) {
  // Without a peer link the object still stands, with no packet types registered.
  if (host.peer() == nullptr) return;
  for (const service_packet_type_t& type :
       {service_packet_type<tunnel_open_packet_t>(), service_packet_type<tunnel_data_packet_t>(),
        service_packet_type<tunnel_close_packet_t>(),
        service_packet_type<tunnel_config_packet_t>()}) {
    host.peer()->add_packet_type(type, false);
  }
}

// The controller stops its fibers first; they use the link and shared state.
session_tunnels_t::~session_tunnels_t() = default;

void session_tunnels_t::permission(permission_state_t state) { tunnel_.on_permission(state); }

bool session_tunnels_t::take(const fiber::msg_ref_t& msg) { return tunnel_.handle(msg); }

void session_tunnels_t::rules(const tunnel_setup_packet_t& setup) {
  tunnel_.set_rules(setup.map, setup.script);
}

}  // namespace app
