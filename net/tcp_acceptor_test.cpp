#include "net/tcp_acceptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_test_util.h"

namespace tqnet {
namespace {

using test::run_on_fiber;

// Records what the acceptor announces; keeps accepted sockets detached.
struct recording_owner_t : i_acceptor_owner_t {
  std::vector<std::string> calls;
  std::vector<tcp_socket_ref_t> accepted;
  int announced = 0;

  void add_local_endpoint(std::uint16_t port, std::uint32_t kind, bool ipv6) override {
    calls.push_back("add " + std::to_string(port) + " " + std::to_string(kind) +
                    (ipv6 ? " v6" : " v4"));
    ++announced;
  }
  void remove_local_endpoint(std::uint16_t port, bool ipv6) override {
    calls.push_back("remove " + std::to_string(port) + (ipv6 ? " v6" : " v4"));
    --announced;
  }
  void take_accepted(const tcp_socket_ref_t& socket) override {
    socket->detach();
    accepted.push_back(socket);
  }
};

// Listens on the IPv4 any-address at `port`; -1 when taken.
int take_port(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Three consecutive ports, the first two taken by us.
bool take_two_ports(std::uint16_t& first, std::vector<int>& fds) {
  for (std::uint16_t base = 20000; base < 60000; base += 97) {
    const int a = take_port(base);
    const int b = a >= 0 ? take_port(base + 1) : -1;
    const int c = b >= 0 ? take_port(base + 2) : -1;
    if (c >= 0) {
      ::close(c);  // free again for the acceptor
      fds = {a, b};
      first = base;
      return true;
    }
    for (int fd : {a, b})
      if (fd >= 0) ::close(fd);
  }
  return false;
}

template <class F>
bool wait_until(F done) {
  for (int i = 0; i < 500 && !done(); ++i) fiber::sleep(2);
  return done();
}

TEST(tcp_acceptor, skips_taken_ports_and_hands_over_connections) {
  std::uint16_t first = 0;
  std::vector<int> taken;
  ASSERT_TRUE(take_two_ports(first, taken));
  recording_owner_t owner;
  run_on_fiber([&](fiber::scheduler_t&) {
    {
      tcp_acceptor_t acceptor(&owner, first, 10, false);
      ASSERT_TRUE(wait_until([&] { return acceptor.is_listening(); }));
      EXPECT_EQ(acceptor.listening_port(), first + 2);

      tcp_socket_ref_t client(new tcp_socket_t);
      EXPECT_TRUE(result_is_success(
          client->connect_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)), first + 2,
                                  base::deadline_t::starting_now(2000))));
      EXPECT_TRUE(wait_until([&] { return !owner.accepted.empty(); }));
    }
    ASSERT_EQ(owner.accepted.size(), 1u);
    owner.accepted.front()->attach();
    owner.accepted.clear();
  });
  for (int fd : taken) ::close(fd);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"add " + std::to_string(first + 2) + " 0 v4",
                                                   "remove " + std::to_string(first + 2) + " v4"}));
  EXPECT_EQ(owner.announced, 0);
}

TEST(tcp_acceptor, a_single_attempt_on_a_taken_port_ends_without_listening) {
  std::uint16_t first = 0;
  std::vector<int> taken;
  ASSERT_TRUE(take_two_ports(first, taken));
  recording_owner_t owner;
  run_on_fiber([&](fiber::scheduler_t&) {
    tcp_acceptor_t acceptor(&owner, first, 1, false);
    ASSERT_TRUE(wait_until([&] { return acceptor.has_ended(); }));
    EXPECT_FALSE(acceptor.is_listening());
    EXPECT_EQ(acceptor.listening_port(), 0);
    tcp_acceptor_t none(&owner, first, 0, false);
    ASSERT_TRUE(wait_until([&] { return none.has_ended(); }));
  });
  for (int fd : taken) ::close(fd);
  EXPECT_TRUE(owner.calls.empty());
}

}  // namespace
}  // namespace tqnet
