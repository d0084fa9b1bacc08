#pragma once
// What the relay handshake asks of its caller (the relay connector) for the
// hello: a small value for the low bits of the flags, a flag that becomes
// 0x80, and the first text. Owned by the network layer so that it stays
// below the relay client.

#include <cstdint>

#include "base/strings/string.h"

namespace tqnet {

class i_hello_settings_t {
 public:
  virtual ~i_hello_settings_t() = default;
  virtual std::uint8_t hello_value() = 0;
  virtual bool short_timeouts() = 0;
  virtual base::string_t custom_client_id() = 0;
};

// The flags word the relay handshake gives to send_hello: the settings'
// value, 4 through a proxy, 0x80 for the flag.
std::uint16_t relay_hello_flags(i_hello_settings_t& settings, bool through_proxy);

}  // namespace tqnet
