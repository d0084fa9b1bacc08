// The real executable's Wake-on-LAN service at the loopback test relay, in
// a machine A of the test's own: a network namespace joined to a second one,
// B, by a veth pair. A's registration, its weekly repetition, the group list
// from a frontend and the relay's wake push, whose magic packet B hears.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/service_packets.h"
#include "service/core/service_process_test_util.h"
#include "service/core/support_queue_test_util.h"
#include "service/wol/wol_registration.h"
#include "service/wol/wol_sender.h"
#include "testing/relay_notices.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::service_link_t;
using test::service_process_t;

constexpr std::uint8_t a_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x0a, 0x01};
constexpr std::uint8_t target_mac[6] = {0x02, 0x00, 0x00, 0x00, 0x0b, 0x07};
// 29 December 2026 12:00 UTC: a day and a half before this MAC set's week ends.
constexpr std::uint64_t start_us = 1'798'545'600'000'000ull;
constexpr std::uint64_t week_us = 7ull * 24 * 3600 * 1'000'000;

// Two namespaces of the test's own: A (10.9.0.1/24 on a0) and B
// (10.9.0.2/24 on b0), IPv4 only, so A's only interface address is a0's.
class two_machines_t {
 public:
  two_machines_t()
      : a_("kvwa-" + std::to_string(::getpid())), b_("kvwb-" + std::to_string(::getpid())) {
    if (::geteuid() != 0) {
      why_ = "network namespaces need root";
      return;
    }
    const std::string in_a = "ip -n " + a_ + " ", in_b = "ip -n " + b_ + " ";
    for (const std::string& step :
         {"ip netns add " + a_, "ip netns add " + b_,
          "ip netns exec " + a_ + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1",
          "ip netns exec " + a_ + " sysctl -qw net.ipv6.conf.default.disable_ipv6=1",
          "ip netns exec " + b_ + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1",
          in_a + "link set lo up", in_b + "link set lo up",
          in_a + "link add a0 address 02:00:00:00:0a:01 type veth peer name b0 netns " + b_,
          in_a + "addr add 10.9.0.1/24 dev a0", in_b + "addr add 10.9.0.2/24 dev b0",
          in_a + "link set a0 up", in_b + "link set b0 up",
          // A tunnel device has no hardware address.
          in_a + "tuntap add mode tun name t0", in_a + "addr add 10.10.0.1/24 dev t0",
          in_a + "link set t0 up"}) {
      if (std::system((step + " >/dev/null 2>&1").c_str()) != 0) {
        why_ = "set-up failed at: " + step;
        return;
      }
    }
    ok_ = true;
  }
  ~two_machines_t() {
    for (const std::string& name : {a_, b_})
      std::system(("ip netns del " + name + " >/dev/null 2>&1").c_str());
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // The calling thread moves into A or B.
  bool enter(bool a) const {
    const int fd = ::open(("/run/netns/" + (a ? a_ : b_)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
  }

 private:
  std::string a_, b_;
  bool ok_ = false;
  std::string why_;
};

// A socket in B on UDP port 9; bound before the wake, so nothing is lost.
int port_9_listener() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(wol_port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string datagram(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return std::string();
  char buffer[256];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The MAC registrations (0x32 kind 1) the relay got, each as its MAC bytes.
std::vector<std::string> registrations(const ::testing::test_relay_t& relay) {
  std::vector<std::string> found;
  for (const auto& frame : relay.frames()) {
    // tag (2), type, revision, request id (4), kind, zero (4), count (4)
    if (!frame.from_client || frame.type != 0x32 || frame.raw.size() < 17 || frame.raw[8] != 1)
      continue;
    found.emplace_back(frame.raw.begin() + 17, frame.raw.end());
  }
  return found;
}

std::vector<std::uint8_t> kinds_sent(const ::testing::test_relay_t& relay) {
  std::vector<std::uint8_t> kinds;
  for (const auto& frame : relay.frames())
    if (frame.from_client && frame.type == 0x32 && frame.raw.size() > 8)
      kinds.push_back(frame.raw[8]);
  return kinds;
}

std::string setting(const std::filesystem::path& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return std::string();
}

class wol_service_process_test : public test::ipc_test_t {
 protected:
  std::unique_ptr<service_process_t> start(const std::string& settings, std::uint64_t clock_us) {
    for (const char* dir : {"etc/korvane", "var/log"})
      std::filesystem::create_directories(root_ / dir);
    std::filesystem::remove(root_ / "var/log/korvane.trace");
    if (!settings.empty()) write("etc/korvane/system.conf", settings);
    auto service = std::make_unique<service_process_t>(
        root_.string(), prefix_.c_str(), "--local-service",
        std::vector<std::string>{"KORVANE_WOL_CLOCK_US=" + std::to_string(clock_us)});
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    return service;
  }
  static void stop(std::unique_ptr<service_process_t>& service) {
    service->terminate();
    EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
    service.reset();
  }
  std::filesystem::path system_conf() const { return root_ / "etc/korvane/system.conf"; }
};

TEST_F(wol_service_process_test, registers_weekly_keeps_the_group_list_and_wakes_on_the_lan) {
  two_machines_t machines;
  if (!machines.ok()) GTEST_SKIP() << machines.why();
  int listener = -1;
  std::thread([&] {
    ASSERT_TRUE(machines.enter(false));
    listener = port_9_listener();
  }).join();
  ASSERT_GE(listener, 0);

  std::thread([&] {
    ASSERT_TRUE(machines.enter(true));
    ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay.running());
    const std::vector<base::mac_address_t> macs = {base::mac_address_t(a_mac)};
    const std::string a_bytes(std::begin(a_mac), std::end(a_mac));

    // First start: A's one MAC goes to the relay and its digest is kept.
    auto service = start(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n", start_us);
    ASSERT_TRUE(service->log_shows("1 MAC addresses registered", 20000)) << service->log();
    ASSERT_EQ(registrations(relay), std::vector<std::string>{a_bytes});
    EXPECT_EQ(setting(system_conf(), "tq.wol.mac_hash"), wol_mac_digest(macs, start_us).c_str());

    // The relay's wake push: B hears A's magic packet for that MAC.
    std::uint32_t id = 0;
    for (const auto& client : relay.clients())
      if (client.online) id = client.id;
    ASSERT_TRUE(relay.send_to_client(
        id, ::testing::wol_wake_packet(0, {{0x02, 0x00, 0x00, 0x00, 0x0b, 0x07}})));
    const magic_packet_t magic = wol_magic_packet(base::mac_address_t(target_mac));
    EXPECT_EQ(datagram(listener, 10000), std::string(magic.begin(), magic.end())) << service->log();

    // A frontend's group list reaches the relay, system.conf and the answer;
    // a refused one leaves the list as it was.
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      ipc_namespace_t ns;
      const base::upid_t self(base::current_pid());
      ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self));
      service_link_t frontend(ns, self);
      frontend.take<wol_reply_packet_t>();
      frontend.take<relay_address_list_packet_t>();
      ASSERT_TRUE(result_is_success(frontend.writer().send(
          client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
      frontend.writer().send(wol_request_packet_t(3, {}, {7, 9}, 0, false));
      auto answer = frontend.next<wol_reply_packet_t>(15000);
      ASSERT_TRUE(answer) << service->log();
      EXPECT_TRUE(result_is_success(answer->result));
      EXPECT_EQ(answer->clients, (std::vector<std::uint32_t>{7, 9}));

      ::testing::reply_script_t refuse;
      refuse.code = 5;
      relay.script_request(0x32, refuse);
      frontend.writer().send(wol_request_packet_t(3, {}, {11}, 0, false));
      auto refused = frontend.next<wol_reply_packet_t>(15000);
      ASSERT_TRUE(refused) << service->log();
      EXPECT_FALSE(result_is_success(refused->result));
      EXPECT_EQ(refused->clients, (std::vector<std::uint32_t>{7, 9}));
      relay.clear_script(0x32);
      frontend.socket().close();
      ns.unregister_self();
    });
    EXPECT_EQ(setting(system_conf(), "tq.wol.group_sync"), "7;9");
    std::size_t groups = 0;
    for (const std::uint8_t kind : kinds_sent(relay)) groups += kind == 3;
    EXPECT_EQ(groups, 2u);

    // A real frontend's group-sync object: it adds to the list it reads,
    // the service takes it to the relay and system.conf, and the frontend's
    // listener prints the answer.
    {
      test::prepare_process_root(root_);
      test::process_console_t console(root_ / "frontend.out");
      test::role_process_t frontend(root_.string(), prefix_.c_str(), {}, console.input(), {},
                                    console.output());
      ASSERT_TRUE(console.say("wol add 12"));
      EXPECT_NE(console.line_starting("Wake-on-LAN group [7, 9, 12]: "), "")
          << console.text() << frontend.log() << service->log();
      EXPECT_EQ(setting(system_conf(), "tq.wol.group_sync"), "7;9;12");
      frontend.signal(SIGTERM);
      EXPECT_EQ(frontend.wait_exit(20000), 0) << console.text();
    }
    groups = 0;
    for (const std::uint8_t kind : kinds_sent(relay)) groups += kind == 3;
    EXPECT_EQ(groups, 3u);
    stop(service);

    // The same week again: nothing is sent; a week later: once more.
    service = start("", start_us + 3600ull * 1'000'000);
    EXPECT_TRUE(service->log_shows("The MAC registration is current", 20000)) << service->log();
    EXPECT_EQ(registrations(relay).size(), 1u);
    stop(service);
    service = start("", start_us + week_us);
    ASSERT_TRUE(service->log_shows("1 MAC addresses registered", 20000)) << service->log();
    EXPECT_EQ(registrations(relay).size(), 2u);
    EXPECT_EQ(setting(system_conf(), "tq.wol.mac_hash"),
              wol_mac_digest(macs, start_us + week_us).c_str());
    stop(service);
  }).join();
  ::close(listener);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// A relay that never answers the MAC registration holds up neither the
// main loop (the registration waits on the service's own fiber) nor its end.
TEST_F(wol_service_process_test, an_unanswered_registration_holds_up_nothing) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  ::testing::reply_script_t stall;
  stall.kind = ::testing::reply_script_t::stall;
  relay.script_request(0x32, stall);
  auto service = start(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n", start_us);
  ASSERT_TRUE(relay.wait_for_frame(
      [](const ::testing::frame_record_t& frame) { return frame.type == 0x32; },
      std::chrono::milliseconds(20000)));
  std::uint32_t id = 0;
  for (const auto& client : relay.clients())
    if (client.online) id = client.id;
  ASSERT_TRUE(relay.send_to_client(
      id, ::testing::client_notification_packet(0, 0, 77, 0x99, ::testing::bytes_t{0x99, 0x00})));
  EXPECT_TRUE(service->log_shows("Packet 0x99 of client 77 dropped", 10000)) << service->log();
  stop(service);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// `key`'s line in `file` replaced by (or added as) key=value.
void put_setting(const std::filesystem::path& file, const std::string& key,
                 const std::string& value) {
  std::ifstream in(file);
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) != 0) text += line + "\n";
  in.close();
  std::ofstream(file) << text << key << "=" << value << "\n";
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// True once `done` holds, trying for at most `ms`.
template <class predicate_t>
bool within(int ms, predicate_t done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The modes the relay was sent (0x32 kind 8: its last four bytes).
std::vector<std::uint32_t> modes_sent(const ::testing::test_relay_t& relay) {
  std::vector<std::uint32_t> modes;
  for (const auto& frame : relay.frames()) {
    if (!frame.from_client || frame.type != 0x32 || frame.raw.size() < 13 || frame.raw[8] != 8)
      continue;
    const std::size_t at = frame.raw.size() - 4;
    modes.push_back((std::uint32_t{frame.raw[at]} << 24) |
                    (std::uint32_t{frame.raw[at + 1]} << 16) |
                    (std::uint32_t{frame.raw[at + 2]} << 8) | frame.raw[at + 3]);
  }
  return modes;
}

// A running service takes changed settings when a client of root's says
// they changed (0x07): a new mode goes to the relay, with the registration
// checked again unless the mode is 0; a group list the relay refuses is
// written back over the changed one.
TEST_F(wol_service_process_test, a_running_service_follows_its_changed_settings) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  auto service = start(relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n", start_us);
  ASSERT_TRUE(service->log_shows("MAC addresses registered", 20000)) << service->log();
  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    ipc_namespace_t ns;
    const base::upid_t self(base::current_pid());
    ASSERT_TRUE(ns.open(prefix_, false) && ns.register_self(ipc_role_frontend, self));
    service_link_t frontend(ns, self);
    frontend.take<wol_reply_packet_t>();
    frontend.take<relay_address_list_packet_t>();
    ASSERT_TRUE(result_is_success(frontend.writer().send(
        client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
    frontend.writer().send(wol_request_packet_t(3, {}, {7}, 0, false));
    auto answer = frontend.next<wol_reply_packet_t>(15000);
    ASSERT_TRUE(answer) << service->log();
    ASSERT_TRUE(result_is_success(answer->result));

    const struct {
      std::uint32_t mode;
      bool checks_registration;
    } modes[] = {{0, false}, {2, true}};
    const std::string current = "The MAC registration is current";
    for (const auto& row : modes) {
      SCOPED_TRACE(row.mode);
      const std::size_t before = count_of(service->log(), current);
      put_setting(system_conf(), "tq.wol.mode", std::to_string(row.mode));
      frontend.writer().send(service_packet_07_t(6));
      EXPECT_TRUE(service->log_shows("Wake-on-LAN mode " + std::to_string(row.mode), 15000))
          << service->log();
      EXPECT_TRUE(within(10000, [&] {
        const std::vector<std::uint32_t> sent = modes_sent(relay);
        return !sent.empty() && sent.back() == row.mode;
      }));
      // The check after a mode other than 0 finds the registration current.
      const bool checked = within(row.checks_registration ? 10000 : 1000,
                                  [&] { return count_of(service->log(), current) > before; });
      EXPECT_EQ(checked, row.checks_registration) << service->log();
    }

    // A list the relay refuses is written back over the changed setting.
    ::testing::reply_script_t refuse;
    refuse.code = 5;
    relay.script_request(0x32, refuse);
    put_setting(system_conf(), "tq.wol.group_sync", "5");
    frontend.writer().send(service_packet_07_t(6));
    EXPECT_TRUE(service->log_shows("The relay refused the group list", 15000)) << service->log();
    EXPECT_TRUE(within(10000, [&] { return setting(system_conf(), "tq.wol.group_sync") == "7"; }))
        << setting(system_conf(), "tq.wol.group_sync");
    relay.clear_script(0x32);

    // The feature switch stops the fiber (a group request goes unanswered)
    // and starts it again.
    put_setting(system_conf(), "tq.features.wol", "false");
    frontend.writer().send(service_packet_07_t(6));
    EXPECT_TRUE(service->log_shows("Wake-on-LAN service stopping", 15000)) << service->log();
    frontend.writer().send(wol_request_packet_t(3, {}, {8}, 0, false));
    EXPECT_FALSE(frontend.next<wol_reply_packet_t>(1000));
    const std::string starting = "Wake-on-LAN service starting";
    const std::size_t started = count_of(service->log(), starting);
    put_setting(system_conf(), "tq.features.wol", "true");
    frontend.writer().send(service_packet_07_t(6));
    EXPECT_TRUE(within(15000, [&] { return count_of(service->log(), starting) > started; }))
        << service->log();
    frontend.writer().send(wol_request_packet_t(3, {}, {9}, 0, false));
    answer = frontend.next<wol_reply_packet_t>(15000);
    ASSERT_TRUE(answer) << service->log();
    EXPECT_TRUE(result_is_success(answer->result));
    frontend.socket().close();
    ns.unregister_self();
  });
  stop(service);
}

}  // namespace
}  // namespace app
