#include "net/dns_query.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/crypto/random.h"
#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "net/dns_message.h"
#include "net/socket_address.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"

namespace tqnet {

namespace {

// The resolver's lines: the query is its fallback.
base::logger_t& logger() {
  static base::logger_t instance("resolver");
  return instance;
}

// The query again over TCP, as resolvers do when the UDP answer was cut
// short: each message behind a big-endian u16 length (RFC 7766). The
// answer is read whole (at most 65535 bytes) and must carry the query's id.
result_t dns_query_tcp(const base::byte_buffer_t& query, std::uint16_t id,
                       const net_address_t& server, base::ip_address_t& target,
                       base::deadline_t deadline) {
  tcp_socket_ref_t socket(new tcp_socket_t);
  result_t result = socket->connect_address(server.to_ip_address(), server.first_port(), deadline);
  if (!result_is_success(result)) return result;
  const std::uint32_t size = query.size();
  std::vector<std::uint8_t> message(2 + size);
  message[0] = static_cast<std::uint8_t>(size >> 8);
  message[1] = static_cast<std::uint8_t>(size);
  query.peek_copy(message.data() + 2, size);
  const auto left = [&] { return std::max<std::uint32_t>(1, deadline.time_left_ms()); };
  result = socket->write_all(message.data(), static_cast<std::uint32_t>(message.size()), left());
  if (!result_is_success(result)) return result;
  std::uint8_t length[2];
  result = socket->read_all(length, 2, left());
  if (!result_is_success(result)) return result;
  const std::uint32_t answer_size = std::uint32_t{length[0]} << 8 | length[1];
  std::vector<std::uint8_t> answer(answer_size);
  if (answer_size != 0) {
    result = socket->read_all(answer.data(), answer_size, left());
    if (!result_is_success(result)) return result;
  }
  std::uint16_t answer_id = 0;
  if (!dns_answer_id(answer.data(), answer_size, answer_id) || answer_id != id)
    return result_t::from_result_code(result_protocol_error);
  base::ip_address_t found = target;
  result = parse_dns_answer(answer.data(), answer_size, query, found);
  target = found;
  return result;
}

}  // namespace

result_t dns_query(const base::string_t& host, base::ip_address_t& ipv4, base::ip_address_t& ipv6,
                   const dns_server_t& server, bool aaaa, std::uint32_t timeout_ms) {
  const base::deadline_t deadline = base::deadline_t::starting_now(std::max(timeout_ms, 1u));
  base::byte_buffer_t query;
  std::uint16_t id = 0;
  try {
    id = static_cast<std::uint16_t>(base::random_u64());
  } catch (const base::exception_t& error) {
    logger().error("no random query id: %s", error.what());
    return result_t::from_result_code(result_aborted);
  }
  result_t result = build_dns_query(host, id, aaaa, query);
  if (!result_is_success(result)) return result;

  // A socket opens for the family of its first address: the IPv6 server
  // gets a socket of its own when the IPv4 one could not be reached.
  const std::uint32_t size = query.size();
  std::unique_ptr<udp_socket_t> socket;
  net_address_t sent_to;
  bool sent = false;
  for (const base::ip_address_t* address : {&server.ipv4, &server.ipv6}) {
    if (sent || !address->is_set()) continue;
    socket = std::make_unique<udp_socket_t>();
    socket->set_logging(false);
    sent_to = net_address_t(*address, server.port);
    sent = socket->send_to(sent_to, query.peek(size), size);
  }
  if (!sent) {
    logger().error("fallback DNS query for %s not sent", host.c_str());
    return result_t::from_result_code(result_aborted);
  }

  fiber::timer_t timer;
  timer.start(timeout_ms);
  const fiber::wait_end_t end = fiber::wait_for(
      [&](const fiber::msg_ref_t& msg) {
        if (auto* error = fiber::msg_match<udp_socket_t::error_msg_t>(socket.get(), msg)) {
          result = error->result;
          return fiber::step_t::done;
        }
        if (auto* data = fiber::msg_match<udp_socket_t::data_msg_t>(socket.get(), msg)) {
          // Only the queried server's address and port may answer, and only
          // with our id: anything else is dropped and the wait goes on, so a
          // stray or forged datagram cannot end the lookup (RFC 5452).
          std::uint16_t answer_id = 0;
          if (data->from.to_ip_address() != sent_to.to_ip_address() ||
              data->from.first_port() != server.port ||
              !dns_answer_id(data->data.data(), data->data.size(), answer_id) || answer_id != id)
            return fiber::step_t::handled;
          base::ip_address_t& target = aaaa ? ipv6 : ipv4;
          base::ip_address_t found = target;
          result = parse_dns_answer(data->data.data(), data->data.size(), query, found);
          target = found;
          return fiber::step_t::done;
        }
        return fiber::step_t::set_aside;
      },
      &timer);
  if (end == fiber::wait_end_t::timeout) return result_t::from_result_code(result_timeout);
  if (end == fiber::wait_end_t::quit) return result_t::from_result_code(result_quit);
  // Cut short without a whole record: the answer comes over TCP.
  if (result == result_t::from_result_code(result_limit_exceeded)) {
    socket.reset();
    if (deadline.passed()) return result_t::from_result_code(result_timeout);
    const result_t over_tcp = dns_query_tcp(query, id, sent_to, aaaa ? ipv6 : ipv4, deadline);
    if (!result_is_success(over_tcp))
      logger().warning("DNS query for %s over TCP: %s", host.c_str(),
                       result_to_string(over_tcp).c_str());
    return over_tcp;
  }
  return result;
}

}  // namespace tqnet
