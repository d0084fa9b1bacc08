#include "protocol/service/account_packets.h"

namespace app {

account_request_packet_t::~account_request_packet_t() {
  for (base::string_t& t : texts) t.wipe();
  text.wipe();
}

}  // namespace app
