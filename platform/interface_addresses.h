#pragma once
// The system's list of interface addresses (getifaddrs) and interface
// indexes (if_nametoindex), with a seam that lets tests script both.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class if_family_t { ipv4, ipv6, link };

// One entry of the system's list: an address of an interface, or the
// interface's link-layer entry.
struct if_entry_t {
  std::string name;
  if_family_t family = if_family_t::ipv4;
  // ipv4: bytes 0..3, network order; ipv6: all 16.
  std::array<std::uint8_t, 16> address{};
  bool has_netmask = false;
  std::array<std::uint8_t, 16> netmask{};
  // link: the first six bytes of the hardware address (zero-filled when shorter)
  // and whether the hardware type is loopback.
  std::array<std::uint8_t, 6> mac{};
  bool loopback = false;
};

// Fills the list in the order the system reports it (entries without an
// address and of other families are left out). Gives 0 or an errno value.
int list_interface_entries(std::vector<if_entry_t>& entries);

// The interface's index; 0 with errno set when there is no such interface.
unsigned interface_index(const std::string& name);

// The device an address name belongs to: Linux names an IPv4 address that
// carries a label ("eth0:1") by that label, which is no interface of its own.
std::string device_of_address_name(const std::string& name);

struct i_interface_source_t {
  virtual ~i_interface_source_t() = default;
  virtual int list(std::vector<if_entry_t>& entries) = 0;
  virtual unsigned index(const std::string& name) = 0;
};

// Test seam: while set, both functions above ask the source (not owned).
void set_interface_source(i_interface_source_t* source);

}  // namespace platform
