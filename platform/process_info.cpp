#include "platform/process_info.h"

#include <sys/stat.h>

#include <charconv>
#include <string>

#include "platform/paths.h"
#include "platform/small_file.h"

namespace platform {

std::optional<process_stat_t> parse_process_stat(std::string_view line) {
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so
  // the fields start after the last ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  // Field 3 is the state, field 22 the start time.
  std::string_view fields[20];
  std::size_t count = 0;
  while (count < 20) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const std::size_t end = rest.find_first_of(" \n");
    fields[count++] = rest.substr(0, end);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (count < 20 || fields[0].size() != 1) return std::nullopt;
  process_stat_t stat;
  stat.state = fields[0][0];
  const std::string_view start = fields[19];
  const auto [end, ec] =
      std::from_chars(start.data(), start.data() + start.size(), stat.start_time);
  if (ec != std::errc() || end != start.data() + start.size()) return std::nullopt;
  return stat;
}

std::optional<process_stat_t> process_stat(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  const std::optional<std::string> text =
      read_small_file(system_path("/proc/" + std::to_string(pid) + "/stat"), 4096);
  if (!text) return std::nullopt;
  return parse_process_stat(*text);
}

std::optional<std::uint32_t> process_owner(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  struct stat entry {};
  if (::stat(system_path("/proc/" + std::to_string(pid)).c_str(), &entry) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(entry.st_uid);
}

}  // namespace platform
