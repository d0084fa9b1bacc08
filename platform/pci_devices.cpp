#include "platform/pci_devices.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/paths.h"
#include "platform/small_file.h"
#include "platform/trim.h"

namespace platform {

namespace {

// "0x030000\n" and the like.
std::optional<std::uint64_t> read_number(const std::string& path, int base) {
  const std::optional<std::string> text = read_small_file(path, 256);
  if (!text) return std::nullopt;
  std::string_view value = trim_blanks(*text);
  if (base == 16 && value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    value.remove_prefix(2);
  }
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number, base);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return number;
}

std::vector<std::string> directory_names(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Read once per call; the list is a few megabytes at most.
std::string pci_ids_text() {
  for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
    if (std::optional<std::string> text = read_small_file(system_path(path), 16 * 1024 * 1024)) {
      return std::move(*text);
    }
  }
  return {};
}

std::optional<std::uint32_t> leading_hex4(std::string_view line) {
  if (line.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + 4, value, 16);
  if (ec != std::errc() || end != line.data() + 4) return std::nullopt;
  return value;
}

}  // namespace

std::string pci_device_name(const std::string& ids_text, std::uint32_t vendor,
                            std::uint32_t device) {
  std::string_view text = ids_text;
  bool in_vendor = false;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(begin, end - begin);
    begin = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() != '\t') {
      // A vendor line; the class list at the end of the file starts with "C ".
      const std::optional<std::uint32_t> id = leading_hex4(line);
      if (in_vendor) return {};
      in_vendor = id && *id == vendor;
      continue;
    }
    if (!in_vendor || line.size() < 2 || line[1] == '\t') continue;
    const std::optional<std::uint32_t> id = leading_hex4(line.substr(1));
    if (id && *id == device) return std::string(trim_blanks(line.substr(5)));
  }
  return {};
}

std::vector<graphics_adapter_t> graphics_adapters() {
  std::vector<graphics_adapter_t> adapters;
  const std::string root = system_path("/sys/bus/pci/devices");
  std::string ids;
  bool ids_read = false;
  for (const std::string& name : directory_names(root)) {
    const std::string dir = root + "/" + name;
    const std::optional<std::uint64_t> device_class = read_number(dir + "/class", 16);
    if (!device_class || (*device_class >> 16) != 0x03) continue;
    const std::uint32_t vendor =
        static_cast<std::uint32_t>(read_number(dir + "/vendor", 16).value_or(0));
    const std::uint32_t device =
        static_cast<std::uint32_t>(read_number(dir + "/device", 16).value_or(0));
    if (!ids_read) {
      ids = pci_ids_text();
      ids_read = true;
    }
    graphics_adapter_t adapter;
    adapter.model = pci_device_name(ids, vendor, device);
    if (adapter.model.empty()) {
      char text[16];
      std::snprintf(text, sizeof text, "%04x:%04x", vendor & 0xFFFF, device & 0xFFFF);
      adapter.model = text;
    }
    adapter.video_memory = read_number(dir + "/mem_info_vram_total", 10).value_or(0);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace platform
