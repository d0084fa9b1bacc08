#pragma once
// Whether the disks were busy since the last look, from the byte counters
// of /proc/diskstats (read through platform::system_path).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct disk_totals_t {
  std::uint64_t read_bytes = 0;
  std::uint64_t written_bytes = 0;
  bool operator==(const disk_totals_t&) const = default;
};

// Sectors read and written (512 bytes each, whatever the device's own
// sector size) summed over every line; none when no line has the fields.
std::optional<disk_totals_t> parse_diskstats(std::string_view text);

class i_disk_probe_t {
 public:
  virtual ~i_disk_probe_t() = default;
  // Whether anything was read or written since the previous sample (the
  // first sample only sets the baseline and answers false); none when the
  // counters cannot be read.
  virtual std::optional<bool> sample() = 0;
};

class disk_activity_probe_t : public i_disk_probe_t {
 public:
  std::optional<bool> sample() override;
  const disk_totals_t& last() const { return last_; }

 private:
  bool primed_ = false;
  disk_totals_t last_;
};

}  // namespace platform
