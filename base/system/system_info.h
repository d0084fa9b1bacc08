#pragma once
// What the system tells peers and the relay network about the machine: the
// operating-system code and description, and the system-information record
// that the controlled side sends on request (hardware model, processors,
// memory, disks, graphics adapters, displays, network interfaces).

#include <cstdint>

#include "base/containers/array.h"
#include "base/strings/string.h"

namespace base {

// Operating-system codes shared with peers.
enum os_code_t : std::int32_t {
  os_windows = 1,
  os_linux = 2,
  os_freebsd = 3,
  os_macos = 4,
  os_ios = 5,
  os_android = 6,
  os_tvos = 7,
};

// The code and name this build announces to peers.
std::int32_t os_type();
string_t os_name();
// "Windows" ... "tvOS"; "Unknown" outside 1 to 7.
string_t os_type_name(std::int32_t code);

// Bits of os_description's flags.
enum os_description_flag_t : std::uint32_t {
  os_distribution = 1,  // the distribution's name, else the kernel's name
  os_release = 2,       // the kernel release
  os_version = 4,       // the kernel version text
  os_machine = 8,       // the machine, e.g. "x86_64"
  os_system = 16,       // the kernel's name
};
// The selected uname fields joined by "\n", in the order release,
// distribution, version, machine, system. The hello and client-information
// records pass 15.
string_t os_description(std::uint32_t flags);
// The description of one set of uname fields with a known distribution
// name (empty when there is none).
string_t os_description_of(std::uint32_t flags, const char* release, const char* distribution,
                           const char* version, const char* machine, const char* system);

// The machine field of uname names a 64-bit machine exactly.
bool is_64bit_machine();
bool is_64bit_machine_name(const char* machine);

// The system fields of the client-information record that the relay
// connection sends; the system-information record starts from them.
struct machine_facts_t {
  string_t host_name;
  string_t console_user;
  std::uint8_t bitness = 0;  // 64 or 32
  string_t os_text;          // the system's own name ("PRETTY_NAME" of os-release)
  string_t cpu_brand;
  std::uint32_t physical_cpus = 0;  // at most 255
  std::uint32_t memory_mb = 0;
  struct display_t {
    std::uint32_t flags = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
  };
  data::array_t<display_t> displays;  // at most 8
};
machine_facts_t collect_machine_facts();

class system_info_t {
 public:
  struct interface_t {
    string_t name;
    string_t mac;          // not filled on this platform
    string_t addresses;    // joined with ", "
    string_t netmasks;     // joined with ", "
    string_t gateways;     // not filled on this platform
    string_t dhcp;         // not filled on this platform
    string_t dns_servers;  // not filled on this platform
  };
  struct processor_t {
    string_t model;
    std::uint32_t cores = 0;
    data::array_t<string_t> features;  // left empty
  };
  struct disk_t {
    string_t identifier;
    std::uint64_t size = 0;
  };
  struct memory_t {
    string_t text;
    std::uint64_t bytes = 0;
  };
  struct graphics_adapter_t {
    string_t model;
    std::uint64_t video_memory = 0;
  };
  struct display_t {
    string_t name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };

  system_info_t();
  virtual ~system_info_t();
  // Platforms that add a part of their own to the record answer non-zero.
  virtual std::int32_t platform_part() const { return 0; }

  // Fills the record from the system; missing sources leave their fields
  // empty. Always true. Meant to run once per record.
  bool collect();

  // Adds one address of an interface: a known name gets ", " and the address
  // and netmask appended; a new one goes to the end (to the front when it is
  // "en0").
  void add_interface_address(const string_t& name, const string_t& address,
                             const string_t& netmask);

  data::array_t<interface_t> interfaces;
  data::array_t<processor_t> processors;
  data::array_t<disk_t> disks;
  data::array_t<memory_t> memory;
  data::array_t<graphics_adapter_t> graphics_adapters;
  data::array_t<display_t> displays;
  string_t hardware_model;
  string_t host_name;
  string_t user_name;
  string_t extra_text;  // not filled here
  string_t os;
  string_t program_version;
  std::uint8_t bitness = 0;
  std::uint64_t physical_memory = 0;

 private:
  void collect_graphics_adapters();
  void collect_disks();
  void collect_interfaces();
};

}  // namespace base
