#include "rpc/net/service/access_gate.h"

#include "rpc/net/service/handshake_packet.h"

namespace quiver_impl {

access_gate_t::access_gate_t(const base::string_t& listed) {
  const char* at = listed.c_str();
  while (*at != '\0') {
    while (*at == ',' || *at == ';' || *at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') {
      ++at;
    }
    if (*at == '\0') break;
    std::uint64_t value = 0;
    bool valid = true;
    int digits = 0;
    for (; *at != '\0' && *at != ',' && *at != ';' && *at != ' ' && *at != '\t' && *at != '\n' &&
           *at != '\r';
         ++at) {
      if (*at < '0' || *at > '9' || ++digits > 10) {
        valid = false;
        continue;
      }
      if (valid) value = value * 10 + static_cast<std::uint64_t>(*at - '0');
    }
    if (valid && is_valid_peer_id(value)) admitted_.insert(value);
  }
}

}  // namespace quiver_impl
