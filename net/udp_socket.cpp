#include "net/udp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/net/net_interfaces.h"
#include "fiber/scheduler.h"
#include "net/socket_address.h"

namespace tqnet {

udp_socket_t::udp_socket_t()
    : logger_("udp_socket"), owner_(fiber::current()), scheduler_(fiber::current_scheduler()) {
  if (!owner_ || !scheduler_) logger_.explode("UDP socket built outside a fiber");
}

udp_socket_t::~udp_socket_t() {
  if (fd_ < 0) return;
  scheduler_->remove_waitable(&registration_);
  ::close(fd_);
  fd_ = -1;
}

bool udp_socket_t::open(bool ipv6) {
  if (fd_ >= 0) return true;
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    logger_.error("UDP socket not opened: errno %d", errno);
    return false;
  }
  fd_ = fd;
  ipv6_ = ipv6;
  registration_.set_fd(fd_);
  scheduler_->add_waitable(
      &registration_, 1 | 4, [this](std::uint32_t flags) { on_events(flags); }, "udp_socket");
  return true;
}

bool udp_socket_t::send_to(const net_address_t& to, const void* data, std::uint32_t length) {
  if (to.kind() != net_address_t::kind_ip) {
    logger_.error("datagram to %s refused: not an IP address", to.to_string().c_str());
    return false;
  }
  const base::ip_address_t ip = to.to_ip_address();
  if (!open(ip.is_v6())) return false;
  sockaddr_storage address;
  const socklen_t size = to_socket_address(ip, to.first_port(), address);
  if (::sendto(fd_, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), size) < 0) {
    const int error = errno;
    logger_.error("datagram to %s not sent: errno %d (%s)", to.to_string().c_str(), error,
                  std::strerror(error));
    return false;
  }
  return true;
}

bool udp_socket_t::bind(const net_address_t& local) {
  const base::ip_address_t ip = local.to_ip_address();
  if (!open(ip.is_v6())) return false;
  sockaddr_storage address;
  const socklen_t size = to_socket_address(ip, local.first_port(), address);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    const int error = errno;
    logger_.error("UDP bind to %s failed: errno %d (%s)", local.to_string().c_str(), error,
                  std::strerror(error));
    return false;
  }
  return true;
}

bool udp_socket_t::membership(const net_address_t& group, bool join) {
  base::network_interface_list_t interfaces;
  if (!base::enum_network_interfaces(interfaces)) {
    logger_.error("network interfaces not listed for a multicast group");
    return false;
  }
  const base::ip_address_t ip = group.to_ip_address();
  if (!open(ip.is_v6())) return false;
  int result;
  int option;
  if (ipv6_) {
    ipv6_mreq request{};
    if (ip.is_v6()) std::memcpy(&request.ipv6mr_multiaddr, ip.data(), 16);
    request.ipv6mr_interface = 0;
    option = join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP;
    result = ::setsockopt(fd_, IPPROTO_IPV6, option, &request, sizeof request);
  } else {
    ip_mreq request{};
    if (ip.is_v4()) std::memcpy(&request.imr_multiaddr, ip.data(), 4);
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    option = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
    result = ::setsockopt(fd_, IPPROTO_IP, option, &request, sizeof request);
  }
  if (result != 0) {
    const int error = errno;
    logger_.error("multicast option %d for %s failed: errno %d (%s)", option,
                  group.to_string().c_str(), error, std::strerror(error));
    return false;
  }
  return true;
}

bool udp_socket_t::join_group(const net_address_t& group) { return membership(group, true); }
bool udp_socket_t::leave_group(const net_address_t& group) { return membership(group, false); }

bool udp_socket_t::set_multicast_loop(std::uint32_t value) {
  if (fd_ < 0) {
    logger_.error("multicast loop %u on a closed UDP socket", value);
    return false;
  }
  // Linux takes an int for both levels.
  const int flag = static_cast<int>(value);
  const int result = ipv6_
                         ? ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &flag, sizeof flag)
                         : ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &flag, sizeof flag);
  if (result != 0) {
    const int error = errno;
    logger_.error("multicast loop %u failed: errno %d (%s)", value, error, std::strerror(error));
    return false;
  }
  logger_.info("multicast loop %u", value);
  return true;
}

bool udp_socket_t::set_broadcast(std::uint32_t value) {
  const int flag = static_cast<int>(value);
  if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &flag, sizeof flag) != 0) {
    const int error = fd_ < 0 ? EBADF : errno;
    logger_.error("broadcast %u failed: errno %d (%s), descriptor %d", value, error,
                  std::strerror(error), fd_);
    return false;
  }
  logger_.info("broadcast %u", value);
  return true;
}

bool udp_socket_t::set_ipv6_multicast_interface(std::uint32_t index) {
  const int value = static_cast<int>(index);
  if (fd_ < 0 || !ipv6_ ||
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_IF, &value, sizeof value) != 0) {
    const int error = fd_ < 0 || !ipv6_ ? EBADF : errno;
    logger_.error("multicast interface %u failed: errno %d (%s), descriptor %d", index, error,
                  std::strerror(error), fd_);
    return false;
  }
  return true;
}

std::uint16_t udp_socket_t::local_port() const {
  if (fd_ < 0) return 0;
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  base::ip_address_t ip;
  std::uint16_t port = 0;
  return from_socket_address(address, size, ip, port) ? port : 0;
}

void udp_socket_t::post_error(int error) {
  logger_.error("datagram not received: errno %d", error);
  fiber::post(owner_.get(), fiber::msg_ref_t(new error_msg_t(this, result_t::from_errno(error))));
}

void udp_socket_t::on_events(std::uint32_t flags) {
  if (fd_ < 0 || !(flags & 1)) return;
  // The peek reports the datagram's whole length, so the blob gets exactly
  // that; one datagram per event, so an empty one is consumed, not spun on.
  std::uint8_t probe = 0;
  const ssize_t length = ::recv(fd_, &probe, sizeof probe, MSG_PEEK | MSG_TRUNC);
  if (length < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) post_error(errno);
    return;
  }
  base::auto_blob_t bytes(static_cast<std::uint32_t>(length));
  std::uint8_t* target = length > 0 ? bytes.data() : &probe;
  sockaddr_storage sender{};
  socklen_t sender_size = sizeof sender;
  const ssize_t got = ::recvfrom(fd_, target, length > 0 ? static_cast<std::size_t>(length) : 1, 0,
                                 reinterpret_cast<sockaddr*>(&sender), &sender_size);
  if (got < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) post_error(errno);
    return;
  }
  base::ip_address_t ip;
  std::uint16_t port = 0;
  if (!from_socket_address(sender, sender_size, ip, port))
    logger_.error("datagram with a sender address of %u bytes", static_cast<unsigned>(sender_size));
  if (got < length) bytes = bytes.slice(0, static_cast<std::uint32_t>(got));
  fiber::post(owner_.get(), fiber::msg_ref_t(new data_msg_t(this, bytes, net_address_t(ip, port))));
}

}  // namespace tqnet
