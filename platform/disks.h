#pragma once
// The machine's whole disks (/sys/block, read through platform::system_path).
// Partitions and the kernel's virtual block devices (loop, RAM, zram,
// device-mapper: entries that resolve below /devices/virtual/) are left out.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct disk_t {
  std::string name;        // e.g. "sda", "nvme0n1"
  std::uint64_t size = 0;  // bytes
};

// In the order of the names; disks of size 0 (empty drives) included.
std::vector<disk_t> disks();

}  // namespace platform
