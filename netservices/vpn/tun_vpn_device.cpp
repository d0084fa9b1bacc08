#include "netservices/vpn/tun_vpn_device.h"

#include "base/logging/logger.h"
#include "fiber/msg.h"

namespace app {

namespace {

enum event_kind_t : int { event_packet = 0, event_error = 1, event_written = 2 };

class vpn_device_event_msg_t : public fiber::message_t<vpn_device_event_msg_t> {
 public:
  static constexpr const char msg_name[] = "vpn_device_event_msg_t";
  vpn_device_event_msg_t(const void* device, std::uint32_t generation, int kind,
                         const base::auto_blob_t& packet)
      : device(device), generation(generation), kind(kind), packet(packet) {}
  const void* device;
  std::uint32_t generation;
  int kind;
  base::auto_blob_t packet;
};

}  // namespace

tun_vpn_device_t::tun_vpn_device_t(i_vpn_device_listener_t& listener)
    : listener_(listener), fiber_(fiber::current()), device_(this) {}

tun_vpn_device_t::~tun_vpn_device_t() { stop(); }

bool tun_vpn_device_t::privileged() const { return tqnet::tun_device_t::has_privileges(); }

bool tun_vpn_device_t::open(const base::ip_address_t& local, const base::ip_address_t& remote,
                            const base::ip_address_t& netmask) {
  stop();
  if (device_.open() && device_.configure(local, remote, netmask) && device_.set_up() &&
      device_.start()) {
    return true;
  }
  stop();
  return false;
}

bool tun_vpn_device_t::write(const base::auto_blob_t& packet) { return device_.send(packet); }

void tun_vpn_device_t::stop() {
  ++generation_;
  device_.clear_queue();
  device_.close();
}

void tun_vpn_device_t::post(int kind, const base::auto_blob_t& packet) {
  if (fiber_ == nullptr) return;
  fiber::post(fiber_,
              fiber::msg_ref_t(new vpn_device_event_msg_t(this, generation_, kind, packet)));
}

void tun_vpn_device_t::on_packet_received(const base::auto_blob_t& packet) {
  post(event_packet, packet);
}

void tun_vpn_device_t::on_device_error(std::int32_t) { post(event_error, base::auto_blob_t()); }

void tun_vpn_device_t::on_packet_sent() { post(event_written, base::auto_blob_t()); }

bool tun_vpn_device_t::take(const fiber::msg_ref_t& msg) {
  auto* event = fiber::msg_cast<vpn_device_event_msg_t>(msg);
  if (event == nullptr || event->device != this) return false;
  if (event->generation != generation_) return true;
  switch (event->kind) {
    case event_packet:
      listener_.on_device_packet(event->packet);
      break;
    case event_error:
      listener_.on_device_error(true);
      break;
    default:
      listener_.on_device_written();
      break;
  }
  return true;
}

std::unique_ptr<i_vpn_device_t> make_tun_vpn_device(i_vpn_device_listener_t& listener) {
  return std::make_unique<tun_vpn_device_t>(listener);
}

}  // namespace app
