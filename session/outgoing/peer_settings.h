#pragma once
// Session settings remembered per peer: each per-peer key ("tq.session." and
// the setting's name) holds "peer:value" pairs joined by ";", written to
// "user.conf" while "tq.session.remember_settings" is on. A peer without a
// pair gets the setting's global key. While remembering is off, every read
// first removes the peer's pair.

#include <cstdint>
#include <optional>

#include "base/net/ip_address.h"
#include "base/strings/string.h"
#include "config/store/config_provider.h"

namespace app {

// A value as it sits in a pair: ":" as "*", and "%", ";" and "*" as
// "%25", "%3B" and "%2A", so no value can end its pair or begin another.
base::string_t encode_peer_value(const base::string_t& value);
// The inverse: "*" is ":", and "%" with two hex digits the byte they name.
base::string_t decode_peer_value(const base::string_t& text);

class peer_settings_t {
 public:
  // The provider is not owned; `peer` is the remote user's client id.
  peer_settings_t(config::config_provider_t* provider, std::uint32_t peer);

  // "tq.session.remember_settings", read afresh.
  bool remembering() const;

  // Nothing while remembering is off; the pair is always the own peer's.
  void store_number(const char* session_key, std::uint32_t value);
  void store_signed(const char* session_key, std::int32_t value);
  void store_bool(const char* session_key, bool value);
  void store_address(const char* session_key, const base::ip_address_t& value);
  void store_text(const char* session_key, const base::string_t& value);

  // The peer's value, else the global key's. A text that does not convert
  // throws base::strconv_exception_t.
  bool read_bool(const char* global_key, const char* session_key);
  std::uint32_t read_number(const char* global_key, const char* session_key);
  base::ip_address_t read_address(const char* global_key, const char* session_key);
  base::string_t read_text(const char* global_key, const char* session_key);
  // With the caller's value in place of a global key.
  bool read_bool_or(bool fallback, const char* session_key);
  // Remembering is on and the peer has a pair (nothing is removed).
  bool has_stored_value(const char* session_key);

  std::uint32_t peer() const { return peer_; }

 private:
  void store(const char* session_key, const base::string_t& text);
  // The peer's decoded value text, after removing it when not remembering.
  std::optional<base::string_t> peer_value(const char* session_key);
  base::string_t peer_name() const;

  config::config_provider_t* provider_;
  std::uint32_t peer_;
};

}  // namespace app
