#pragma once
// One session's VPN in the service: a point-to-point IP link between the
// two machines' tunnel devices. The controlled side takes the server end
// and, with automatic configuration, searches a free pair; the controlling
// side takes the client end and starts on its user's request once the peer
// granted the VPN. Peer packets 0x40 (control), 0x41 (data), 0x42
// (configuration); session-process packets 0x43 (requests) and 0x44
// (reports). Everything runs on the session's fiber.
//
// What the peer sends is checked before it reaches the device: tunnel ends
// must be private addresses of one network under the fixed /30 (/126)
// netmask, clear of every local network; data enters the device only while
// it runs and only from the peer's tunnel end to this side's; the device's write queue is
// bounded, so a peer ignoring the credits loses packets, never memory.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/containers/array.h"
#include "base/logging/logger.h"
#include "base/net/ip_address.h"
#include "base/net/net_interfaces.h"
#include "fiber/fiber.h"
#include "net/packet_msg.h"
#include "netservices/vpn/vpn_device.h"
#include "protocol/records/permission.h"

namespace app {

class vpn_packet_40_t;
class vpn_data_packet_t;
class vpn_address_config_packet_t;
class vpn_address_packet_t;

// The feature's two links as it uses them.
class i_vpn_links_t {
 public:
  virtual ~i_vpn_links_t() = default;
  // What decodes the peer's packets and the session process's.
  virtual const void* peer_source() const = 0;
  virtual const void* process_source() const = 0;
  // Into send queue 2 of the peer link.
  virtual void to_peer(const tqnet::packet_ref_t& packet) = 0;
  virtual void to_process(const tqnet::packet_t& packet) = 0;
};

struct vpn_feature_options_t {
  // The local interfaces with their addresses.
  std::function<bool(base::network_interface_list_t&)> interfaces = base::enum_network_interfaces;
  // Monotonic microseconds, for the traffic reports.
  std::function<std::int64_t()> now_us;
};

class vpn_feature_t final : public i_vpn_device_listener_t {
 public:
  enum state_t : std::uint32_t {
    state_idle = 0,
    state_negotiating = 1,
    state_agreed = 2,
    state_running = 4,
  };
  enum reason_t : std::uint8_t {
    reason_no_address = 1,
    reason_device = 2,
    reason_no_device = 3,
    reason_not_enabled = 4,
    reason_remote = 5,
    reason_rejected = 6,
    reason_declined = 7,
    reason_in_use = 8,
    reason_families = 9,
  };
  static constexpr std::int32_t initial_credit = 5;
  static constexpr std::int64_t report_interval_us = 1000000;
  // The device reads at most this much per packet; more from the peer is
  // no packet of its device.
  static constexpr std::uint32_t max_packet = 0x5000;

  vpn_feature_t(bool is_controlled, i_vpn_links_t& links, const vpn_device_factory_t& devices,
                vpn_feature_options_t options = {});
  ~vpn_feature_t() override;
  vpn_feature_t(const vpn_feature_t&) = delete;
  vpn_feature_t& operator=(const vpn_feature_t&) = delete;

  // True when `msg` was the feature's (its links' packets or its device's
  // events).
  bool handle_message(const fiber::msg_ref_t& msg);
  // The VPN permission: on the controlling side the peer's grant, on the
  // controlled side this machine's own.
  void on_permission(permission_state_t state);

  // i_vpn_device_listener_t
  void on_device_packet(const base::auto_blob_t& packet) override;
  void on_device_error(bool notify) override;
  void on_device_written() override;

  std::uint32_t state() const { return state_; }
  std::int32_t credit() const { return credit_; }
  const base::ip_address_t& client_end() const { return client_end_; }
  const base::ip_address_t& server_end() const { return server_end_; }
  std::uint32_t sequence() const { return sequence_; }
  // Peer data dropped: not running, too large, or not from the peer's end to
  // this side's.
  std::uint64_t dropped() const { return dropped_; }

  // The free-address search over `interfaces`: moves `candidate` past every
  // local network and onto a host under `netmask` whose next address, the
  // client end, is a host of the same network; false when none is left
  // below the /30 (/126) limit.
  static bool find_free_address(base::ip_address_t& candidate, const base::ip_address_t& netmask,
                                const base::network_interface_list_t& interfaces);
  // The fixed netmask of a tunnel pair for `family`.
  static base::ip_address_t pair_netmask(std::uint8_t family);
  // A pair a peer may name: private, distinct usable hosts of one network
  // under the fixed netmask, neither inside a local network.
  static bool pair_acceptable(const base::ip_address_t& client, const base::ip_address_t& server,
                              const base::ip_address_t& netmask,
                              const base::network_interface_list_t& interfaces);

 private:
  void on_peer_control(const vpn_packet_40_t& packet);
  void on_peer_data(const vpn_data_packet_t& packet);
  void on_peer_config(const vpn_address_config_packet_t& packet);
  void on_request(const vpn_address_packet_t& packet);

  void start();
  void begin_negotiation();
  void stop_with(std::uint8_t reason, bool notify, bool is_local);
  void reset();
  bool open_device();
  void read_interfaces();
  bool is_local_address(const base::ip_address_t& address) const;
  void restart_counters();
  void report_traffic_check();
  void report_state(std::uint8_t ui_state, std::uint8_t reason, bool is_local);
  void send_control(std::uint8_t kind);
  void send_control(std::uint8_t kind, const base::ip_address_t& first,
                    const base::ip_address_t& second);
  std::int64_t now() const;

  base::logger_t logger_;
  std::uint32_t state_ = state_idle;
  std::uint32_t sequence_ = 0;
  const bool is_controlled_;
  i_vpn_links_t& links_;
  vpn_feature_options_t options_;
  bool auto_config_ = true;
  base::ip_address_t start_address_;
  base::ip_address_t server_address_;
  base::ip_address_t client_address_;
  base::ip_address_t netmask_;
  std::unique_ptr<i_vpn_device_t> device_;
  base::ip_address_t candidate_;
  base::ip_address_t client_end_;
  base::ip_address_t server_end_;
  base::network_interface_list_t interfaces_;
  std::uint32_t was_running_ = 0;
  std::int32_t credit_ = initial_credit;
  std::int64_t report_start_ = 0;
  std::uint64_t bytes_sent_ = 0;
  std::uint64_t bytes_received_ = 0;
  bool permission_known_ = false;
  permission_state_t permission_;
  bool auto_start_pending_ = false;
  std::uint64_t dropped_ = 0;
};

}  // namespace app
