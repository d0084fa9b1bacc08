#pragma once
// ICMP echo ("ping") from inside a machine's namespace without the ping
// tool: a raw socket of the test (which runs as root), one request at a
// time, each reply matched by identifier and sequence. Every wait is
// bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "e2e/network_test_util.h"

namespace e2e {

inline std::uint16_t icmp_checksum(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  if (length % 2) sum += bytes[length - 1] << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// How many of `count` echo requests to `destination` were answered, each
// waited for at most `reply_ms`.
inline int icmp_echoes(const network_t& network, network_t::node_t node,
                       const std::string& destination, int count, int reply_ms = 2000) {
  int answered = 0;
  std::thread client([&] {
    if (!network.enter(node)) return;
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (::inet_pton(AF_INET, destination.c_str(), &to.sin_addr) != 1) {
      ::close(fd);
      return;
    }
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid() ^ 0x5a5a);
    for (int sequence = 1; sequence <= count; ++sequence) {
      std::uint8_t request[64] = {ICMP_ECHO, 0};
      request[4] = static_cast<std::uint8_t>(id >> 8);
      request[5] = static_cast<std::uint8_t>(id);
      request[6] = static_cast<std::uint8_t>(sequence >> 8);
      request[7] = static_cast<std::uint8_t>(sequence);
      for (std::size_t i = 8; i < sizeof request; ++i) request[i] = static_cast<std::uint8_t>(i);
      const std::uint16_t sum = icmp_checksum(request, sizeof request);
      request[2] = static_cast<std::uint8_t>(sum >> 8);
      request[3] = static_cast<std::uint8_t>(sum);
      if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
          static_cast<ssize_t>(sizeof request)) {
        continue;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_ms);
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd fds{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&fds, 1, static_cast<int>(left)) != 1) break;
        std::uint8_t reply[1500];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 20) continue;
        const std::size_t header = static_cast<std::size_t>(reply[0] & 0x0f) * 4;
        if (static_cast<std::size_t>(got) < header + 8) continue;
        const std::uint8_t* icmp = reply + header;
        if (from.sin_addr.s_addr == to.sin_addr.s_addr && icmp[0] == ICMP_ECHOREPLY &&
            ((icmp[4] << 8) | icmp[5]) == id && ((icmp[6] << 8) | icmp[7]) == sequence) {
          ++answered;
          break;
        }
      }
    }
    ::close(fd);
  });
  client.join();
  return answered;
}

}  // namespace e2e
