#include "net/address/network_fingerprint.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/crypto/digest.h"
#include "base/logging/logger.h"
#include "base/time/time_values.h"
#include "platform/paths.h"
#include "platform/small_file.h"

namespace tqnet {

namespace {

constexpr std::uint32_t minutes_per_week = 10080;

base::logger_t& logger() {
  static base::logger_t instance("network_fingerprint");
  return instance;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// Six ":"-separated parts of one or two hex digits; false otherwise.
bool parse_mac(const std::string& text, base::mac_address_t& mac) {
  const std::vector<std::string> parts = split(text, ':');
  if (parts.size() != 6) return false;
  for (int i = 0; i < 6; ++i) {
    const std::string& part = parts[static_cast<std::size_t>(i)];
    if (part.empty() || part.size() > 2) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(part.c_str(), &end, 16);
    if (*end != '\0') return false;
    mac.bytes[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

std::string read_file(const char* absolute) {
  return platform::read_small_file(platform::system_path(absolute), 1 << 20).value_or("");
}

void append_address(base::digest_t& digest, const base::ip_address_t& ip) {
  digest.update(ip.data(), ip.byte_length());
}

}  // namespace

bool is_counted_interface(const std::string& name) {
  return name.rfind("en", 0) == 0 || name.rfind("eth", 0) == 0 || name.rfind("wl", 0) == 0;
}

std::vector<gateway_route_t> parse_netstat_routes(const std::string& text) {
  std::vector<gateway_route_t> routes;
  const std::vector<std::string> lines = split_lines(text);
  if (lines.size() <= 4) {
    logger().warning("route table too short (%u lines)", static_cast<unsigned>(lines.size()));
    return routes;
  }
  const std::vector<std::string> header = columns(lines[3]);
  std::size_t netif = header.size();
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == "Netif") netif = i;
  if (netif == header.size()) {
    logger().error("route table without an interface column");
    return routes;
  }
  struct entry_t {
    std::string destination, gateway, interface;
  };
  std::vector<entry_t> defaults, hosts;
  for (std::size_t i = 4; i < lines.size(); ++i) {
    const std::vector<std::string> c = columns(lines[i]);
    if (c.size() <= 3 || c.size() <= netif) continue;
    entry_t entry{c[0], c[1], c[netif]};
    if (!is_counted_interface(entry.interface)) continue;
    (entry.destination == "default" ? defaults : hosts).push_back(entry);
  }
  for (const entry_t& route : defaults) {
    // The first link-layer host route of the gateway, as the table lists them.
    const entry_t* link = nullptr;
    for (const entry_t& host : hosts) {
      if (host.destination == route.gateway && host.interface == route.interface &&
          split(host.gateway, ':').size() == 6) {
        link = &host;
        break;
      }
    }
    if (!link) continue;
    gateway_route_t found;
    found.interface = route.interface;
    if (!found.gateway.parse(route.gateway.c_str())) {
      logger().warning("gateway %s is no address", route.gateway.c_str());
      found.gateway = base::ip_address_t();
    }
    if (!parse_mac(link->gateway, found.mac)) continue;
    logger().debug("gateway %s at %s", found.mac.to_string().c_str(), route.gateway.c_str());
    routes.push_back(found);
  }
  return routes;
}

std::vector<gateway_route_t> parse_proc_routes(const std::string& route_text,
                                               const std::string& arp_text) {
  std::vector<gateway_route_t> routes;
  const std::vector<std::string> route_lines = split_lines(route_text);
  const std::vector<std::string> arp_lines = split_lines(arp_text);
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  for (std::size_t i = 1; i < route_lines.size(); ++i) {
    const std::vector<std::string> c = columns(route_lines[i]);
    if (c.size() < 8 || c[1] != "00000000" || c[7] != "00000000") continue;
    if (!is_counted_interface(c[0])) continue;
    char* end = nullptr;
    const unsigned long raw = std::strtoul(c[2].c_str(), &end, 16);
    if (*end != '\0' || c[2].size() != 8 || raw == 0) continue;
    // The kernel prints the address as a host-order (little-endian) word.
    const std::uint32_t value = static_cast<std::uint32_t>(raw);
    const base::ipv4_address_t v4(
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24));
    const std::string gateway_text = v4.to_string().c_str();
    // IP address  HW type  Flags  HW address  Mask  Device
    for (std::size_t j = 1; j < arp_lines.size(); ++j) {
      const std::vector<std::string> a = columns(arp_lines[j]);
      if (a.size() < 6 || a[0] != gateway_text || a[5] != c[0]) continue;
      gateway_route_t found;
      found.gateway = base::ip_address_t(v4);
      found.interface = c[0];
      if (!parse_mac(a[3], found.mac) || found.mac == base::mac_address_t()) break;
      logger().debug("gateway %s at %s", found.mac.to_string().c_str(), gateway_text.c_str());
      routes.push_back(found);
      break;
    }
  }
  return routes;
}

bool parse_resolv_conf(const std::string& text, base::ip_address_t& server) {
  base::ip_address_t first_v6;
  bool have_v6 = false;
  int servers = 0;
  for (const std::string& line : split_lines(text)) {
    const std::vector<std::string> c = columns(line);
    if (c.size() < 2 || c[0] != "nameserver" || servers >= 3) continue;
    ++servers;  // the resolver library reads at most three
    base::ip_address_t ip;
    // A scope suffix ("fe80::1%eth0") is not part of the address.
    if (!ip.parse(c[1].substr(0, c[1].find('%')).c_str()) || !ip.is_set()) continue;
    if (ip.is_v4()) {
      server = ip;
      return true;
    }
    if (!have_v6) {
      first_v6 = ip;
      have_v6 = true;
    }
  }
  if (have_v6) server = first_v6;
  return have_v6;
}

network_location_t gateway_location(const gateway_route_t& route) {
  base::digest_t digest(1);
  append_address(digest, route.gateway);
  digest.update(route.mac.bytes, 6);
  network_location_t record;
  record.id = digest.final();
  std::memcpy(&record.vendor_prefix_word, route.mac.bytes, 2);
  record.vendor_prefix_byte = route.mac.bytes[2];
  return record;
}

void add_subnet_location(network_locations_t& list, const base::auto_blob_t& gateway_id,
                         const gateway_route_t& route, const base::ip_address_t* dns_server,
                         const base::network_interface_list_t& interfaces) {
  if (!dns_server) return;
  for (const base::network_interface_t& item : interfaces) {
    const base::ip_network_t network(item.address, item.netmask);
    if (!network.contains(route.gateway)) continue;
    logger().debug("subnet %s", network.to_string().c_str());
    base::digest_t digest(1);
    append_address(digest, route.gateway);
    digest.update(route.mac.bytes, 6);
    append_address(digest, network.address());
    const std::uint8_t prefix = network.prefix_length();
    digest.update(&prefix, 1);
    append_address(digest, *dns_server);
    network_location_t record = gateway_location(route);
    record.id = digest.final();
    record.parent = gateway_id;
    list.append(record);
    return;
  }
}

base::string_t network_identity_text(const network_locations_t& list, bool weekly,
                                     std::uint64_t now_us) {
  base::digest_t digest(1);
  for (const network_location_t& record : list) digest.update(record.id.data(), record.id.size());
  std::uint32_t offset = 0;
  if (list.count() != 0) {
    const base::auto_blob_t& last = list[list.count() - 1].id;
    if (last.size() >= 4)
      offset = (static_cast<std::uint32_t>(last.data()[0]) | last.data()[1] << 8 |
                last.data()[2] << 16 | static_cast<std::uint32_t>(last.data()[3]) << 24) %
               minutes_per_week;
  }
  if (weekly) {
    const std::uint64_t week = (now_us / 60000000u + offset) / minutes_per_week;
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(week >> (8 * i));
    digest.update(bytes, 8);
  }
  return digest.final().to_hex();
}

base::string_t network_identity_text(const network_locations_t& list, bool weekly) {
  return network_identity_text(list, weekly, base::wall_clock_us());
}

void collect_network_locations(network_locations_t& list) {
  const std::vector<gateway_route_t> routes =
      parse_proc_routes(read_file("/proc/net/route"), read_file("/proc/net/arp"));
  if (routes.empty()) return;
  base::ip_address_t dns;
  const bool have_dns = parse_resolv_conf(read_file("/etc/resolv.conf"), dns);
  base::network_interface_list_t interfaces;
  if (have_dns && !base::enum_network_interfaces(interfaces))
    logger().warning("network interfaces not listed");
  for (const gateway_route_t& route : routes) {
    network_location_t record = gateway_location(route);
    list.append(record);
    add_subnet_location(list, record.id, route, have_dns ? &dns : nullptr, interfaces);
  }
}

struct network_location_collector_t::slot_t {
  std::mutex mutex;
  fiber::fiber_ref_t target;
};

network_location_collector_t::network_location_collector_t() : slot_(std::make_shared<slot_t>()) {
  slot_->target = fiber::fiber_ref_t(fiber::current());
  try {
    thread_ = std::thread([slot = slot_] {
      auto* result = new network_locations_msg_t;
      fiber::msg_ref_t message(result);
      collect_network_locations(result->locations);
      std::lock_guard<std::mutex> lock(slot->mutex);
      // The fiber reference is let go on the owner's side, in the destructor.
      if (slot->target) fiber::post(slot->target.get(), message);
    });
  } catch (const std::system_error& error) {
    logger().error("no thread for the network tables: %s", error.what());
  }
}

network_location_collector_t::~network_location_collector_t() {
  {
    std::lock_guard<std::mutex> lock(slot_->mutex);
    slot_->target.reset();
  }
  if (thread_.joinable()) thread_.join();
}

}  // namespace tqnet
