#include "platform/interface_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

std::atomic<i_interface_source_t*> installed_source{nullptr};

void copy_ip(const sockaddr* sa, std::array<std::uint8_t, 16>& out) {
  out.fill(0);
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    std::memcpy(out.data(), &in->sin_addr, 4);
  } else if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    std::memcpy(out.data(), &in6->sin6_addr, 16);
  }
}

}  // namespace

int list_interface_entries(std::vector<if_entry_t>& entries) {
  if (i_interface_source_t* source = installed_source.load()) return source->list(entries);
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return errno;
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
  entries.clear();
  for (const ifaddrs* it = list.get(); it != nullptr; it = it->ifa_next) {
    if (it->ifa_name == nullptr) continue;
    if_entry_t entry;
    entry.name = it->ifa_name;
    if (it->ifa_addr == nullptr) {
      // A device without a hardware address (a tunnel device) is listed so,
      // not left out: its addresses would find no link entry.
      entry.family = if_family_t::link;
      entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
      entries.push_back(std::move(entry));
      continue;
    }
    const int family = it->ifa_addr->sa_family;
    if (family == AF_INET || family == AF_INET6) {
      // Its link entry and its index are the device's.
      entry.name = device_of_address_name(entry.name);
      entry.family = family == AF_INET ? if_family_t::ipv4 : if_family_t::ipv6;
      copy_ip(it->ifa_addr, entry.address);
      if (it->ifa_netmask != nullptr && it->ifa_netmask->sa_family == family) {
        entry.has_netmask = true;
        copy_ip(it->ifa_netmask, entry.netmask);
      }
    } else if (family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
      entry.family = if_family_t::link;
      const std::size_t n = ll->sll_halen < 6 ? ll->sll_halen : 6;
      std::memcpy(entry.mac.data(), ll->sll_addr, n);
      entry.loopback = ll->sll_hatype == ARPHRD_LOOPBACK;
    } else {
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return 0;
}

unsigned interface_index(const std::string& name) {
  if (i_interface_source_t* source = installed_source.load()) return source->index(name);
  return ::if_nametoindex(name.c_str());
}

std::string device_of_address_name(const std::string& name) {
  const std::size_t colon = name.find(':');
  return colon == std::string::npos || colon == 0 ? name : name.substr(0, colon);
}

void set_interface_source(i_interface_source_t* source) { installed_source.store(source); }

}  // namespace platform
