#include "relay/link/conn_method.h"

#include <type_traits>

#include "base/error/exception.h"
#include "base/strings/text_number.h"
#include "net/http_proxy_stream.h"
#include "net/resolver.h"
#include "net/socks_proxy_stream.h"
#include "net/tcp_socket.h"
#include "net/tls_stream.h"
#include "relay/link/relay_handshake.h"

namespace tqnet {

namespace {

result_t code(std::uint32_t value) { return result_t::from_result_code(value); }

// The proxy part both proxy methods share: TCP to the proxy, then the
// tunnel to the relay port through `proxy_stream`.
template <class proxy_stream_t>
result_t open_tunnel(conn_method_listener_t& listener, const server_addr_t& proxy,
                     const relay_server_t& relay, std::uint16_t port,
                     const proxy_credentials_t& credentials,
                     base::auto_acquire_t<proxy_stream_t>& tunnel, base::deadline_t deadline) {
  listener.status("connect", base::string_t::format("Trying to connect to proxy %s:%u.",
                                                    proxy.host.c_str(), unsigned{proxy.port}));
  listener.set_proxy_in_use(proxy, base::string_t());
  tcp_socket_ref_t socket(new tcp_socket_t);
  result_t result = socket->connect(proxy.host, proxy.port, deadline);
  if (!result_is_success(result)) return result;

  // A relay known only by its address is asked for by that address (an
  // IPv6 one in brackets for HTTP); an empty target would reach nothing.
  base::string_t target = relay.to_string();
  if (std::is_same_v<proxy_stream_t, http_proxy_stream_t> && relay.host.empty() &&
      !relay.ipv4.is_set() && relay.ipv6.is_set())
    target = base::string_t("[") + target + "]";
  listener.status("proxy_connect",
                  base::string_t::format("Requesting a connection to %s:%u through the proxy.",
                                         target.c_str(), unsigned{port}));
  tunnel = base::auto_acquire_t<proxy_stream_t>(new proxy_stream_t);
  tunnel->set_base_stream(stream_ref_t(socket));
  result = tunnel->connect(target, port, credentials.user, credentials.password, deadline);
  if (!result_is_success(result)) tunnel.reset();
  return result;
}

}  // namespace

conn_method_t::conn_method_t(const char* logger_name, const base::string_t& parameter)
    : logger_(logger_name) {
  port_ = parse_port_with_mark(parameter, forced_);
}

void conn_method_t::set_accept_reply(const relay_accept_ref_t& reply) {
  accept_reply_ = reply;
  terminate_reply_.reset();
}

void conn_method_t::set_terminate_reply(const relay_refuse_ref_t& reply) {
  terminate_reply_ = reply;
  accept_reply_.reset();
}

bool conn_method_t::admits(const relay_server_t& relay) {
  if (forced_ || relay.has_port(port_)) return true;
  logger_.error("port %u is not among the relay's ports; not tried", unsigned{port_});
  return false;
}

result_t conn_method_t::finish(conn_method_listener_t& listener, const relay_server_t& relay,
                               const stream_ref_t& base, packet_stream_ref_t& stream,
                               base::deadline_t deadline, const base::string_t& client_source) {
  listener.status("tls_handshake", "Negotiating TLS encryption.");
  tls_stream_ref_t tls(new tls_stream_t);
  const tls_context_t* context = listener.tls_context();
  if (!context) {
    logger_.error("no TLS context");
    return code(result_invalid_state);
  }
  try {
    tls->set_context(*context);
  } catch (const base::exception_t& error) {
    logger_.error("TLS context refused: %s", error.what());
    return code(result_invalid_state);
  }
  // The relay's certificate must name the relay we asked for.
  const base::string_t expected = relay.to_string();
  if (!expected.empty()) tls->set_expected_host(expected);
  tls->set_base_stream(base);
  result_t result = tls->start_handshake(false, deadline);
  if (!result_is_success(result)) return result;
  listener.set_tls_info(tls->cipher_description());

  listener.status("proto_handshake", "Negotiating protocol.");
  packet_stream_ref_t packets(new packet_stream_t(framing_u16));
  packets->set_base_stream(stream_ref_t(tls));
  protocol_version_ = 0;
  const relay_handshake_outcome_t outcome =
      relay_handshake(*packets, listener, uses_proxy(), deadline, client_source);
  protocol_version_ = outcome.version;
  if (outcome.accept) set_accept_reply(outcome.accept);
  if (outcome.refuse) set_terminate_reply(outcome.refuse);
  if (!result_is_success(outcome.result)) return outcome.result;

  listener.status("connected", "Connection established.");
  stream = packets;
  return code(result_success);
}

direct_conn_method_t::direct_conn_method_t(const base::string_t& parameter)
    : conn_method_t("direct_conn_method", parameter) {}

base::string_t direct_conn_method_t::name() const {
  return base::string_t::format("direct_%u", unsigned{port()});
}

result_t direct_conn_method_t::connect(conn_method_listener_t& listener, relay_server_t& relay,
                                       packet_stream_ref_t& stream, base::deadline_t deadline,
                                       const base::string_t& client_source) {
  if (listener.is_proxy_mandatory()) return code(result_disabled);
  if (!admits(relay)) return code(result_not_supported);

  listener.status("dns_resolve",
                  base::string_t::format("Resolving DNS name for server %s.", relay.host.c_str()));
  base::string_t display;
  // A relay known by its address alone has no name to resolve.
  result_t resolved = code(result_invalid_state);
  if (!relay.host.empty()) {
    // The attempt's deadline bounds the lookup too: a resolver that hangs
    // must not hold the attempt past it.
    resolved = resolve_relay_server(relay, deadline);
    if (result_is_success(resolved))
      display = relay.host;
    else
      logger_.error("resolving \"%s\" failed: %s", relay.host.c_str(),
                    result_to_string(resolved).c_str());
  }
  if (!relay.has_address()) return resolved;
  if (relay.ipv4.is_set()) logger_.info("IPv4 address %s", relay.ipv4.to_string().c_str());
  if (relay.ipv6.is_set()) logger_.info("IPv6 address %s", relay.ipv6.to_string().c_str());
  if (display.empty())
    display = relay.ipv4.is_set() ? relay.ipv4.to_string() : relay.ipv6.to_string();

  listener.status("connect", base::string_t::format("Trying to connect to server %s:%u.",
                                                    display.c_str(), unsigned{port()}));
  tcp_socket_ref_t socket;
  result_t result = code(result_invalid_state);
  if (relay.ipv4.is_set()) {
    socket = tcp_socket_ref_t(new tcp_socket_t);
    socket->set_reuse_address(true);
    result = socket->connect_address(base::ip_address_t(relay.ipv4), port(), deadline);
  }
  if (!result_is_success(result) && relay.ipv6.is_set()) {
    // A socket whose connect failed is not reused.
    socket = tcp_socket_ref_t(new tcp_socket_t);
    socket->set_reuse_address(true);
    result = socket->connect_address(base::ip_address_t(relay.ipv6), port(), deadline);
  }
  if (!result_is_success(result)) return result;
  return finish(listener, relay, stream_ref_t(socket), stream, deadline, client_source);
}

http_proxy_conn_method_t::http_proxy_conn_method_t(const base::string_t& parameter)
    : conn_method_t("http_proxy_conn_method", parameter) {}

base::string_t http_proxy_conn_method_t::name() const {
  return base::string_t::format("connect_proxy_%u", unsigned{port()});
}

result_t http_proxy_conn_method_t::connect(conn_method_listener_t& listener, relay_server_t& relay,
                                           packet_stream_ref_t& stream, base::deadline_t deadline,
                                           const base::string_t& client_source) {
  const server_addr_t proxy = listener.https_proxy();
  if (!proxy.is_set()) return code(result_no_proxy_found);
  if (!admits(relay)) return code(result_not_supported);
  // The listener's automatic-authentication flag is not read: the stream
  // answers a challenge only with the configured login.
  base::auto_acquire_t<http_proxy_stream_t> tunnel;
  const result_t result =
      open_tunnel(listener, proxy, relay, port(), listener.proxy_credentials(), tunnel, deadline);
  if (!result_is_success(result)) return result;
  listener.set_proxy_in_use(proxy, tunnel->auth_description());
  return finish(listener, relay, stream_ref_t(tunnel), stream, deadline, client_source);
}

socks_proxy_conn_method_t::socks_proxy_conn_method_t(const base::string_t& parameter)
    : conn_method_t("socks_proxy_conn_method", parameter) {}

base::string_t socks_proxy_conn_method_t::name() const {
  return base::string_t::format("socks_proxy_%u", unsigned{port()});
}

result_t socks_proxy_conn_method_t::connect(conn_method_listener_t& listener, relay_server_t& relay,
                                            packet_stream_ref_t& stream, base::deadline_t deadline,
                                            const base::string_t& client_source) {
  const server_addr_t proxy = listener.socks_proxy();
  if (!proxy.is_set()) return code(result_no_proxy_found);
  const proxy_credentials_t credentials = listener.proxy_credentials();
  if (!admits(relay)) return code(result_not_supported);
  base::auto_acquire_t<socks_proxy_stream_t> tunnel;
  const result_t result =
      open_tunnel(listener, proxy, relay, port(), credentials, tunnel, deadline);
  if (!result_is_success(result)) return result;
  listener.set_proxy_in_use(proxy, "[none]");
  return finish(listener, relay, stream_ref_t(tunnel), stream, deadline, client_source);
}

}  // namespace tqnet
