#pragma once
// What the service client tells the objects that registered with it. The
// registrants own these objects; the client's lists hold plain pointers.

#include <cstdint>
#include <vector>

#include "base/error/result.h"
#include "base/strings/string.h"
#include "net/address/net_address.h"
#include "net/packets/connect_state.h"
#include "net/packets/peer_info.h"
#include "protocol/service/link_packets.h"

namespace app {

class i_notice_listener_t {
 public:
  virtual ~i_notice_listener_t() = default;
  virtual void on_notice(const base::string_t& first, const base::string_t& second,
                         std::uint8_t kind, std::uint32_t value) = 0;
};

class i_peer_listener_t {
 public:
  virtual ~i_peer_listener_t() = default;
  virtual void on_peer(const result_t& result, const tqnet::peer_info_t& peer,
                       const tqnet::net_address_t& address) = 0;
  virtual void on_alias(const result_t& result, const base::string_t& alias) = 0;
};

class i_online_status_listener_t {
 public:
  virtual ~i_online_status_listener_t() = default;
  virtual void on_online_status(const result_t& result,
                                const std::vector<online_state_t>& states) = 0;
  // Asked to query again (after the link to the service came up).
  virtual void on_refresh() = 0;
};

class i_server_time_callback_t {
 public:
  virtual ~i_server_time_callback_t() = default;
  virtual void on_server_time(std::uint64_t server_time) = 0;
};

class i_request_callback_t {
 public:
  virtual ~i_request_callback_t() = default;
  virtual void on_request_done() = 0;
};

class i_network_status_listener_t {
 public:
  virtual ~i_network_status_listener_t() = default;
  virtual void on_network_status(const tqnet::connect_state_t& state) = 0;
};

}  // namespace app
