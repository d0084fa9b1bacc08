#pragma once
// Graphics adapters on the PCI bus (/sys/bus/pci/devices, class 0x03),
// read through platform::system_path.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct graphics_adapter_t {
  // The device's name from the PCI id list when that is installed, else
  // "vendor:device" in hex, e.g. "1234:1111".
  std::string model;
  // Dedicated video memory in bytes when the driver reports it; 0 otherwise.
  std::uint64_t video_memory = 0;
};

// In the order of the device directory names (bus addresses).
std::vector<graphics_adapter_t> graphics_adapters();

// The device name of vendor:device in a pci.ids text; empty when absent.
std::string pci_device_name(const std::string& ids_text, std::uint32_t vendor,
                            std::uint32_t device);

}  // namespace platform
