#pragma once
// The VPN feature's device on this machine: the TUN interface of
// net/tun_device.h. Its descriptor events run in the scheduler; what they
// bring is posted to the fiber that built the device, which passes it to
// the listener from the feature's message handling.

#include <memory>

#include "net/tun_device.h"
#include "netservices/vpn/vpn_device.h"

namespace app {

class tun_vpn_device_t final : public i_vpn_device_t, private tqnet::tun_listener_t {
 public:
  // On the fiber that handles the feature's messages.
  explicit tun_vpn_device_t(i_vpn_device_listener_t& listener);
  ~tun_vpn_device_t() override;
  tun_vpn_device_t(const tun_vpn_device_t&) = delete;
  tun_vpn_device_t& operator=(const tun_vpn_device_t&) = delete;

  bool supported() const override { return tqnet::tun_device_t::is_supported(); }
  bool privileged() const override;
  bool open(const base::ip_address_t& local, const base::ip_address_t& remote,
            const base::ip_address_t& netmask) override;
  bool is_open() const override { return device_.is_started(); }
  bool write(const base::auto_blob_t& packet) override;
  void pause_reading() override { device_.pause_reading(); }
  void resume_reading() override { device_.resume_reading(); }
  void stop() override;
  bool take(const fiber::msg_ref_t& msg) override;

  const base::string_t& name() const { return device_.name(); }

 private:
  void on_packet_received(const base::auto_blob_t& packet) override;
  void on_device_error(std::int32_t code) override;
  void on_packet_sent() override;
  void post(int kind, const base::auto_blob_t& packet);

  i_vpn_device_listener_t& listener_;
  fiber::fiber_t* fiber_;
  // Events posted before a stop are not the next device's.
  std::uint32_t generation_ = 0;
  tqnet::tun_device_t device_;
};

std::unique_ptr<i_vpn_device_t> make_tun_vpn_device(i_vpn_device_listener_t& listener);

}  // namespace app
