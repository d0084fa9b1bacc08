#include "relay/link/udp_wake.h"

#include <cerrno>
#include <cstring>

#include "base/error/exception.h"
#include "base/strings/format_helpers.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "net/address/net_address.h"
#include "net/udp_socket.h"

namespace tqnet {

namespace {

bool in_subnet(const base::ip_address_t& address, const base::network_interface_t& interface) {
  const std::uint8_t* ip = address.v4();
  const std::uint8_t* own = interface.address.v4();
  const std::uint8_t* mask = interface.netmask.v4();
  if (!ip || !own || !mask) return false;
  bool any_mask = false;
  for (int i = 0; i < 4; ++i) {
    if ((ip[i] & mask[i]) != (own[i] & mask[i])) return false;
    any_mask = any_mask || mask[i] != 0;
  }
  return any_mask;  // a zero mask would admit every address
}

}  // namespace

wake_device_list_t wake_devices_of(const packet_17_t& packet) {
  wake_device_list_t out;
  if (packet.kind != 1 && packet.kind != 2) return out;
  for (const packet_17_t::entry_t& entry : packet.entries) {
    wake_device_t device;
    device.address = packet.kind == 1 ? entry.value : 0;
    std::memcpy(device.id, entry.id.bytes, sizeof device.id);
    out.push_back(device);
  }
  return out;
}

base::string_t wox_devices_text(const wake_device_list_t& devices) {
  base::string_t text;
  for (const wake_device_t& device : devices) {
    if (!text.empty()) text += ";";
    text += base::uuid_text(device.id);
  }
  return text;
}

void make_wake_request(const wake_device_t& device, std::uint8_t (&out)[wake_request_size]) {
  out[0] = wake_request_byte;
  std::memcpy(out + 1, device.id, sizeof device.id);
}

bool parse_wake_answer(const void* bytes, std::uint32_t length, base::mac_address_t& mac) {
  const std::uint8_t* data = static_cast<const std::uint8_t*>(bytes);
  if (length < wake_answer_min_size || data[0] != wake_answer_byte) return false;
  mac = base::mac_address_t(data + 1);
  return true;
}

// --- admission -----------------------------------------------------------

wake_admission_t::wake_admission_t() = default;

wake_admission_t::wake_admission_t(const base::network_interface_list_t& interfaces)
    : fixed_(true), interfaces_(interfaces) {}

bool wake_admission_t::allows(const base::ip_address_t& address) const {
  const std::uint8_t* ip = address.v4();
  if (!ip || address.is_unspecified()) return false;
  if (ip[0] >= 224) return false;  // multicast, reserved, broadcast
  if (address.is_private()) return true;
  base::network_interface_list_t found;
  const base::network_interface_list_t* interfaces = &interfaces_;
  if (!fixed_) {
    if (!base::enum_network_interfaces(found)) return false;
    interfaces = &found;
  }
  for (const base::network_interface_t& interface : *interfaces)
    if (in_subnet(address, interface)) return true;
  return false;
}

// --- tasks ---------------------------------------------------------------

wake_requester_t::wake_requester_t(const wake_reporter_ref_t& reporter,
                                   const wake_admission_t& admission, const wake_timing_t& timing)
    : logger_("udp_wake"), reporter_(reporter), admission_(admission), timing_(timing) {}

std::uint32_t wake_requester_t::start(const wake_device_list_t& devices) {
  std::uint32_t started = 0;
  std::uint32_t skipped = 0;
  fiber::scheduler_t* scheduler = fiber::current()->scheduler();
  for (const wake_device_t& device : devices) {
    const base::ip_address_t ip(base::ipv4_address_t::from_host_order(device.address));
    if (running_ >= max_running || !admission_.allows(ip)) {
      ++skipped;
      continue;
    }
    ++running_;
    ++started;
    base::auto_acquire_t<wake_requester_t> self(this);
    const wake_device_t copy = device;
    fiber::spawn_child(
        scheduler, [self, copy] { self->task(copy); }, base::string_t());
  }
  if (skipped)
    logger_.warning(
        "wake request: %u of %u devices skipped (outside the local networks or "
        "more than %u at once)",
        skipped, static_cast<std::uint32_t>(devices.size()), max_running);
  return started;
}

void wake_requester_t::task(const wake_device_t& device) {
  try {
    if (reporter_->wake_enabled()) send_udp_wake_request(device, *reporter_, timing_);
  } catch (const base::exception_t& e) {
    logger_.error("wake task for %s: %s", base::uuid_text(device.id).c_str(), e.what());
  }
  --running_;
}

void send_udp_wake_request(const wake_device_t& device, wake_reporter_t& reporter,
                           const wake_timing_t& timing) {
  base::logger_t logger("udp_wake");
  const base::ip_address_t ip(base::ipv4_address_t::from_host_order(device.address));
  const net_address_t destination(ip, timing.port);
  const base::string_t id_text = base::uuid_text(device.id);
  std::uint8_t request[wake_request_size];
  make_wake_request(device, request);

  logger.info("wake request for %s to %s", id_text.c_str(), destination.to_string().c_str());
  udp_socket_t socket;
  if (!socket.send_to(destination, request, sizeof request)) {
    const int error = errno;
    logger.error("wake request to %s not sent: errno %d (%s)", destination.to_string().c_str(),
                 error, std::strerror(error));
    return;
  }
  fiber::timer_t overall;
  fiber::timer_t resend;
  overall.start(timing.overall_ms);
  resend.start(timing.resend_ms);

  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg) break;
    if (auto* data = fiber::msg_cast<udp_socket_t::data_msg_t>(msg)) {
      if (data->socket != &socket || !(data->from.to_ip_address() == ip)) continue;
      const std::uint32_t size = data->data.size();
      if (size < wake_answer_min_size) {
        logger.info("wake answer of %u bytes from %s ignored", size, ip.to_string().c_str());
        continue;
      }
      base::mac_address_t mac;
      if (!parse_wake_answer(data->data.data(), size, mac)) {
        logger.info("wake answer starting with %u ignored", unsigned{data->data.data()[0]});
        continue;
      }
      logger.info("device %s answered with MAC %s", id_text.c_str(), mac.to_string().c_str());
      result_t result;
      if (!reporter.report(device.id, mac, result)) continue;  // no relay link: keep waiting
      if (result_is_success(result)) {
        logger.info("device %s reported", id_text.c_str());
      } else {
        logger.error("report of device %s failed: %s", id_text.c_str(),
                     result_to_string(result).c_str());
      }
      break;
    }
    if (auto* error = fiber::msg_cast<udp_socket_t::error_msg_t>(msg)) {
      if (error->socket != &socket) continue;
      logger.error("wake request for %s: socket error %s", id_text.c_str(),
                   result_to_string(error->result).c_str());
      break;
    }
    if (fiber::msg_match<fiber::timer_t::expired_t>(&resend, msg)) {
      logger.info("wake request for %s sent again", id_text.c_str());
      if (!socket.send_to(destination, request, sizeof request)) {
        const int error = errno;
        logger.error("wake request to %s not sent again: errno %d (%s)",
                     destination.to_string().c_str(), error, std::strerror(error));
      }
      resend.start(timing.resend_ms);
      continue;
    }
    if (fiber::msg_match<fiber::timer_t::expired_t>(&overall, msg)) {
      logger.error("device %s did not answer in %u ms", id_text.c_str(), timing.overall_ms);
      break;
    }
  }
  resend.stop();
  overall.stop();
}

}  // namespace tqnet
