#include "testing/udp_wake_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing {

udp_wake_responder_t::udp_wake_responder_t(const std::string& address, std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  if (fd_ < 0 || ::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return;
  }
  socklen_t length = sizeof at;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
  port_ = ntohs(at.sin_port);
  thread_ = std::thread([this] { run(); });
}

udp_wake_responder_t::~udp_wake_responder_t() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void udp_wake_responder_t::add_device(const device_id_t& id, const mac_t& mac) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_[id] = mac;
}

void udp_wake_responder_t::set_answer_size(std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_size_ = size;
}

std::vector<wake_datagram_t> udp_wake_responder_t::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool udp_wake_responder_t::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (received_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void udp_wake_responder_t::run() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    std::uint8_t buffer[512];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) continue;
    wake_datagram_t datagram;
    datagram.time = std::chrono::steady_clock::now();
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    datagram.from_address = text;
    datagram.from_port = ntohs(from.sin_port);
    datagram.bytes.assign(buffer, buffer + got);
    bytes_t answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(datagram);
      if (got >= 17 && buffer[0] == 6 && answer_size_ > 0) {
        device_id_t id;
        for (std::size_t i = 0; i < id.size(); ++i) id[i] = buffer[1 + i];
        const auto device = devices_.find(id);
        if (device != devices_.end()) {
          answer.push_back(7);
          answer.insert(answer.end(), device->second.begin(), device->second.end());
          answer.resize(answer_size_, 0);
        }
      }
    }
    if (!answer.empty())
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
  }
}

}  // namespace testing
