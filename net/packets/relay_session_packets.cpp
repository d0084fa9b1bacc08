#include "net/packets/relay_session_packets.h"

#include <algorithm>
#include <cstring>

#include "base/strings/format_helpers.h"

namespace tqnet {

base::string_t identifier_text(const uint8_t (&bytes)[16]) { return base::uuid_text(bytes); }

std::vector<device_record_t::entry_t> device_record_t::sorted_entries() const {
  std::vector<entry_t> sorted = entries;
  // Stable: entries with equal keys keep their order, so a record written twice reads the same.
  std::stable_sort(sorted.begin(), sorted.end(), [](const entry_t& a, const entry_t& b) {
    return std::strcmp(a.key.c_str(), b.key.c_str()) < 0;
  });
  return sorted;
}

}  // namespace tqnet
