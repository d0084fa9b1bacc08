/*
 * Opens a SOCKS 5 tunnel over the inner stream in up to three round trips: the offer of methods,
 * the login if the proxy chooses it, and the connect. Each step reads exactly the bytes of its
 * reply before the next one is sent, and the first failure ends the exchange with its result.
 * After success nothing of the handshake is left unread, so the next byte read from the inner
 * stream belongs to the target.
 */
#include "net/socks_proxy_stream.h"

#include <openssl/crypto.h>

#include <cerrno>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_writer.h"

namespace tqnet {

namespace {
result_t generic(std::uint32_t code) { return result_t::from_result_code(code); }

// The text goes to the log only; the result is what the caller of exchange() gets.
struct connect_reply_t {
  const char* text;
  result_t result;
};

// A connect the proxy could not make fails as the same connect made
// directly would (RFC 1928 reply codes), so callers tell a refusing or
// unreachable target from a proxy that lacks the command.
connect_reply_t connect_reply(std::uint8_t code) {
  switch (code) {
    case 1:
      return {"general failure", generic(result_aborted)};
    case 2:
      return {"not allowed by its rules", result_t::from_errno(EACCES)};
    case 3:
      return {"network unreachable", result_t::from_errno(ENETUNREACH)};
    case 4:
      return {"host unreachable", result_t::from_errno(EHOSTUNREACH)};
    case 5:
      return {"connection refused", result_t::from_errno(ECONNREFUSED)};
    case 6:
      return {"TTL expired", result_t::from_errno(ETIMEDOUT)};
    case 7:
      return {"command not supported", generic(result_not_supported)};
    case 8:
      return {"address type not supported", generic(result_not_supported)};
    // Code 0 never gets here, since exchange() asks only about refusals; this takes 9 to 255.
    default:
      return {"unassigned code", generic(result_protocol_error)};
  }
}
}  // namespace

result_t socks_proxy_stream_t::log_in(proxy_connect_req_msg_t& request) {
  // RFC 1929: version 1, then user and password, each behind its length.
  base::byte_buffer_t login;
  {
    base::prot::data_writer_be_t writer(login);
    writer.write_u8(1);
    // The casts lose nothing because exchange() has already turned away lengths above 255. "user"
    // with "pass" gives 1, 4, user, 4, pass: 11 bytes.
    writer.write_u8(static_cast<std::uint8_t>(request.user.length()));
    writer.write_raw(request.user.c_str(), request.user.length());
    writer.write_u8(static_cast<std::uint8_t>(request.password.size()));
    if (request.password.size() != 0)
      writer.write_raw(request.password.data(), request.password.size());
  }
  result_t result = inner_->write_all(login.peek(login.size()), login.size(), 0);
  // The buffer holds the password in clear. Wiping it before the result is looked at covers a
  // failed write too.
  if (login.size() != 0) OPENSSL_cleanse(login.peek(login.size()), login.size());
  if (!result_is_success(result)) return result;
  std::uint8_t status[2];
  if (!result_is_success(result = inner_->read_all(status, 2, 0))) return result;
  // The login has a version number of its own, 1, not the 5 of the messages around it.
  if (status[0] != 1) {
    logger_.error("SOCKS proxy answers the login with version %u", status[0]);
    return generic(result_protocol_error);
  }
  if (status[1] != 0) {
    logger_.error("SOCKS proxy refuses the login (%u)", status[1]);
    return generic(result_proxy_login_failed);
  }
  return generic(result_success);
}

result_t socks_proxy_stream_t::exchange(proxy_connect_req_msg_t& request) {
  if (request.host.length() >= 256) return generic(result_invalid_argument);
  // An empty user or an invalid password means that only the method without authentication is
  // offered.
  const bool credentials = !request.user.empty() && request.password.is_valid();
  // Each goes behind a length byte.
  if (credentials && (request.user.length() > 255 || request.password.size() > 255))
    return generic(result_invalid_argument);

  base::byte_buffer_t offer;
  {
    base::prot::data_writer_be_t writer(offer);
    writer.write_u8(5);
    // The count of methods, then the methods: 5, 2, 0, 2 with credentials and 5, 1, 0 without.
    writer.write_u8(credentials ? 2 : 1);
    writer.write_u8(0);
    if (credentials) writer.write_u8(2);
  }
  result_t result = inner_->write_all(offer.peek(offer.size()), offer.size(), 0);
  if (!result_is_success(result)) return result;
  std::uint8_t reply[2];
  if (!result_is_success(result = inner_->read_all(reply, 2, 0))) return result;
  if (reply[0] != 5) {
    logger_.error("SOCKS proxy speaks version %u", reply[0]);
    return generic(result_protocol_error);
  }
  if (reply[1] == 2) {
    if (!credentials) {
      logger_.error("SOCKS proxy chose user and password, which were not offered");
      return generic(result_protocol_error);
    }
    if (!result_is_success(result = log_in(request))) return result;
  } else if (reply[1] != 0) {
    // Also the way out for 0xFF, the proxy's answer when no offered method suits it.
    logger_.error("SOCKS proxy accepts no offered method (%u)", reply[1]);
    return generic(result_not_supported);
  }

  base::byte_buffer_t connect;
  {
    base::prot::data_writer_be_t writer(connect);
    writer.write_u8(5);
    writer.write_u8(1);
    writer.write_u8(0);
    // The target always goes as a domain name, even when it is a literal address, and the proxy
    // resolves it. "h" with port 443 gives 5, 1, 0, 3, 1, 'h', 1, 0xBB.
    writer.write_u8(3);
    writer.write_u8(static_cast<std::uint8_t>(request.host.length()));
    writer.write_raw(request.host.c_str(), request.host.length());
    writer.write_u16(static_cast<std::uint16_t>(request.port));
  }
  if (!result_is_success(result =
                             inner_->write_all(connect.peek(connect.size()), connect.size(), 0)))
    return result;
  std::uint8_t head[4];
  // Two bytes are enough to see a refusal, so a proxy that closes early after refusing still has
  // its code reported.
  if (!result_is_success(result = inner_->read_all(head, 2, 0))) return result;
  if (head[0] != 5) {
    logger_.error("SOCKS proxy speaks version %u", head[0]);
    return generic(result_protocol_error);
  }
  if (head[1] != 0) {
    const connect_reply_t reply_code = connect_reply(head[1]);
    logger_.error("SOCKS proxy refuses the connect (%u, %s)", head[1], reply_code.text);
    return reply_code.result;
  }
  if (!result_is_success(result = inner_->read_all(head + 2, 2, 0))) return result;
  std::uint32_t rest = 0;
  // What is left is the bound address and a two-byte port: 4 + 2 for IPv4, 16 + 2 for IPv6, and
  // the name's length + 2 for a domain.
  if (head[3] == 1) {
    rest = 6;
  } else if (head[3] == 4) {
    rest = 18;
  } else if (head[3] == 3) {
    std::uint8_t length = 0;
    if (!result_is_success(result = inner_->read_all(&length, 1, 0))) return result;
    rest = length + 2u;
  } else {
    return generic(result_protocol_error);
  }
  // The longest rest is 255 + 2 = 257 bytes, which fits. The address is not used, but it must be
  // read or it would show up as the tunnel's first data.
  std::uint8_t dropped[258];
  return inner_->read_all(dropped, rest, 0);
}

}  // namespace tqnet
