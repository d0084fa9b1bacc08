#pragma once
// Which local network the machine sits in, without revealing addresses:
// records identified by SHA-1 digests over the default gateway's IP and
// link-layer addresses (and, in a second record, the local subnet and the
// DNS server), and an identity text over the whole list that changes once a
// week. On Linux the gateways come from /proc/net/route and /proc/net/arp,
// the DNS server from /etc/resolv.conf; interfaces count when their names
// begin with "en", "eth" or "wl" (wired and wireless; not loopback, tunnels,
// bridges or containers).

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/containers/array.h"
#include "base/memory/blob.h"
#include "base/net/ip_address.h"
#include "base/net/mac_address.h"
#include "base/net/net_interfaces.h"
#include "base/strings/string.h"
#include "fiber/fiber.h"
#include "fiber/msg.h"

namespace tqnet {

struct network_location_t {
  base::auto_blob_t id;
  // Empty for a gateway record; the gateway record's id for a subnet record.
  base::auto_blob_t parent;
  base::string_t name;
  // The gateway's link-layer address: bytes 0 and 1 in memory order, byte 2.
  std::uint16_t vendor_prefix_word = 0;
  std::uint8_t vendor_prefix_byte = 0;
};

using network_locations_t = base::data::array_t<network_location_t>;

// A default route with its gateway's link-layer address.
struct gateway_route_t {
  base::ip_address_t gateway;
  base::mac_address_t mac;
  std::string interface;
};

// True for the interfaces whose gateways count.
bool is_counted_interface(const std::string& name);

// The default routes of "netstat -rn -f inet" text whose gateway has a
// link-layer host route on the same counted interface, in table order.
std::vector<gateway_route_t> parse_netstat_routes(const std::string& text);
// The same from /proc/net/route and /proc/net/arp (IPv4 gateways).
std::vector<gateway_route_t> parse_proc_routes(const std::string& route_text,
                                               const std::string& arp_text);
// The first non-zero IPv4 name server, else the first non-zero IPv6 one;
// false when there is none.
bool parse_resolv_conf(const std::string& text, base::ip_address_t& server);

// The gateway record.
network_location_t gateway_location(const gateway_route_t& route);
// Appends the subnet record when a DNS server is known and an interface's
// network contains the gateway.
void add_subnet_location(network_locations_t& list, const base::auto_blob_t& gateway_id,
                         const gateway_route_t& route, const base::ip_address_t* dns_server,
                         const base::network_interface_list_t& interfaces);

// SHA-1 over the ids (and, weekly, the week number at `now_us` microseconds
// since 1970), as 40 lower-case hex characters.
base::string_t network_identity_text(const network_locations_t& list, bool weekly,
                                     std::uint64_t now_us);
base::string_t network_identity_text(const network_locations_t& list, bool weekly);

// Reads the system's tables (through the platform path seam) and appends
// the records. Blocking file reads: run it off the scheduler thread.
void collect_network_locations(network_locations_t& list);

// The records, posted by a network_location_collector_t.
class network_locations_msg_t : public fiber::message_t<network_locations_msg_t> {
 public:
  static constexpr const char msg_name[] = "network_locations_msg_t";
  network_locations_t locations;
};
// Collects on a thread of its own and posts the result to the fiber that
// built it. Destroying the collector cancels the post and waits for the
// thread (a few small file reads): a thread left running could still be in
// OpenSSL or the file seam while the process tears them down.
class network_location_collector_t {
 public:
  network_location_collector_t();
  ~network_location_collector_t();
  network_location_collector_t(const network_location_collector_t&) = delete;
  network_location_collector_t& operator=(const network_location_collector_t&) = delete;

 private:
  struct slot_t;
  std::shared_ptr<slot_t> slot_;
  std::thread thread_;
};

}  // namespace tqnet
