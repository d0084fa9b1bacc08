#pragma once
// A tunnel through a SOCKS 5 proxy: CONNECT to a domain-name target, without
// authentication or with user name and password (RFC 1929) when both are
// given, then a transparent stream.

#include "net/proxy_stream.h"

namespace tqnet {

class socks_proxy_stream_t : public proxy_stream_t<socks_proxy_stream_t> {
 public:
  socks_proxy_stream_t() = default;

  base::string_t auth_description() const { return "[none]"; }

  // Runs on the actor fiber.
  result_t exchange(proxy_connect_req_msg_t& request);

 private:
  result_t log_in(proxy_connect_req_msg_t& request);
};

}  // namespace tqnet
