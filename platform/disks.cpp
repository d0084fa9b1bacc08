/*
 * Lists whole disks with their sizes in bytes from the entries of /sys/block. The names are sorted
 * first, so the result does not depend on the order in which the directory is read. Virtual
 * devices, partitions and entries without a usable size are left out, and a directory that cannot
 * be opened gives an empty list.
 */
#include "platform/disks.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/paths.h"
#include "platform/small_file.h"
#include "platform/trim.h"

namespace platform {

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// /sys/block/<name> is a link into /sys/devices; virtual devices live below
// /sys/devices/virtual.
bool is_virtual(const std::string& entry) {
  char target[4096];
  const ssize_t n = ::readlink(entry.c_str(), target, sizeof target - 1);
  // An entry that is not a link counts as not virtual.
  if (n <= 0) return false;
  return std::string_view(target, static_cast<std::size_t>(n)).find("/devices/virtual/") !=
         std::string_view::npos;
}

}  // namespace

std::vector<disk_t> disks() {
  std::vector<disk_t> result;
  const std::string root = system_path("/sys/block");
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(root.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string entry = root + "/" + name;
    if (is_virtual(entry) || exists(entry + "/partition")) continue;
    const std::optional<std::string> text = read_small_file(entry + "/size", 256);
    if (!text) continue;
    const std::string_view value = trim_blanks(*text);
    std::uint64_t sectors = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), sectors);
    // The whole text has to be a number: "12x" drops the disk instead of giving it a size of 12
    // sectors.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) continue;
    // The kernel counts in 512-byte sectors whatever the device's own size.
    if (sectors > UINT64_MAX / 512) continue;
    // The bound above keeps the product within 64 bits; 1,000,000 sectors give 512,000,000 bytes.
    // A disk of size 0 stays in the list.
    result.push_back(disk_t{name, sectors * 512});
  }
  return result;
}

}  // namespace platform
