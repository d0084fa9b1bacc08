/*
 * Turns the kernel's disk counters into a yes or no on activity: parse_diskstats() sums the
 * sectors over the lines, and sample() compares the sums with those of the previous call. A failed
 * read or parse returns before the baseline is touched, so the next good sample compares with the
 * last good one.
 */
#include "platform/input/disk_activity_probe.h"

#include <charconv>
#include <vector>

#include "platform/paths.h"
#include "platform/small_file.h"

namespace platform {

std::optional<disk_totals_t> parse_diskstats(std::string_view text) {
  disk_totals_t totals;
  bool any = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // major minor name reads merged sectors_read ms writes merged sectors_written ...
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    // Ten fields are enough: index 5 holds the sectors read and index 9 those written.
    while (pos < line.size() && fields.size() < 10) {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
      const std::size_t start = pos;
      while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
      if (pos > start) fields.push_back(line.substr(start, pos - start));
    }
    if (fields.size() < 10) continue;
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    auto number = [](std::string_view field, std::uint64_t& out) {
      const auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
      // The whole field must be digits; "12x" is refused, not read as 12.
      return ec == std::errc{} && p == field.data() + field.size();
    };
    // Both numbers are parsed before either is added, so a bad line adds nothing.
    if (!number(fields[5], read) || !number(fields[9], written)) continue;
    // Counters wrap on 32-bit kernels; the sums wrap alike and only their
    // changes matter.
    totals.read_bytes += read * 512;
    totals.written_bytes += written * 512;
    any = true;
  }
  if (!any) return std::nullopt;
  return totals;
}

std::optional<bool> disk_activity_probe_t::sample() {
  const std::optional<std::string> text = read_small_file(system_path("/proc/diskstats"), 1 << 20);
  if (!text) return std::nullopt;
  const std::optional<disk_totals_t> totals = parse_diskstats(*text);
  if (!totals) return std::nullopt;
  // Inequality, not growth, counts as activity, so sums that wrap or shrink also answer true.
  const bool changed = primed_ && *totals != last_;
  primed_ = true;
  last_ = *totals;
  return changed;
}

}  // namespace platform
