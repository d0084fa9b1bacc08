#pragma once
// How the service reaches a user's frontend and hears its answer: over that
// frontend's link, which posts the answer (mac_return_msg_t) to the fiber
// that asked. The service core implements it; the backend launcher asks.

#include <cstdint>

#include "service/core/service_messages.h"

namespace app {

class i_frontend_link_t {
 public:
  virtual ~i_frontend_link_t() = default;
  // Sends `packet` on `user`'s frontend link and makes the calling fiber
  // the one the answer goes to; false when no such link took it.
  virtual bool send_to_frontend(std::uint32_t user, const service_packet_ref_t& packet) = 0;
};

}  // namespace app
