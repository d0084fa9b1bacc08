#pragma once
// Ways of reaching a relay server: directly over TCP, through an HTTP
// CONNECT proxy or through a SOCKS proxy, each aimed at one relay port. An
// attempt runs named stages under one deadline, reports each to its
// listener, and on success hands back a packet stream over TLS on which the
// relay accepted the hello.

#include <cstdint>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "base/time/deadline.h"
#include "net/hello_settings.h"
#include "net/packet_stream.h"
#include "net/packets/relay_server.h"
#include "net/tls_context.h"
#include "relay/link/relay_replies.h"

namespace tqnet {

struct proxy_credentials_t {
  base::string_t user;
  base::auto_blob_t password;  // bytes as given to the proxy stream
};

// What a method asks of its owner (the relay connector).
class conn_method_listener_t : public i_hello_settings_t {
 public:
  // The start of every stage.
  virtual void status(const base::string_t& stage, const base::string_t& text) = 0;
  virtual bool is_proxy_mandatory() = 0;
  virtual server_addr_t https_proxy() = 0;
  virtual server_addr_t socks_proxy() = 0;
  virtual proxy_credentials_t proxy_credentials() = 0;
  virtual bool proxy_auto_auth() = 0;
  virtual void set_proxy_in_use(const server_addr_t& proxy, const base::string_t& detail) = 0;
  virtual void set_tls_info(const base::string_t& text) = 0;
  // Null leaves the TLS stream without a context (it then fails).
  virtual const tls_context_t* tls_context() = 0;
  virtual std::uint64_t next_sequence() = 0;
  // Bit 0 of the hello flags.
  virtual bool hello_flag() = 0;

  std::uint8_t hello_value() final { return hello_flag() ? 1 : 0; }
};

using packet_stream_ref_t = base::auto_acquire_t<packet_stream_t>;

class conn_method_t {
 public:
  virtual ~conn_method_t() = default;
  conn_method_t(const conn_method_t&) = delete;
  conn_method_t& operator=(const conn_method_t&) = delete;

  virtual base::string_t name() const = 0;
  // One attempt. `stream` is assigned only on success; the replies and the
  // version are the last handshake's.
  virtual result_t connect(conn_method_listener_t& listener, relay_server_t& relay,
                           packet_stream_ref_t& stream, base::deadline_t deadline,
                           const base::string_t& client_source) = 0;
  virtual bool uses_proxy() const = 0;

  const relay_accept_ref_t& accept_reply() const { return accept_reply_; }
  const relay_refuse_ref_t& terminate_reply() const { return terminate_reply_; }
  std::uint16_t protocol_version() const { return protocol_version_; }

  std::uint16_t port() const { return port_; }
  bool forced() const { return forced_; }

 protected:
  // `parameter`: the port with an optional trailing "!" (throws
  // base::strconv_exception_t when it is not a port number).
  conn_method_t(const char* logger_name, const base::string_t& parameter);

  // A port outside the relay's list runs only when forced; logged.
  bool admits(const relay_server_t& relay);
  // The TLS, protocol and connected stages over `base`.
  result_t finish(conn_method_listener_t& listener, const relay_server_t& relay,
                  const stream_ref_t& base, packet_stream_ref_t& stream, base::deadline_t deadline,
                  const base::string_t& client_source);

  base::logger_t logger_;

 private:
  void set_accept_reply(const relay_accept_ref_t& reply);
  void set_terminate_reply(const relay_refuse_ref_t& reply);

  relay_accept_ref_t accept_reply_;
  relay_refuse_ref_t terminate_reply_;
  std::uint16_t protocol_version_ = 0;
  std::uint16_t port_ = 0;
  bool forced_ = false;
};

class direct_conn_method_t : public conn_method_t {
 public:
  explicit direct_conn_method_t(const base::string_t& parameter);
  base::string_t name() const override;
  result_t connect(conn_method_listener_t& listener, relay_server_t& relay,
                   packet_stream_ref_t& stream, base::deadline_t deadline,
                   const base::string_t& client_source) override;
  bool uses_proxy() const override { return false; }
};

class http_proxy_conn_method_t : public conn_method_t {
 public:
  explicit http_proxy_conn_method_t(const base::string_t& parameter);
  base::string_t name() const override;
  result_t connect(conn_method_listener_t& listener, relay_server_t& relay,
                   packet_stream_ref_t& stream, base::deadline_t deadline,
                   const base::string_t& client_source) override;
  bool uses_proxy() const override { return true; }
};

class socks_proxy_conn_method_t : public conn_method_t {
 public:
  explicit socks_proxy_conn_method_t(const base::string_t& parameter);
  base::string_t name() const override;
  result_t connect(conn_method_listener_t& listener, relay_server_t& relay,
                   packet_stream_ref_t& stream, base::deadline_t deadline,
                   const base::string_t& client_source) override;
  bool uses_proxy() const override { return true; }
};

}  // namespace tqnet
