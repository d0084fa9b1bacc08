#include "base/net/net_interfaces.h"

#include <cerrno>
#include <string>
#include <vector>

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "platform/interface_addresses.h"

namespace base {

namespace {

const platform::if_entry_t& link_entry_of(const std::vector<platform::if_entry_t>& entries,
                                          const std::string& name) {
  for (const auto& entry : entries)
    if (entry.family == platform::if_family_t::link && entry.name == name) return entry;
  throw exception_t(string_t::format("cannot find mac address for interface %s", name.c_str()));
}

ip_address_t address_of(const platform::if_entry_t& entry, const std::array<uint8_t, 16>& bytes) {
  if (entry.family == platform::if_family_t::ipv4)
    return ip_address_t(ipv4_address_t(bytes.data()));
  return ip_address_t(ipv6_address_t(bytes.data()));
}

void collect(network_interface_list_t& local) {
  std::vector<platform::if_entry_t> entries;
  if (const int error = platform::list_interface_entries(entries))
    throw unix_exception_t(error, "getifaddrs failed");
  for (const auto& entry : entries) {
    if (entry.family == platform::if_family_t::link) continue;
    const platform::if_entry_t& link = link_entry_of(entries, entry.name);
    if (link.loopback) continue;
    const string_t name(string_t::native, entry.name.data(),
                        static_cast<int64_t>(entry.name.size()));
    network_interface_t item;
    item.name = name;
    item.second_name = name;
    errno = 0;
    item.index = platform::interface_index(entry.name);
    if (item.index == 0) throw unix_exception_t(errno, "if_nametoindex failed");
    item.address = address_of(entry, entry.address);
    if (entry.has_netmask) item.netmask = address_of(entry, entry.netmask);
    item.mac = mac_address_t(link.mac.data());
    local.append(std::move(item));
  }
}

}  // namespace

network_interface_t::network_interface_t() : netmask(ipv4_address_t(255, 255, 255, 255)) {}

bool enum_network_interfaces(network_interface_list_t& list) {
  network_interface_list_t local;
  local.set_capacity(5);
  try {
    collect(local);
  } catch (const exception_t& e) {
    logger_t log("net_interfaces");
    log.error("cannot list the network interfaces: %s", e.what());
    return false;
  }
  list.swap(local);
  return true;
}

}  // namespace base
