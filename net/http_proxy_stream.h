#pragma once
// A tunnel through an HTTP proxy: CONNECT to the target with Basic or
// Digest proxy authentication, then a transparent stream on which the
// relay connection's TLS runs.

#include "net/http_auth.h"
#include "net/proxy_stream.h"

namespace tqnet {

class http_proxy_stream_t : public proxy_stream_t<http_proxy_stream_t> {
 public:
  // At most this many requests per exchange.
  static constexpr int max_requests = 10;
  static constexpr std::uint32_t reconnect_ms = 15000;

  http_proxy_stream_t() = default;

  base::string_t auth_description() const { return auth_.method_name(); }

  // Runs on the actor fiber.
  result_t exchange(proxy_connect_req_msg_t& request);

 private:
  base::http_auth_t auth_;
};

}  // namespace tqnet
