#include "base/system/system_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <cstring>
#include <mutex>

#include "base/logging/logger.h"
#include "base/net/host_info.h"
#include "base/strings/version.h"
#include "base/system/cpu_count.h"
#include "base/system/displays.h"
#include "base/system/memory_size.h"
#include "platform/cpu_brand.h"
#include "platform/disks.h"
#include "platform/hardware_model.h"
#include "platform/host_name.h"
#include "platform/os_release.h"
#include "platform/pci_devices.h"

namespace base {

namespace {

const char* logger_name() { return "system_info"; }

// The distribution's name, read once per process.
const string_t& distribution_name() {
  static std::once_flag once;
  static string_t name;
  std::call_once(once, [] { name = platform::os_release().pretty_name.c_str(); });
  return name;
}

string_t text_of(const std::string& text) { return string_t(text.c_str()); }

}  // namespace

std::int32_t os_type() { return os_macos; }

string_t os_name() { return os_type_name(os_type()); }

string_t os_type_name(std::int32_t code) {
  switch (code) {
    case os_windows:
      return "Windows";
    case os_linux:
      return "Linux";
    case os_freebsd:
      return "FreeBSD";
    case os_macos:
      return "macOS";
    case os_ios:
      return "iOS";
    case os_android:
      return "Android";
    case os_tvos:
      return "tvOS";
    default:
      return "Unknown";
  }
}

string_t os_description_of(std::uint32_t flags, const char* release, const char* distribution,
                           const char* version, const char* machine, const char* system) {
  string_t result;
  const string_t separator("\n");
  bool first = true;
  const auto add = [&](const char* piece) {
    if (!first) result += separator;
    result += piece;
    first = false;
  };
  if (flags & os_release) add(release);
  if (flags & os_distribution)
    add(distribution != nullptr && *distribution ? distribution : system);
  if (flags & os_version) add(version);
  if (flags & os_machine) add(machine);
  if (flags & os_system) add(system);
  return result;
}

string_t os_description(std::uint32_t flags) {
  utsname names{};
  if (::uname(&names) != 0) {
    logger_t logger(logger_name);
    logger.error("uname failed: %s", std::strerror(errno));
    return os_name();
  }
  return os_description_of(flags, names.release, distribution_name().c_str(), names.version,
                           names.machine, names.sysname);
}

bool is_64bit_machine_name(const char* machine) {
  // "aarch64" is what Linux calls the machine macOS calls "arm64".
  for (const char* name : {"amd64", "x86_64", "arm64", "aarch64"}) {
    if (std::strcmp(machine, name) == 0) return true;
  }
  return false;
}

bool is_64bit_machine() {
  utsname names{};
  if (::uname(&names) != 0) return false;
  return is_64bit_machine_name(names.machine);
}

machine_facts_t collect_machine_facts() {
  machine_facts_t facts;
  facts.host_name = base::host_name();
  facts.console_user = base::console_user();
  facts.bitness = is_64bit_machine() ? 64 : 32;
  // Shown to peers as the description of this machine's system: tell the truth
  // here; only the numeric system code keeps the value peers expect.
  const platform::os_release_t release = platform::os_release();
  facts.os_text = !release.pretty_name.empty() ? text_of(release.pretty_name)
                  : release.version_id.empty()
                      ? string_t("Linux")
                      : string_t::format("Linux %s", release.version_id.c_str());
  facts.cpu_brand = text_of(platform::cpu_brand());
  const std::uint32_t cores = physical_cpu_count();
  facts.physical_cpus = cores > 255 ? 255 : cores;
  facts.memory_mb = static_cast<std::uint32_t>(physical_memory_bytes() >> 20);
  display_list_t screens;
  for (auto it = screens.begin(); it.is_valid() && facts.displays.count() < 8; it.next()) {
    machine_facts_t::display_t entry;
    entry.width = static_cast<std::uint16_t>(it->frame().width());
    entry.height = static_cast<std::uint16_t>(it->frame().height());
    facts.displays.append(entry);
  }
  return facts;
}

// --- system_info_t ---

system_info_t::system_info_t() {
  interfaces.set_capacity(5);
  processors.set_capacity(5);
  disks.set_capacity(5);
  memory.set_capacity(5);
  graphics_adapters.set_capacity(5);
  displays.set_capacity(5);
}

system_info_t::~system_info_t() = default;

bool system_info_t::collect() {
  const machine_facts_t facts = collect_machine_facts();
  user_name = facts.console_user;
  processors.append(processor_t{facts.cpu_brand, facts.physical_cpus, {}});
  os = facts.os_text;
  bitness = facts.bitness;
  physical_memory = std::uint64_t{facts.memory_mb} << 20;
  memory.append(memory_t{string_t(), physical_memory});
  for (const machine_facts_t::display_t& display : facts.displays) {
    displays.append(display_t{"Display", display.width, display.height});
  }
  program_version = base::program_version().to_string();
  hardware_model = text_of(platform::hardware_model().substr(0, 255));
  host_name = text_of(platform::host_name().substr(0, 255));
  collect_graphics_adapters();
  collect_disks();
  collect_interfaces();
  return true;
}

void system_info_t::collect_graphics_adapters() {
  graphics_adapters.clear();
  // Each adapter goes to the front: the list ends in reverse bus order.
  for (const platform::graphics_adapter_t& adapter : platform::graphics_adapters()) {
    graphics_adapters.insert(graphics_adapter_t{text_of(adapter.model), adapter.video_memory}, 0);
  }
}

void system_info_t::collect_disks() {
  disks.clear();
  for (const platform::disk_t& disk : platform::disks()) {
    if (disk.size != 0) disks.append(disk_t{text_of(disk.name), disk.size});
  }
}

void system_info_t::add_interface_address(const string_t& name, const string_t& address,
                                          const string_t& netmask) {
  for (interface_t& entry : interfaces) {
    if (entry.name == name) {
      entry.addresses += ", ";
      entry.addresses += address;
      entry.netmasks += ", ";
      entry.netmasks += netmask;
      return;
    }
  }
  interface_t entry;
  entry.name = name;
  entry.addresses = address;
  entry.netmasks = netmask;
  if (name == string_t("en0")) {
    interfaces.insert(std::move(entry), 0);
  } else {
    interfaces.append(std::move(entry));
  }
}

void system_info_t::collect_interfaces() {
  interfaces.clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    // Loopback is "lo" here and "lo0" elsewhere; the flag tells either.
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0 || std::strcmp(entry->ifa_name, "lo0") == 0) {
      continue;
    }
    const auto print = [family](const sockaddr* socket_address, char* out, socklen_t size) {
      const void* raw =
          family == AF_INET
              ? static_cast<const void*>(
                    &reinterpret_cast<const sockaddr_in*>(socket_address)->sin_addr)
              : static_cast<const void*>(
                    &reinterpret_cast<const sockaddr_in6*>(socket_address)->sin6_addr);
      return ::inet_ntop(family, raw, out, size) != nullptr;
    };
    char address[INET6_ADDRSTRLEN] = {};
    if (!print(entry->ifa_addr, address, sizeof address)) continue;
    char netmask[INET6_ADDRSTRLEN] = {};
    if (entry->ifa_netmask == nullptr || !print(entry->ifa_netmask, netmask, sizeof netmask)) {
      netmask[0] = '\0';
    }
    add_interface_address(entry->ifa_name, address, netmask);
  }
  ::freeifaddrs(list);
}

}  // namespace base
