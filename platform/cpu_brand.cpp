/*
 * Finds the processor's brand by scanning "key : value" lines for the first one with the wanted
 * key. The scan works on any text, and cpu_brand() feeds it /proc/cpuinfo, turning an unreadable
 * file into an empty string.
 */
#include "platform/cpu_brand.h"

#include "platform/paths.h"
#include "platform/small_file.h"
#include "platform/trim.h"

namespace platform {

std::string cpu_brand_from_cpuinfo(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The key is followed by a tab in the file, so it is trimmed before comparing. Only the first
    // colon splits, so a colon inside the brand is kept.
    if (trim_blanks(line.substr(0, colon)) == "model name") {
      return std::string(trim_blanks(line.substr(colon + 1)));
    }
  }
  return {};
}

std::string cpu_brand() {
  // The first processor's block is enough; the file repeats it per processor.
  const std::optional<std::string> text = read_small_file(system_path("/proc/cpuinfo"), 16 * 1024);
  return text ? cpu_brand_from_cpuinfo(*text) : std::string();
}

}  // namespace platform
