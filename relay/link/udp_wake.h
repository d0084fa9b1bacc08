#pragma once
// Wake requests on the relay's behalf: the relay names devices on this
// client's network (a 16-byte id and an IPv4 address each); every device
// gets a child fiber that sends it the 17-byte request {6, id} on UDP port
// 667, resends it every 2250 ms, and reports the MAC address of its answer
// {7, 6 MAC bytes, ...} back to the relay. After 10000 ms without an answer
// the task gives up.
//
// A relay's packet may name up to 65535 devices at arbitrary addresses, so
// the requester runs at most 32 tasks at once and sends only to addresses
// inside the subnet of a local interface or in a private range.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/net/ip_address.h"
#include "base/net/mac_address.h"
#include "base/net/net_interfaces.h"
#include "base/strings/string.h"
#include "net/packets/relay_session_packets.h"

namespace tqnet {

struct wake_device_t {
  std::uint32_t address = 0;  // host order; 0 in a stored list
  std::uint8_t id[16] = {};
};
using wake_device_list_t = std::vector<wake_device_t>;

constexpr std::uint8_t wake_request_byte = 6;
constexpr std::uint8_t wake_answer_byte = 7;
constexpr std::uint32_t wake_request_size = 17;
constexpr std::uint32_t wake_answer_min_size = 7;

struct wake_timing_t {
  std::uint32_t overall_ms = 10000;
  std::uint32_t resend_ms = 2250;
  std::uint16_t port = 667;
};

// The devices of a packet 0x17 (kind 2 entries carry address 0).
wake_device_list_t wake_devices_of(const packet_17_t& packet);
// The ids as UUID texts joined by ";", for "tq.wox.devices".
base::string_t wox_devices_text(const wake_device_list_t& devices);
// The 17 request bytes.
void make_wake_request(const wake_device_t& device, std::uint8_t (&out)[wake_request_size]);
// True with the MAC address for a datagram that is a valid answer.
bool parse_wake_answer(const void* bytes, std::uint32_t length, base::mac_address_t& mac);

// Where a task reports to; the connection manager's side implements it over
// the main relay connection.
class wake_reporter_t : public base::acquirable_t {
 public:
  // "tq.features.wox" as it is now.
  virtual bool wake_enabled() = 0;
  // False when there is no main relay connection to report on; otherwise
  // sends the report, waits for its answer and stores its result.
  virtual bool report(const std::uint8_t (&id)[16], const base::mac_address_t& mac,
                      result_t& result) = 0;
};
using wake_reporter_ref_t = base::auto_acquire_t<wake_reporter_t>;

// Which destinations a relay may have us send to.
class wake_admission_t {
 public:
  // The machine's interfaces, read at each check.
  wake_admission_t();
  // A fixed list (tests).
  explicit wake_admission_t(const base::network_interface_list_t& interfaces);

  bool allows(const base::ip_address_t& address) const;

 private:
  bool fixed_ = false;
  base::network_interface_list_t interfaces_;
};

// Runs one task per device on child fibers of the calling fiber. Counted:
// each running task holds a reference.
class wake_requester_t : public base::acquirable_t {
 public:
  static constexpr std::uint32_t max_running = 32;

  wake_requester_t(const wake_reporter_ref_t& reporter, const wake_admission_t& admission,
                   const wake_timing_t& timing = wake_timing_t());

  // On a fiber; gives the number of tasks started. Devices beyond the cap
  // or outside the admitted addresses are skipped with a log line.
  std::uint32_t start(const wake_device_list_t& devices);
  std::uint32_t running() const { return running_; }

 private:
  void task(const wake_device_t& device);

  base::logger_t logger_;
  wake_reporter_ref_t reporter_;
  wake_admission_t admission_;
  wake_timing_t timing_;
  std::uint32_t running_ = 0;
};
using wake_requester_ref_t = base::auto_acquire_t<wake_requester_t>;

// The exchange with one device on the calling fiber, until answered and
// reported, timed out, failed or asked to quit. Failures are logged.
void send_udp_wake_request(const wake_device_t& device, wake_reporter_t& reporter,
                           const wake_timing_t& timing = wake_timing_t());

}  // namespace tqnet
