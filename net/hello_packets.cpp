#include "net/hello_packets.h"

#include <algorithm>

namespace tqnet {

bool hello_request_t::accepts(std::uint16_t version) const {
  if (version < min_version || version > max_version) return false;
  return std::find(excluded_versions.begin(), excluded_versions.end(), version) ==
         excluded_versions.end();
}

}  // namespace tqnet
