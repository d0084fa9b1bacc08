// LAN discovery between the machines: each lists the other, neither lists
// a machine of another key text or a hidden one, and A answers on the group.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// Whether a frontend's output lists a discovered host of this id and name.
bool lists_discovered(const std::string& output, const std::string& id) {
  return output.find("discovered cid=" + id + " comp_name=" + computer_name() + " ") !=
         std::string::npos;
}

TEST_F(two_machines_test, each_frontend_lists_the_other_machine_found_on_the_lan) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::string b_id = registered_id(s.b);
  ASSERT_FALSE(b_id.empty()) << describe(s.b);
  // Both services hold the relay's key text and one network id: each
  // frontend hears of the other machine (B's within A's burst).
  EXPECT_TRUE(wait_until([&] { return lists_discovered(b_output(s), s.a_id); }, 30000))
      << session_report(s);
  EXPECT_TRUE(wait_until([&] { return lists_discovered(s.a.output_of("frontend"), b_id); }, 30000))
      << session_report(s);
  EXPECT_FALSE(lists_discovered(b_output(s), b_id)) << "B lists itself";
}

// A machine of the test's own on B's link: sealed announcements to every
// port of the group's range, one datagram each.
void announce_from_b(const world_t& s, std::uint32_t client_id, const char* key, bool hidden) {
  app::discovery_announce_t announce;
  announce.network_id = network_id;
  announce.set_hidden(hidden);
  announce.host.roster_item.client_id = client_id;
  announce.host.comp_name = "machine-c";
  app::discovery_seal_t seal(key);
  const base::auto_blob_t message = seal.build_datagram(announce);
  tqnet::fragment_reassembler_t sizes(app::discovery_engine_t::fragment_size);
  base::data::array_t<base::auto_blob_t> datagrams;
  tqnet::split_into_fragments(datagrams, sizes, message);
  std::thread([&] {
    if (!s.network.enter(network_t::machine_b)) return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (std::uint16_t port = 50001; port <= 50003; ++port) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      ::inet_pton(AF_INET, "239.255.102.18", &to.sin_addr);
      for (const base::auto_blob_t& d : datagrams)
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ::close(fd);
  }).join();
}

TEST_F(two_machines_test, a_lists_no_machine_with_another_key_text_or_hidden) {
  KV_NEED_SESSION();
  world_t& s = w();
  // Three machines announce from B's link: one sealed with another key
  // text, one hidden, and one as the machines are (which A lists: the
  // relay's key text is the one A holds).
  const auto listed = [&](std::uint32_t id) {
    return s.a.output_of("frontend").find("discovered cid=" + std::to_string(id) + " ") !=
           std::string::npos;
  };
  EXPECT_TRUE(wait_until(
      [&] {
        announce_from_b(s, 901, "another key text", false);
        announce_from_b(s, 902, discovery_key, true);
        announce_from_b(s, 903, discovery_key, false);
        if (listed(903)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return false;
      },
      30000))
      << session_report(s);
  EXPECT_FALSE(listed(901)) << "a machine of another key text is listed";
  EXPECT_FALSE(listed(902)) << "a hidden machine is listed";
}

// A UDP socket of the test in B's namespace (the calling thread's), bound
// to `ip` and `port` beside others of that port.
int b_udp_socket(const char* ip, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &at.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(two_machines_test, a_answers_a_question_from_b_link_on_the_group_not_to_its_source) {
  KV_NEED_SESSION();
  world_t& s = w();
  // A machine of the test's own on B's link asks A's service for an answer
  // from its unicast address; it listens there and on the group's port it
  // names. The answer is A's record, on the group only.
  constexpr std::uint16_t port = 47100;
  std::string on_group, on_source;
  std::thread([&] {
    if (!s.network.enter(network_t::machine_b)) return;
    const int source = b_udp_socket(network_t::address(network_t::machine_b).c_str(), port);
    const int group = b_udp_socket("239.255.102.18", port);
    ip_mreq request{};
    ::inet_pton(AF_INET, "239.255.102.18", &request.imr_multiaddr);
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (source < 0 || group < 0 ||
        ::setsockopt(group, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
      if (source >= 0) ::close(source);
      if (group >= 0) ::close(group);
      return;
    }
    app::discovery_announce_t question;
    question.network_id = network_id;
    question.port = port;
    question.set_response_needed(true);
    question.host.roster_item.client_id = 905;
    question.host.comp_name = "machine-d";
    app::discovery_seal_t seal(discovery_key);
    const base::auto_blob_t message = seal.build_datagram(question);
    tqnet::fragment_reassembler_t sizes(app::discovery_engine_t::fragment_size);
    base::data::array_t<base::auto_blob_t> datagrams;
    tqnet::split_into_fragments(datagrams, sizes, message);
    const auto receive = [](int fd, int wait_ms) {
      pollfd p{fd, POLLIN, 0};
      char bytes[20000];
      if (::poll(&p, 1, wait_ms) != 1) return std::string();
      const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
      return got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : std::string();
    };
    for (int attempt = 0; attempt < 5 && on_group.empty(); ++attempt) {
      for (std::uint16_t to_port = 50001; to_port <= 50003; ++to_port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(to_port);
        ::inet_pton(AF_INET, network_t::address(network_t::machine_a).c_str(), &to.sin_addr);
        for (const base::auto_blob_t& d : datagrams)
          ::sendto(source, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
      on_group = receive(group, 2000);
    }
    on_source = receive(source, 500);
    ::close(source);
    ::close(group);
  }).join();
  ASSERT_FALSE(on_group.empty()) << "no answer on the group" << session_report(s);
  EXPECT_TRUE(on_source.empty()) << "an answer went to the asking source";
  ASSERT_GT(on_group.size(), tqnet::fragment_header_size);
  const base::auto_blob_t answer(
      on_group.data() + tqnet::fragment_header_size,
      static_cast<std::uint32_t>(on_group.size() - tqnet::fragment_header_size));
  app::discovery_seal_t seal(discovery_key);
  app::discovery_announce_t opened;
  ASSERT_TRUE(seal.open(answer, opened));
  EXPECT_EQ(std::to_string(opened.host.client_id()), s.a_id);
  EXPECT_FALSE(opened.is_response_needed());
}

}  // namespace
}  // namespace e2e
