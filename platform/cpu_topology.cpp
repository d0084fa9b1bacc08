/*
 * Counts cores and logical processors from two kinds of source: files below /sys, which go through
 * the path seam, and direct system calls, which do not. count_cpu_list turns the kernel's list
 * format into a number for both the online and the performance count. A source that cannot be read
 * gives no value.
 */
#include "platform/cpu_topology.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "platform/paths.h"
#include "platform/small_file.h"

namespace platform {

namespace {

// The first line of a file below /sys, through the path seam.
std::optional<std::string> read_line(const std::string& absolute) {
  std::optional<std::string> text = read_small_file(system_path(absolute), 4096);
  if (!text || text->empty()) return std::nullopt;
  // Without a newline find gives npos, the largest size, so min keeps the whole text.
  text->resize(std::min(text->size(), text->find('\n')));
  return text;
}

std::optional<long> read_number(const std::string& path) {
  auto line = read_line(path);
  if (!line || line->empty()) return std::nullopt;
  try {
    // stol throws on text that does not begin with a number and on overflow; both end as no value.
    return std::stol(*line);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint32_t> count_cpu_list(const std::string& list) {
  std::uint32_t total = 0;
  std::size_t i = 0;
  std::string text = list;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return std::nullopt;
  // Reads the digits at i and leaves i on the character after them. The bound is checked after
  // each digit, so out cannot overflow however long the run is.
  auto number = [&](unsigned long& out) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    out = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      out = out * 10 + static_cast<unsigned long>(text[i++] - '0');
      if (out > 1u << 20) return false;
    }
    return true;
  };
  while (i < text.size()) {
    unsigned long first = 0, last = 0;
    if (!number(first)) return std::nullopt;
    last = first;
    if (i < text.size() && text[i] == '-') {
      ++i;
      if (!number(last) || last < first) return std::nullopt;
    }
    // Both ends of a range count: "0-3,8,10-11" adds 4, 1 and 2 for 7. Overlapping entries are
    // counted twice.
    total += static_cast<std::uint32_t>(last - first + 1);
    if (i < text.size()) {
      if (text[i] != ',') return std::nullopt;
      ++i;
      // A comma must be followed by another entry, so "0," is refused.
      if (i == text.size()) return std::nullopt;
    }
  }
  return total;
}

std::optional<std::uint32_t> physical_core_count() {
  auto online = read_line("/sys/devices/system/cpu/online");
  auto count = online ? count_cpu_list(*online) : std::nullopt;
  if (!count) return std::nullopt;
  // Threads of one core share a pair, so the set holds one element per core. The package is part
  // of it because core ids can repeat between packages. With 4 processors online the loop probes
  // cpu0 to cpu15.
  std::set<std::pair<long, long>> cores;
  // CPU numbers may have gaps; look a little beyond the count.
  for (std::uint32_t cpu = 0; cpu < *count * 2 + 8 && cpu < 4096; ++cpu) {
    std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    auto core = read_number(base + "core_id");
    // A number without a core id is a gap, not the end of the processors.
    if (!core) continue;
    auto package = read_number(base + "physical_package_id");
    cores.insert({package.value_or(0), *core});
  }
  if (cores.empty()) return std::nullopt;
  return static_cast<std::uint32_t>(cores.size());
}

std::optional<std::uint32_t> performance_logical_count() {
  auto list = read_line("/sys/devices/cpu_core/cpus");
  if (!list) return std::nullopt;
  return count_cpu_list(*list);
}

std::optional<std::uint32_t> logical_processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::optional<std::uint32_t> allowed_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 stands for the calling thread. The call fails where the kernel's mask is larger than
  // cpu_set_t, and then there is no answer.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
  const int n = CPU_COUNT(&set);
  if (n <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace platform
