#pragma once
// A session's VPN in the service: the VPN feature over the host's peer
// link and session-process link, on this machine's tunnel device. Made by
// a run on its session's fiber, for the side it plays; lives as long as the
// session loop.

#include <memory>

#include "netservices/vpn/vpn_feature.h"
#include "service/host/session_features.h"

namespace app {

class session_host_t;

class session_vpn_t final : public i_session_feature_t {
 public:
  // Registers the VPN's packets on the host's peer link and its requests
  // (0x43) on the session-process link.
  session_vpn_t(session_host_t& host, bool incoming, const vpn_device_factory_t& devices,
                vpn_feature_options_t options = {});
  ~session_vpn_t() override;
  session_vpn_t(const session_vpn_t&) = delete;
  session_vpn_t& operator=(const session_vpn_t&) = delete;

  // The controlling side: the peer's grant; the controlled side: this
  // machine's own. Only a change reaches the feature.
  void permission(permission_state_t state) override;
  bool take(const fiber::msg_ref_t& msg) override;

  const vpn_feature_t& feature() const { return feature_; }

 private:
  class links_t final : public i_vpn_links_t {
   public:
    explicit links_t(session_host_t& host) : host_(host) {}
    const void* peer_source() const override;
    const void* process_source() const override;
    void to_peer(const tqnet::packet_ref_t& packet) override;
    void to_process(const tqnet::packet_t& packet) override;

   private:
    session_host_t& host_;
  };

  links_t links_;
  vpn_feature_t feature_;
  bool permission_passed_ = false;
  permission_state_t last_permission_;
};

// The session's VPN on the TUN device when "tq.features.vpn" is on (its
// default); null otherwise.
std::unique_ptr<session_vpn_t> make_session_vpn(session_host_t& host, bool incoming);

}  // namespace app
