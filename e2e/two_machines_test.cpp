// Two machines end to end: A and B in network namespaces of their own,
// joined by a bridge to a third that holds the loopback test relay. Each
// machine has its own data root, X server and korvane service; B's frontend
// reaches A's backend through them. The stages run in order on one set-up,
// each saying how far the chain works; a stage whose processes are not in
// this build skips with the reason.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/crypto/digest.h"
#include "base/crypto/tls_context.h"
#include "base/net/host_info.h"
#include "base/strings/base64.h"
#include "e2e/child_test_util.h"
#include "e2e/icmp_echo_test_util.h"
#include "e2e/machine_test_util.h"
#include "e2e/network_test_util.h"
#include "e2e/playback_test_util.h"
#include "e2e/relay_world_test_util.h"
#include "e2e/tcp_echo_test_util.h"
#include "e2e/tcp_stream_test_util.h"
#include "e2e/vnc_yardstick_test_util.h"
#include "e2e/x_clipboard_test_util.h"
#include "e2e/x_screen_test_util.h"
#include "e2e/x_window_test_util.h"
#include "net/lan_fragments.h"
#include "net/tls_context.h"
#include "net/tls_test_util.h"
#include "netservices/discovery/discovery_engine.h"
#include "netservices/discovery/discovery_seal.h"
#include "platform/audio/audio_test_util.h"
#include "platform/clipboard/uri_list.h"
#include "testing/test_relay.h"
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/extensions/XTest.h>

namespace e2e {
namespace {

// The machines' screens: small for the stages, as large as the figures ask
// (KORVANE_E2E_SCREEN, 1920x1080 by default) when the figures run.
std::string screen_size() {
  const char* asked = std::getenv("KORVANE_E2E_SCREEN");
  if (asked != nullptr && *asked != '\0') return std::string(asked) + "x24";
  return std::getenv("KORVANE_E2E_WORKLOADS") != nullptr ? "1920x1080x24" : "640x400x24";
}
constexpr char a_password[] = "Tr0ub4dor&3-horse-Battery";
// What the relay hands out as the LAN discovery key, and the machines' network.
constexpr char discovery_key[] = "e2e discovery key text";
constexpr char network_id[] = "korvane-e2e";

// Everything the stages share, made once.
struct world_t : setup_state_t {
  network_t network;
  // A sound server with a null sink per machine (their sockets are files,
  // which every namespace reaches); none when pulseaudio is missing.
  std::unique_ptr<platform::test::pulse_server_t> a_sound, b_sound;
  // A client on each, so neither ends for want of one while no session plays.
  std::unique_ptr<child_t> a_sound_client, b_sound_client;
  std::unique_ptr<testing::test_relay_t> relay;
  machine_t a{network, network_t::machine_a, "a"};
  machine_t b{network, network_t::machine_b, "b"};
  child_t* a_service = nullptr;
  child_t* b_service = nullptr;
  child_t* a_frontend = nullptr;  // the console user's on A, which starts A's backend
  child_t* b_frontend = nullptr;  // the one that opens the session
  // The writing end of B's frontend's stdin: its commands after the password.
  struct owned_fd_t {
    int fd = -1;
    ~owned_fd_t() {
      if (fd >= 0) ::close(fd);
    }
  } b_commands;
  std::string a_id;
  bool session_running = false;
  std::size_t b_output_mark = 0;  // where the output of B's current frontend begins
  // Both machines reach the TUN device (the VPN stages skip without).
  bool tunnel_device = true;
  // Members end in reverse: the machines' processes before the relay they
  // are linked to, the relay before its namespace.
};

class two_machines_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world_ = new world_t;
    world_t& w = *world_;
    if (!start_network_and_relay(w.network, w.a, w.b, w.relay, w)) return;
    w.relay->set_named_value("discovery.key", discovery_key);
    for (machine_t* m : {&w.a, &w.b}) {
      std::string why;
      if (!m->start_display(screen_size(), why)) {
        (why.find("not installed") != std::string::npos ? w.unavailable : w.broken) = why;
        return;
      }
      m->add_settings(w.relay->client_settings_text("r1"));
      m->add_settings(std::string("tq.tqnet.network_id=") + network_id + "\n");
      // The VPN stages need it; the others run without.
      w.tunnel_device = m->provide_tunnel_device() && w.tunnel_device;
      // Both services trace the files their sessions receive.
      m->add_settings("tq.features.file_transfer_log=true\n");
    }
    w.a_sound = std::make_unique<platform::test::pulse_server_t>();
    w.b_sound = std::make_unique<platform::test::pulse_server_t>();
    if (w.a_sound->running() && w.b_sound->running()) {
      w.a.use_sound_server(w.a_sound->server());
      w.b.use_sound_server(w.b_sound->server());
      const std::string pactl = find_program("pactl");
      auto client = [&](const platform::test::pulse_server_t& sound) {
        spawn_t spec;
        spec.argv = {pactl, "subscribe"};
        spec.env = {"PULSE_SERVER=" + sound.server(), "PATH=/usr/bin:/bin"};
        return std::make_unique<child_t>(spec);
      };
      if (!pactl.empty()) {
        w.a_sound_client = client(*w.a_sound);
        w.b_sound_client = client(*w.b_sound);
      }
    }
    // Someone sits at A's console: the backend runs for that user, whose
    // home is the machine's own (see machine_test_util.h). B has nobody
    // there, so its per-user service keeps its settings with the system's.
    w.a.mark_console_user();
    // Every permission is off by default; A's system settings let password
    // sessions hear the machine's sound, drive its keyboard and pointer,
    // share its clipboard and be recorded (only the recording stage's B
    // asks). Written before A's service starts, which reads them then.
    w.a.add_settings(
        "tq.security.permission_profiles._unattended_access.permissions.audio=1\n"
        "tq.security.permission_profiles._unattended_access.permissions.input=1\n"
        "tq.security.permission_profiles._unattended_access.permissions.clipboard=1\n"
        "tq.security.permission_profiles._unattended_access.permissions.clipboard_files=1\n"
        "tq.security.permission_profiles._unattended_access.permissions.record_session=1\n"
        "tq.security.permission_profiles._unattended_access.permissions.file_manager=1\n"
        "tq.security.permission_profiles._unattended_access.permissions.tcp_tunnel=1\n"
        "tq.security.permission_profiles._unattended_access.permissions.vpn=1\n"
        // B's Keyboard menu offers the secure attention sequence.
        "tq.security.permission_profiles._unattended_access.permissions.sas=1\n"
        // B's session may ask for A's input block (which A cannot offer).
        "tq.security.permission_profiles._unattended_access.permissions.block_input=1\n"
        // B's information popover shows A's system information.
        "tq.security.permission_profiles._unattended_access.permissions.sysinfo=1\n"
        // No desktop picture is offered: B draws A's thumbnail from the screen.
        "tq.privacy.bkgnd.show=0\n");
    // A is the unattended machine: the system-wide service with a password.
    // B is a user's desktop: a per-user service that its frontend starts.
    // A's backend runs without its accept window here (also when A's
    // frontend starts it): the stages compare A's still screen, on which
    // the window's session clock would run.
    w.a_service = &w.a.start({"--service"}, "service", {"KORVANE_ACCEPT_WINDOW=0"});
    w.b_service = &w.b.start({"--local-service"}, "service", {"KORVANE_SERVICE_IDLE_MS=0"});
    for (auto [m, service] : {std::pair{&w.a, w.a_service}, std::pair{&w.b, w.b_service}}) {
      if (!service_ready(*m, *service)) {
        w.broken = "the service of machine " + m->name() + " did not start" + describe(*m);
        return;
      }
    }
    const command_result_t set = w.a.run({"--set-password"}, std::string(a_password) + "\n");
    if (set.code() != 0) w.broken = "the password of machine A was not set: " + set.out;
  }
  static void TearDownTestSuite() {
    keep_machine_logs({&world_->a, &world_->b});
    delete world_;
    world_ = nullptr;
  }

  static world_t& w() { return *world_; }

  static world_t* world_;
};

world_t* two_machines_test::world_ = nullptr;

#define KV_NEED_WORLD() KV_NEED_SETUP(*world_)

TEST_F(two_machines_test, both_services_register_at_the_relay_under_their_ids) {
  KV_NEED_WORLD();
  for (const machine_t* m : {&w().a, &w().b}) {
    SCOPED_TRACE("machine " + m->name());
    const std::string id = registered_id(*m);
    ASSERT_TRUE(std::regex_match(id, std::regex("[1-9][0-9]*"))) << "id " << id << describe(*m);
    // The relay knows the client under that id, reached across the bridge
    // from the machine's own address.
    bool found = false;
    for (const testing::client_record_t& client : w().relay->clients()) {
      if (std::to_string(client.id) != id) continue;
      found = true;
      EXPECT_TRUE(client.online);
      EXPECT_EQ(client.observed_address, m->address());
    }
    EXPECT_TRUE(found) << "the relay has no client " << id;
  }
  EXPECT_NE(registered_id(w().a), registered_id(w().b));
}

// Why the roles a session needs are not in this build, or empty. Probed in
// a root and IPC prefix of their own, so a role that is there finds no
// service to disturb.
std::string missing_roles() {
  const data_root_t root("probe");
  std::string missing;
  for (const char* option : {"--frontend", "--backend"}) {
    spawn_t spec;
    spec.argv = {KORVANE_EXECUTABLE, option};
    spec.env = {"KORVANE_ROOT=" + root.path().string(),
                "KORVANE_IPC_PREFIX=probe" + std::to_string(::getpid()), "PATH=/usr/bin:/bin"};
    if (run_command(spec, "", 2000).out.find("is not part of this build") != std::string::npos)
      missing += std::string(missing.empty() ? "" : ", ") + option;
  }
  return missing.empty() ? "" : "no role in this build for " + missing;
}

// What B's current frontend printed.
std::string b_output(const world_t& s) { return s.b.output_of("frontend").substr(s.b_output_mark); }

std::string session_report(const world_t& s) {
  return "\n--- B frontend ---\n" + tail_of(b_output(s)) + "\n--- A frontend ---\n" +
         tail_of(s.a.output_of("frontend")) + describe(s.a) + describe(s.b);
}

// Log lines by which a process says a piece of the session's road is not
// built yet, and what the stage then reports.
constexpr struct {
  const char* line;
  const char* reason;
} not_built_yet[] = {
    {"No outgoing session host in this build", "B's service has no outgoing session host yet"},
    {"No incoming session host in this build", "A's service has no incoming session host yet"},
    {"no accept window for the session", "A's backend has no accept window for the session yet"},
    {"session.out - no remote screen", "B's frontend gives its session no remote screen yet"},
};

// Why the road stops early on one of the machines, or empty.
std::string road_not_built(const world_t& s) {
  const std::string logs = s.a.service_log() + s.b.service_log();
  for (const auto& entry : not_built_yet)
    if (logs.find(entry.line) != std::string::npos) return entry.reason;
  return {};
}

// Where A's console user "types" chat lines for A's backend.
std::filesystem::path a_chat_input(const world_t& s) { return s.a.root() / "tmp/a_chat_input.txt"; }

// One line as A's console user appends it to that file.
bool a_types_line(const world_t& s, const std::string& line) {
  const int fd = ::open(a_chat_input(s).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

std::string frame_dump_path(const world_t& s) { return (s.b.root() / "tmp/b_frame.png").string(); }

// Starts B's frontend on a session to A and waits (bounded) until it runs,
// ends, or a service says a piece of the road is missing; false when the
// frontend could not be started at all. The copy of B's frame and the
// present lines are asked for; a frontend without them says nothing of either.
bool open_b_session(world_t& s) {
  s.b_output_mark = s.b.output_of("frontend").size();
  if (s.b_commands.fd >= 0) ::close(s.b_commands.fd);
  s.b_commands.fd = -1;
  s.b_frontend =
      &s.b.start({"--frontend", "--headless-connect", s.a_id, "--password-stdin"}, "frontend",
                 {"KORVANE_FRAME_DUMP=" + frame_dump_path(s), "KORVANE_PRESENT_PROBE=1"},
                 std::string(a_password) + "\n", &s.b_commands.fd);
  wait_until(
      [&] {
        return !s.b_frontend->running() || !road_not_built(s).empty() ||
               b_output(s).find("session started") != std::string::npos;
      },
      40000);
  s.session_running =
      s.b_frontend->running() && b_output(s).find("session started") != std::string::npos;
  return s.b_frontend->pid() > 0;
}

TEST_F(two_machines_test, b_opens_a_session_to_a_with_its_password) {
  KV_NEED_WORLD();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  world_t& s = w();
  s.a_id = registered_id(s.a);
  ASSERT_FALSE(s.a_id.empty()) << describe(s.a);
  // A's console user runs a frontend: it answers the service's backend
  // request by starting the backend on A's display. The backend, which has
  // no window here, takes that user's chat lines from a file of theirs.
  s.a_frontend =
      &s.a.start({"--frontend"}, "frontend",
                 {"KORVANE_CHAT_INPUT=" + a_chat_input(s).string(), "KORVANE_ACCEPT_WINDOW=0"});
  ASSERT_TRUE(wait_until([&] { return !s.a.pids_of("--frontend").empty(); }, 5000));
  // Its main window comes up on A's desktop before the stages below draw
  // there (bounded: they cover it, they need not wait for it).
  {
    x_screen_t a_screen(s.a.display(), s.a.netns_fd());
    if (a_screen.open()) wait_until([&] { return a_screen.shown_top_levels() > 0; }, 20000);
  }
  ASSERT_TRUE(open_b_session(s)) << session_report(s);
  if (const std::string missing = road_not_built(s); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(s.session_running) << session_report(s);
  // A's service admitted it and A's backend took the session. B may say so
  // before A's frontend has its backend process running (seen under load).
  EXPECT_TRUE(wait_until([&] { return !s.a.pids_of("--backend").empty(); }, 10000))
      << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] { return s.a.service_log().find("session link accepted") != std::string::npos; }, 5000))
      << session_report(s);
}

#define KV_NEED_SESSION()                                                          \
  do {                                                                             \
    KV_NEED_WORLD();                                                               \
    if (!w().session_running) GTEST_SKIP() << "no session runs (the stage above)"; \
  } while (false)

// B's frontend's lines that begin with `prefix`, in order.
std::vector<std::string> b_lines(const world_t& s, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream lines(b_output(s));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// B's network notices ("network cur_relay=... activity=...") in order.
std::vector<std::string> network_lines(const world_t& s) {
  return b_lines(s, "network cur_relay=");
}

// B's relay-state notices ("relay state=<n> (<name>) fatal_result=...") in order.
std::vector<std::string> relay_state_lines(const world_t& s) { return b_lines(s, "relay state="); }

TEST_F(two_machines_test, b_frontend_reports_the_relay_link_its_service_runs_on) {
  KV_NEED_SESSION();
  world_t& s = w();
  // The network-status notice as a user interface gets it: the relay B's
  // service is connected to, the method and the link's cipher.
  EXPECT_TRUE(wait_until([&] { return !network_lines(s).empty(); }, 5000)) << session_report(s);
  const std::string line = network_lines(s).empty() ? "" : network_lines(s).back();
  EXPECT_NE(line.find("cur_relay=" + std::string(relay_address) + " "), std::string::npos) << line;
  EXPECT_EQ(line.find("cur_method= "), std::string::npos) << line;
  EXPECT_EQ(line.find("cur_cipher= "), std::string::npos) << line;
  // The connection-state notice: B's service is online at the relay.
  ASSERT_FALSE(relay_state_lines(s).empty()) << session_report(s);
  EXPECT_EQ(relay_state_lines(s).back().rfind("relay state=2 (online)", 0), 0u)
      << relay_state_lines(s).back();
}

// The computer name both machines announce: they share the host's name.
std::string computer_name() {
  const std::string name = base::host_name().c_str();
  return name.substr(0, name.find('.'));
}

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

// The frame B's frontend shows, copied on request; empty when the frontend
// offers no copy (it names the file at its start when it does).
// The picture a viewer writes to `path` when `ask` signals it.
rgb_image_t dumped_frame(const std::string& path, const std::function<void()>& ask) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  ask();
  // A viewer with a frame writes it at once (under load that takes more
  // than a second: a wait that ends early reads as "no frame"); one without
  // writes nothing.
  if (!wait_until([&] { return std::filesystem::exists(path); }, 3000)) return {};
  return read_png(path);
}

rgb_image_t b_frame(const world_t& s) {
  if (s.b.service_log().find("frame dump to") == std::string::npos) return {};
  return dumped_frame(frame_dump_path(s), [&] { s.b_frontend->signal(SIGUSR1); });
}

// Whether B shows a frame within 10 s (the first one follows the session's start).
bool b_has_frame(const world_t& s) {
  return wait_until([&] { return !b_frame(s).empty(); }, 10000);
}

// Why b_frame gives nothing: no copy offered, or no frame to copy yet.
std::string no_frame_reason(const world_t& s) {
  return s.b.service_log().find("frame dump to") == std::string::npos
             ? "the frontend gives no copy of the frame it rendered yet"
             : "no frame has reached B yet (its frontend has nothing to copy)";
}

// B's frame once it shows `wanted` closely enough (bounded), else the last
// one. A moment without a copy (a new session's first frame still on its
// way, a dump slow under load) is waited through like a frame that differs.
rgb_image_t b_frame_matching(const world_t& s, const rgb_image_t& wanted, double min_psnr) {
  rgb_image_t seen;
  wait_until(
      [&] {
        rgb_image_t now = b_frame(s);
        if (!now.empty()) seen = std::move(now);
        return !seen.empty() && psnr(seen, wanted) >= min_psnr;
      },
      15000);
  return seen;
}

// Both pictures beside the machines' logs when the stage failed (KORVANE_E2E_LOGS).
void keep_pictures_on_failure(const std::string& stage, const rgb_image_t& shown,
                              const rgb_image_t& seen) {
  const char* dir = std::getenv("KORVANE_E2E_LOGS");
  if (dir == nullptr || !::testing::Test::HasFailure()) return;
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  write_png(shown, std::string(dir) + "/" + stage + "_a_screen.png");
  write_png(seen, std::string(dir) + "/" + stage + "_b_saw.png");
}

// Where the demo wants its pictures (scripts/demo.sh), or empty.
std::string pictures_dir() {
  const char* dir = std::getenv("KORVANE_E2E_PICTURES");
  return dir != nullptr ? dir : "";
}

TEST_F(two_machines_test, a_picture_drawn_on_a_appears_in_the_frame_b_renders) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  a_screen.draw_test_picture(1);
  const rgb_image_t shown = a_screen.grab();
  ASSERT_FALSE(shown.empty());
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(shown, pictures_dir() + "/a_screen.png"));
  }
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  // The default level is lossy: close, not equal.
  const rgb_image_t seen = b_frame_matching(s, shown, 30);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(seen, pictures_dir() + "/b_saw.png"));
  }
  ASSERT_EQ(seen.width, shown.width);
  ASSERT_EQ(seen.height, shown.height);
  const double db = psnr(seen, shown);
  std::printf("[ figures ] picture at the default level: PSNR %.1f dB\n", db);
  EXPECT_GE(db, 30) << session_report(s);
  keep_pictures_on_failure("default_level", shown, seen);
}

// One command line to B's frontend; false when the pipe took none of it.
bool b_command(world_t& s, const std::string& line) {
  // A frontend that ended leaves a pipe without a reader: an error, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string text = line + "\n";
  return s.b_commands.fd >= 0 &&
         ::write(s.b_commands.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Keys and buttons a window on A took, against those expected: the key or
// button, its symbol, Shift and the first button held, and where a button
// went.
void expect_inputs(const std::vector<x_input_seen_t>& seen,
                   const std::vector<x_input_seen_t>& expected) {
  for (std::size_t i = 0; i < seen.size() && i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].type, expected[i].type) << i;
    EXPECT_EQ(seen[i].detail, expected[i].detail) << i;
    EXPECT_EQ(seen[i].sym, expected[i].sym) << i;
    EXPECT_EQ(seen[i].state & (ShiftMask | Button1Mask), expected[i].state) << i;
    if (expected[i].type == ButtonPress || expected[i].type == ButtonRelease) {
      EXPECT_EQ(seen[i].x, expected[i].x) << i;
      EXPECT_EQ(seen[i].y, expected[i].y) << i;
    }
  }
}

TEST_F(two_machines_test, keys_and_pointer_from_b_reach_a_window_on_a) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  // Two places in turn, so a pointer that was already there proves nothing.
  for (const auto& [x, y] : {std::pair{37, 23}, std::pair{101, 77}}) {
    ASSERT_TRUE(b_command(s, "pointer " + std::to_string(x) + " " + std::to_string(y)));
    int at_x = -1;
    int at_y = -1;
    const bool moved = wait_until(
        [&] {
          std::tie(at_x, at_y) = a_screen.pointer();
          return at_x == x && at_y == y;
        },
        3000);
    ASSERT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
    EXPECT_TRUE(moved) << "A's pointer at " << at_x << "," << at_y << session_report(s);
  }
  // Keys and a click typed on B land in a focused window on A as the
  // server's own layout reads them. B names program key numbers; A's
  // backend presses the X key codes of its keyboard table.
  x_test_window_t window(s.a.display(), s.a.netns_fd(), 200, 150, 160, 120);
  ASSERT_TRUE(window.ready());
  const struct {
    const char* name;
    std::vector<std::string> commands;
    std::vector<x_input_seen_t> expected;
  } cases[] = {
      {"a letter",
       {"key 47 down", "key 47 up"},
       {{KeyPress, 38, XK_a, 0}, {KeyRelease, 38, XK_a, 0}}},
      {"with Shift held",
       {"key 59 down", "key 47 down", "key 47 up", "key 59 up"},
       {{KeyPress, 50, XK_Shift_L, 0},
        {KeyPress, 38, XK_A, ShiftMask},
        {KeyRelease, 38, XK_A, ShiftMask},
        {KeyRelease, 50, XK_Shift_L, ShiftMask}}},
      {"return and escape",
       {"key 58 down", "key 58 up", "key 2 down", "key 2 up"},
       {{KeyPress, 36, XK_Return, 0},
        {KeyRelease, 36, XK_Return, 0},
        {KeyPress, 9, XK_Escape, 0},
        {KeyRelease, 9, XK_Escape, 0}}},
      {"a click inside the window",
       {"click 250 200 1"},
       {{ButtonPress, 1, 0, 0, 250, 200}, {ButtonRelease, 1, 0, Button1Mask, 250, 200}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(window.focused());
    for (const std::string& command : c.commands) ASSERT_TRUE(b_command(s, command));
    const std::vector<x_input_seen_t> seen = window.take(c.expected.size(), 3000);
    EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
    ASSERT_EQ(seen.size(), c.expected.size()) << session_report(s);
    expect_inputs(seen, c.expected);
  }
}

// Text typed on B arrives on A as it was written, with A's Caps Lock on,
// also characters A's layout lacks.
TEST_F(two_machines_test, text_typed_on_b_arrives_whole_under_a_caps_lock_on_a) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  x_test_window_t window(s.a.display(), s.a.netns_fd(), 200, 150, 160, 120);
  ASSERT_TRUE(window.ready());
  a_screen.lock_caps(true);
  // CJK characters from U+4E00 in UTF-8, read as their Unicode keysyms.
  std::string text = "aB";
  std::vector<KeySym> expected = {XK_a, XK_a, XK_B};
  for (std::uint32_t c = 0x4e00; c < 0x4e0c; ++c) {
    text += static_cast<char>(0xe0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    text += static_cast<char>(0x80 | (c & 0x3f));
    expected.push_back(0x01000000 | c);
  }
  // B's own lock is off: the key comes in lower case, the text as typed.
  for (const std::string& command :
       {std::string("key 47 down"), std::string("key 47 up"), "text " + text,
        std::string("key 2 down"), std::string("key 2 up")}) {
    ASSERT_TRUE(b_command(s, command));
  }
  std::vector<KeySym> typed;
  for (int round = 0; round < 200; ++round) {
    const std::vector<x_input_seen_t> seen = window.take(1, 10000);
    if (seen.empty()) break;
    if (seen[0].type != KeyPress) continue;
    if (seen[0].sym == XK_Escape) break;
    if (seen[0].sym != XK_Shift_L && seen[0].sym != XK_Caps_Lock) typed.push_back(seen[0].sym);
  }
  a_screen.lock_caps(false);
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
  EXPECT_EQ(typed, expected) << session_report(s);
}

TEST_F(two_machines_test, clipboard_text_copied_on_either_side_arrives_on_the_other) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::string run = std::to_string(::getpid());
  // B's frontend copies onto B's desktop clipboard; A's backend puts what
  // arrives on A's. Text beyond ASCII, as the channel carries UTF-16.
  const std::string from_b = "copied on B \xc3\xa4\xe2\x9c\x93 " + run;
  ASSERT_TRUE(b_command(s, "clipboard " + from_b));
  std::optional<std::string> on_a;
  EXPECT_TRUE(wait_until(
      [&] {
        on_a = x_clipboard_text(s.a.display(), s.a.netns_fd(), 300);
        return on_a == from_b;
      },
      8000))
      << "A's clipboard: " << on_a.value_or("(none)") << session_report(s);
  EXPECT_EQ(x_clipboard_text(s.b.display(), s.b.netns_fd()), from_b);
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);

  // A program on A copies; B's desktop clipboard gets it.
  const std::string from_a = "copied on A\tline one\nline two " + run;
  x_clipboard_owner_t owner(s.a.display(), s.a.netns_fd(), from_a);
  ASSERT_TRUE(owner.owning());
  std::optional<std::string> on_b;
  EXPECT_TRUE(wait_until(
      [&] {
        on_b = x_clipboard_text(s.b.display(), s.b.netns_fd(), 300);
        return on_b == from_a;
      },
      8000))
      << "B's clipboard: " << on_b.value_or("(none)") << " (A's owner served " << owner.served()
      << " requests)" << session_report(s);
}

TEST_F(two_machines_test, a_chat_line_from_b_arrives_at_a) {
  KV_NEED_SESSION();
  world_t& s = w();
  // A shows a line where its user reads the chat: the log of the session's
  // peer, beside the sender's name. B's log keeps the line it sent.
  const std::string line = "hello A, from B " + std::to_string(::getpid());
  ASSERT_TRUE(b_command(s, "chat " + line));
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.a.root()).find(": " + line) != std::string::npos; }, 8000))
      << "A's chat logs: " << chat_logs(s.a.root()) << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.b.root()).find(": " + line) != std::string::npos; }, 3000))
      << "B's chat logs: " << chat_logs(s.b.root()) << session_report(s);
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
}

TEST_F(two_machines_test, a_chat_line_from_a_arrives_at_b) {
  KV_NEED_SESSION();
  world_t& s = w();
  // A's console user types a line into the session's chat (the backend's
  // chat input); B's session shows it in the chat log of its peer, and A's
  // log keeps it beside B's lines.
  const std::string line = "hello B, from A " + std::to_string(::getpid());
  ASSERT_TRUE(a_types_line(s, line)) << a_chat_input(s);
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.b.root()).find(": " + line) != std::string::npos; }, 8000))
      << "B's chat logs: " << chat_logs(s.b.root()) << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] { return chat_logs(s.a.root()).find(": " + line) != std::string::npos; }, 3000))
      << "A's chat logs: " << chat_logs(s.a.root()) << session_report(s);
}

// The next line of B's frontend after `from` that begins with `prefix` and
// holds `part` (bounded); empty when none came. `from` moves past it.
std::string b_wait_line(const world_t& s, const std::string& prefix, std::size_t& from,
                        const std::string& part = "", int ms = 20000) {
  std::string found;
  wait_until(
      [&] {
        const std::string out = b_output(s);
        for (std::size_t end = out.find('\n', from); end != std::string::npos;
             end = out.find('\n', from)) {
          const std::string line = out.substr(from, end - from);
          from = end + 1;
          if (line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos) {
            found = line;
            return true;
          }
        }
        return false;
      },
      ms);
  return found;
}

// The operation id of an "fm op <id> ..." line.
std::string op_id(const std::string& line) {
  const std::size_t at = std::string("fm op ").size();
  return line.substr(at, line.find(' ', at) - at);
}

// B asks A for its system information, as the session window's
// information popover does: A's incoming session collects its record (A's
// settings grant the permission) and B's session hands it on.
TEST_F(two_machines_test, b_asks_a_for_its_system_information) {
  KV_NEED_SESSION();
  world_t& s = w();
  std::size_t from = b_output(s).size();
  ASSERT_TRUE(b_command(s, "sysinfo"));
  const std::string line = b_wait_line(s, "sysinfo ", from, "", 15000);
  EXPECT_EQ(line.rfind("sysinfo host=" + computer_name(), 0), 0U)
      << "B's line: " << line << session_report(s);
  EXPECT_EQ(line.find(" cards=0 "), std::string::npos) << line;
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string bytes_of(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 167 + seed * 13) >> 2);
  return bytes;
}

// The first file named `name` below `root` outside `skip` (bounded walk);
// empty when none.
std::filesystem::path find_below(const std::filesystem::path& root, const std::string& name,
                                 const std::filesystem::path& skip) {
  std::error_code failed;
  int seen = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, failed);
       !failed && it != std::filesystem::recursive_directory_iterator() && seen < 200000;
       it.increment(failed), ++seen) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().filename() == name && it->is_regular_file()) return it->path();
  }
  return {};
}

// A copied selection of files and a folder on `root`: its paths, and the
// relative names with their bytes.
struct copied_set_t {
  std::filesystem::path top;
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::string>> files;
};

copied_set_t copied_set(const std::filesystem::path& top, const std::string& tag, std::size_t big) {
  copied_set_t set;
  set.top = top;
  std::filesystem::remove_all(top);
  set.files = {{tag + ".bin", bytes_of(big, 3)},
               {tag + "_empty", ""},
               {tag + " folder/inner.txt", "inner text " + tag},
               {tag + " folder/deeper/" + tag + "_more.bin", bytes_of(300000, 4)},
               // A backslash is a character of a Linux name.
               {tag + " folder/back\\slash.txt", "backslash " + tag}};
  for (const auto& [name, bytes] : set.files) put_file(top / name, bytes);
  set.paths = {(top / (tag + ".bin")).string(), (top / (tag + "_empty")).string(),
               (top / (tag + " folder")).string()};
  return set;
}

// Every file of `set` under `folder`, byte-exact.
void expect_pasted(const copied_set_t& set, const std::filesystem::path& folder) {
  for (const auto& [name, bytes] : set.files) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << folder / name;
    EXPECT_TRUE(file_text(folder / name) == bytes) << folder / name;
  }
}

// The file-transfer trace below a machine's root.
std::string transfer_trace(const std::filesystem::path& root) {
  const std::filesystem::path at = find_below(root, "file_transfer_trace.txt", {});
  return at.empty() ? std::string() : file_text(at);
}

// B pastes what the peer copied last: the command is repeated until B's
// session knows of the offer (bounded). Returns the paste's folder from the
// line B prints once every file came; empty when none came.
std::string b_pastes(world_t& s, std::size_t& at, int ms) {
  // Once B's frontend says the peer offers files, the paste is taken (a
  // refusal would show in the later stages' checks).
  if (b_wait_line(s, "clipboard files offered", at, "", 20000).empty()) return {};
  if (!b_command(s, "paste")) return {};
  if (b_wait_line(s, "clipboard files pasting", at, "", 10000).empty()) return {};
  const std::string line = b_wait_line(s, "clipboard files pasted into ", at, "", ms);
  return line.empty() ? std::string()
                      : line.substr(std::string("clipboard files pasted into ").size());
}

// Files and a folder copied on either side are pasted on the other: A's
// desktop clipboard held by a program offering them as a file list, pasted
// by B's paste command; B's clipboard likewise, pasted by a program asking
// A's clipboard for its file list. Each lands byte-exact in a fresh folder
// below the receiving user's incoming folder, and both services trace it.
TEST_F(two_machines_test, clipboard_files_copied_on_either_side_are_pasted_on_the_other) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::string run = std::to_string(::getpid());
  // The desktop's opener on each machine notes what it was asked to open.
  for (machine_t* m : {&s.a, &s.b}) {
    const std::filesystem::path opener = m->root() / "usr/bin/xdg-open";
    put_file(opener,
             "#!/bin/sh\necho \"$1\" >> '" + (m->root() / "tmp/xdg_opened.txt").string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  }
  const copied_set_t from_a =
      copied_set(s.a.root() / ("tmp/clip_" + run), "from_a_" + run, 3 * 256005 + 11);
  std::size_t at = b_output(s).size();
  std::filesystem::path on_b;
  {
    x_clipboard_owner_t owner(s.a.display(), s.a.netns_fd(),
                              platform::format_uri_list(from_a.paths), true);
    ASSERT_TRUE(owner.owning());
    on_b = b_pastes(s, at, 60000);
    ASSERT_FALSE(on_b.empty()) << "A's owner served " << owner.served() << session_report(s);
  }
  EXPECT_EQ(on_b.parent_path().filename(), "incoming") << on_b;
  EXPECT_EQ(on_b.string().rfind(s.b.root().string(), 0), 0u) << on_b;
  expect_pasted(from_a, on_b);

  const copied_set_t from_b =
      copied_set(s.b.root() / ("tmp/clip_" + run), "from_b_" + run, 2 * 256005);
  {
    x_clipboard_owner_t owner(s.b.display(), s.b.netns_fd(),
                              platform::format_uri_list(from_b.paths), true);
    ASSERT_TRUE(owner.owning());
    // A program on A pastes: it asks A's clipboard for the files and gets an
    // empty list once B's offer is there, which starts the fetch.
    std::optional<std::string> asked;
    EXPECT_TRUE(wait_until(
        [&] {
          asked = x_clipboard_convert(s.a.display(), s.a.netns_fd(), "text/uri-list", 300);
          return asked && asked->empty();
        },
        20000))
        << "B's owner served " << owner.served() << session_report(s);
  }
  // A's console user's incoming folder, as the test sees A's home.
  const std::filesystem::path a_incoming = s.a.user_data_dir() / "incoming";
  const std::string deepest = from_b.files[3].first;
  std::filesystem::path on_a;
  EXPECT_TRUE(wait_until(
      [&] {
        const std::filesystem::path found =
            find_below(a_incoming, deepest.substr(deepest.rfind('/') + 1), {});
        if (found.empty()) return false;
        on_a = found.parent_path().parent_path().parent_path();
        // Each file is made when asked for: all of them, whole.
        std::error_code failed;
        for (const auto& [name, bytes] : from_b.files) {
          if (std::filesystem::file_size(on_a / name, failed) != bytes.size() || failed) {
            return false;
          }
        }
        return true;
      },
      60000))
      << session_report(s);
  ASSERT_FALSE(on_a.empty());
  EXPECT_EQ(on_a.parent_path(), a_incoming) << on_a;
  expect_pasted(from_b, on_a);

  // Each side opened its finished folder with the desktop's opener.
  for (const auto& [m, folder] : {std::pair{&s.b, on_b}, std::pair{&s.a, on_a}}) {
    std::string opened;
    EXPECT_TRUE(wait_until(
        [&] {
          opened = read_text(m->root() / "tmp/xdg_opened.txt");
          return opened.find(folder.filename().string() + "\n") != std::string::npos;
        },
        5000))
        << m->name() << " opened: " << opened;
  }

  // Each receiving side's service traced the files' start and finish.
  for (const auto& [root, name] : {std::pair{s.b.root(), from_a.files[0].first},
                                   std::pair{s.a.root(), from_b.files[0].first}}) {
    std::string trace;
    EXPECT_TRUE(wait_until(
        [&] {
          trace = transfer_trace(root);
          return trace.find("finish\tdownload\t'" + name + "'") != std::string::npos;
        },
        5000))
        << root << " trace:\n"
        << trace;
    EXPECT_NE(trace.find("start \tdownload\t'" + name + "'"), std::string::npos) << trace;
  }
  std::filesystem::remove_all(from_a.top);
  std::filesystem::remove_all(from_b.top);
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(on_b);
}

// B's user works on A's disk through the session's file manager: browses,
// makes and renames a folder, copies a tree each way, deletes, answers a
// conflict twice and cancels a copy, each side seeing the other's progress.
TEST_F(two_machines_test, b_browses_and_copies_files_on_a_both_ways) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::filesystem::path on_a = s.a.root() / "tmp/fm_disk";
  const std::filesystem::path on_b = s.b.root() / "tmp/fm_disk";
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(on_b);
  put_file(on_a / "tree/a.txt", "A's first file\n");
  put_file(on_a / "tree/sub/b.bin", bytes_of(1 << 20, 1));
  put_file(on_a / "same.txt", "A's own text\n");
  put_file(on_b / "up/u.bin", bytes_of(700000, 2));
  put_file(on_b / "up/folder/v.txt", "from B\n");
  put_file(on_b / "up/same.txt", "B's text\n");
  std::filesystem::create_directories(on_b / "down");
  std::size_t at = b_output(s).size();

  ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + on_a.string()) << session_report(s);
  ASSERT_TRUE(b_command(s, "mkdir made"));
  EXPECT_EQ(b_wait_line(s, "fm mkdir", at), "fm mkdir 0") << session_report(s);
  ASSERT_TRUE(b_command(s, "rename made renamed"));
  EXPECT_EQ(b_wait_line(s, "fm rename", at), "fm rename 0") << session_report(s);
  EXPECT_TRUE(std::filesystem::is_directory(on_a / "renamed"));
  EXPECT_FALSE(std::filesystem::exists(on_a / "made"));

  ASSERT_TRUE(b_command(s, "cd tree"));
  EXPECT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + (on_a / "tree").string())
      << session_report(s);
  ASSERT_TRUE(b_command(s, "list"));
  EXPECT_EQ(b_wait_line(s, "fm list", at), "fm list 0 2") << session_report(s);
  std::vector<std::string> entries{b_wait_line(s, "fm entry", at), b_wait_line(s, "fm entry", at)};
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries[0].rfind("fm entry d ", 0), 0u) << entries[0];
  EXPECT_NE(entries[0].find(" sub"), std::string::npos) << entries[0];
  EXPECT_EQ(entries[1].rfind("fm entry f 15 ", 0), 0u) << entries[1];
  EXPECT_NE(entries[1].find(" a.txt"), std::string::npos) << entries[1];
  ASSERT_TRUE(b_command(s, "cd .."));
  EXPECT_FALSE(b_wait_line(s, "fm cd 0", at).empty()) << session_report(s);

  // Download: B's own job pulls from A; A's log follows it.
  ASSERT_TRUE(b_command(s, "get " + (on_b / "down").string() + " tree"));
  const std::string got = b_wait_line(s, "fm get job ", at);
  ASSERT_FALSE(got.empty()) << session_report(s);
  const std::string job = got.substr(std::string("fm get job ").size());
  EXPECT_FALSE(b_wait_line(s, "fm op " + job + " receive", at, " event 2 ", 60000).empty())
      << session_report(s);
  EXPECT_EQ(file_text(on_b / "down/tree/a.txt"), "A's first file\n");
  EXPECT_EQ(file_text(on_b / "down/tree/sub/b.bin"), bytes_of(1 << 20, 1));
  struct stat source = {};
  struct stat copy = {};
  ASSERT_EQ(::stat((on_a / "tree/sub/b.bin").c_str(), &source), 0);
  ASSERT_EQ(::stat((on_b / "down/tree/sub/b.bin").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
  EXPECT_TRUE(wait_until(
      [&] {
        return s.a.service_log().find("the peer's operation " + job + " (kind 2): event 2") !=
               std::string::npos;
      },
      10000))
      << session_report(s);

  // Upload: A's job pulls from B; B shows it under A's offset.
  ASSERT_TRUE(b_command(s, "put " + (on_b / "up").string() + " u.bin folder"));
  const std::string upload = b_wait_line(s, "fm op 100", at, " send event 2 ", 60000);
  EXPECT_FALSE(upload.empty()) << session_report(s);
  EXPECT_EQ(file_text(on_a / "u.bin"), bytes_of(700000, 2));
  EXPECT_EQ(file_text(on_a / "folder/v.txt"), "from B\n");

  // A conflict on A, answered skip and then replace.
  for (const char* answer : {"skip", "replace"}) {
    ASSERT_TRUE(b_command(s, "put " + (on_b / "up").string() + " same.txt"));
    const std::string asked = b_wait_line(s, "fm op 100", at, " ask ", 30000);
    ASSERT_FALSE(asked.empty()) << session_report(s);
    const std::string id = op_id(asked);
    const std::size_t ask = asked.find(" ask ");
    const std::string file = asked.substr(ask + 5, asked.find(' ', ask + 5) - ask - 5);
    ASSERT_TRUE(b_command(s, "decide " + id + " " + file + " " + answer));
    EXPECT_FALSE(b_wait_line(s, "fm op " + id + " ", at, " event 2 ", 30000).empty())
        << answer << session_report(s);
    EXPECT_EQ(file_text(on_a / "same.txt"),
              std::string(answer) == "skip" ? "A's own text\n" : "B's text\n");
  }

  // A copy cancelled on A while it waits for its question's answer leaves
  // A's file as it was.
  put_file(on_b / "up/same.txt", "B's newer text\n");
  ASSERT_TRUE(b_command(s, "put " + (on_b / "up").string() + " same.txt"));
  const std::string waiting = b_wait_line(s, "fm op 100", at, " ask ", 30000);
  ASSERT_FALSE(waiting.empty()) << session_report(s);
  const std::string id = op_id(waiting);
  ASSERT_TRUE(b_command(s, "cancel " + id));
  EXPECT_FALSE(b_wait_line(s, "fm op " + id + " ", at, " state 6 ", 30000).empty())
      << session_report(s);
  EXPECT_EQ(file_text(on_a / "same.txt"), "B's text\n");

  // Deleting on A, which asks first; one answer for all.
  ASSERT_TRUE(b_command(s, "delete renamed u.bin"));
  const std::string confirm = b_wait_line(s, "fm op 100", at, " delete event 9 ", 30000);
  ASSERT_FALSE(confirm.empty()) << session_report(s);
  const std::string delete_job = op_id(confirm);
  ASSERT_TRUE(b_command(s, "decide " + delete_job + " delete all"));
  EXPECT_FALSE(b_wait_line(s, "fm op " + delete_job + " ", at, " delete event 7 ", 30000).empty())
      << session_report(s);
  EXPECT_FALSE(std::filesystem::exists(on_a / "renamed"));
  EXPECT_FALSE(std::filesystem::exists(on_a / "u.bin"));
  EXPECT_TRUE(std::filesystem::exists(on_a / "tree/a.txt"));
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
}

// `diff -r` of two trees: empty when they are equal, else what differs.
std::string tree_difference(const std::filesystem::path& one, const std::filesystem::path& two) {
  const std::string diff = find_program("diff");
  if (diff.empty()) return "diff is not installed (Debian package diffutils)";
  spawn_t spec;
  spec.argv = {diff, "-r", "--no-dereference", one.string(), two.string()};
  spec.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  const command_result_t result = run_command(spec, "", 120000);
  return result.code() == 0 ? std::string() : "diff -r: " + result.out;
}

// Linux names the copies keep as they are: a backslash is a character of
// a name there, never a separator. A tree of such names with spaces,
// UTF-8, an empty folder, an empty file and a large one goes from A to B
// and back to A through B's file manager, equal each time.
TEST_F(two_machines_test, a_tree_of_every_linux_name_copies_both_ways_equal) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::filesystem::path on_a = s.a.root() / "tmp/fm_names";
  const std::filesystem::path on_b = s.b.root() / "tmp/fm_names";
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(on_b);
  const std::filesystem::path tree = on_a / "tree";
  constexpr std::size_t big = 200u << 20;
  put_file(tree / "back\\slash.txt", "one backslash\n");
  put_file(tree / "dir\\with\\backslashes/in\\side.txt", "two deep\n");
  put_file(tree / "with space/a file with spaces.txt", "spaces\n");
  // "ünïcødé ✓/ファイル.txt"
  put_file(tree / ("\xC3\xBC"
                   "n"
                   "\xC3\xAF"
                   "c"
                   "\xC3\xB8"
                   "d"
                   "\xC3\xA9 \xE2\x9C\x93/"
                   "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt"),
           "UTF-8\n");
  put_file(tree / "zero.bin", "");
  put_file(tree / "big.bin", bytes_of(big, 7));
  std::filesystem::create_directories(tree / "empty folder");
  std::filesystem::create_directories(on_b / "down");
  std::filesystem::create_directories(on_a / "back");
  std::size_t at = b_output(s).size();

  ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + on_a.string()) << session_report(s);
  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(b_command(s, "get " + (on_b / "down").string() + " tree"));
  const std::string got = b_wait_line(s, "fm get job ", at);
  ASSERT_FALSE(got.empty()) << session_report(s);
  const std::string job = got.substr(std::string("fm get job ").size());
  const std::string down = b_wait_line(s, "fm op " + job + " receive", at, " event 2 ", 120000);
  const double down_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_NE(down.find(" failed 0 "), std::string::npos) << down << session_report(s);
  EXPECT_EQ(tree_difference(tree, on_b / "down/tree"), "");

  ASSERT_TRUE(b_command(s, "cd " + (on_a / "back").string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + (on_a / "back").string())
      << session_report(s);
  began = std::chrono::steady_clock::now();
  ASSERT_TRUE(b_command(s, "put " + (on_b / "down").string() + " tree"));
  const std::string up = b_wait_line(s, "fm op 100", at, " send event 2 ", 120000);
  const double up_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_NE(up.find(" failed 0 "), std::string::npos) << up << session_report(s);
  EXPECT_EQ(tree_difference(tree, on_a / "back/tree"), "");
  std::printf("[ figures ] a tree of %zu MiB: A to B %.1f s, B to A %.1f s\n", big >> 20, down_s,
              up_s);
  // B browses into a folder whose name holds backslashes.
  const std::filesystem::path inner = tree / "dir\\with\\backslashes";
  ASSERT_TRUE(b_command(s, "cd " + inner.string()));
  EXPECT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + inner.string()) << session_report(s);
  ASSERT_TRUE(b_command(s, "list"));
  EXPECT_EQ(b_wait_line(s, "fm list", at), "fm list 0 1") << session_report(s);
  EXPECT_NE(b_wait_line(s, "fm entry", at).find(" in\\side.txt"), std::string::npos)
      << session_report(s);
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(on_b);
}

// Bytes that show where a piece went missing or moved.
std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 997) ^ seed);
  return bytes;
}

// Tunnel ports of the machines' own namespaces, where nothing else listens
// on them.
constexpr std::uint16_t forward_port = 47001, outside_port = 47002, backward_port = 47003;

TEST_F(two_machines_test, tcp_tunnels_carry_connections_both_ways_within_a_policy) {
  KV_NEED_SESSION();
  world_t& s = w();
  const ns_echo_server_t a_echo(s.network, network_t::machine_a);
  const ns_echo_server_t b_echo(s.network, network_t::machine_b);
  ASSERT_NE(a_echo.port(), 0);
  ASSERT_NE(b_echo.port(), 0);
  const std::string a_echo_port = std::to_string(a_echo.port());
  // B's user sets the peer's rules as its frontend takes them; the second
  // forward rule names A's own bridge address, which A's policy (loopback
  // only) refuses whatever B asks.
  ASSERT_TRUE(b_command(s, "tunnels bwd " + std::to_string(backward_port) +
                               "@localhost:" + std::to_string(b_echo.port())));
  ASSERT_TRUE(b_command(s, "tunnels fwd " + std::to_string(forward_port) +
                               "@localhost:" + a_echo_port + "," + std::to_string(outside_port) +
                               "@" + s.a.address() + ":" + a_echo_port));
  EXPECT_TRUE(wait_until(
      [&] {
        return tcp_exchange(s.network, network_t::machine_b, forward_port, "ping", 2000).got ==
               "ping";
      },
      20000))
      << session_report(s);
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
  // Ten connections at once, a mebibyte each, back exact; each client's
  // close reaches the server on A.
  std::vector<std::thread> clients;
  std::vector<tcp_exchange_t> outcomes(10);
  const int accepted_before = a_echo.accepted();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    clients.emplace_back([&, i] {
      outcomes[i] = tcp_exchange(s.network, network_t::machine_b, forward_port,
                                 pattern_bytes(1 << 20, static_cast<unsigned>(i)), 90000, true);
    });
  }
  for (std::thread& client : clients) client.join();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(outcomes[i].connected);
    EXPECT_TRUE(outcomes[i].got == pattern_bytes(1 << 20, static_cast<unsigned>(i)))
        << outcomes[i].got.size() << " bytes came back";
    EXPECT_TRUE(outcomes[i].closed);
  }
  EXPECT_EQ(a_echo.accepted() - accepted_before, 10);
  EXPECT_TRUE(wait_until([&] { return a_echo.open_connections() == 0; }, 10000))
      << a_echo.open_connections() << " connections still open on A";
  // The backward rule: a port on A reaches the server on B's loopback.
  EXPECT_TRUE(wait_until(
      [&] {
        return tcp_exchange(s.network, network_t::machine_a, backward_port, "back", 2000).got ==
               "back";
      },
      20000))
      << session_report(s);
  // A destination outside A's policy: B's port takes the connection, A
  // connects nowhere and the close comes back.
  const int accepted_now = a_echo.accepted();
  const tcp_exchange_t refused =
      tcp_exchange(s.network, network_t::machine_b, outside_port, "never echoed", 15000);
  EXPECT_TRUE(refused.connected);
  EXPECT_TRUE(refused.got.empty()) << refused.got;
  EXPECT_TRUE(refused.closed);
  EXPECT_EQ(a_echo.accepted(), accepted_now);
  EXPECT_NE(s.a.service_log().find("is not allowed"), std::string::npos) << describe(s.a);
}

// B's one forward rule, from its forward port to a stream server's `port`
// on A's loopback; true once a half-closed request through it is answered.
bool forward_b_port_to_streams(world_t& s, std::uint16_t port) {
  if (!b_command(s, "tunnels fwd " + std::to_string(forward_port) +
                        "@localhost:" + std::to_string(port))) {
    return false;
  }
  return wait_until(
      [&] {
        return tcp_half_close_exchange(s.network, network_t::machine_b, forward_port, "", 2000) ==
               "got 0 bytes";
      },
      20000);
}

TEST_F(two_machines_test, tcp_tunnel_streams_arrive_whole_to_slow_readers_and_after_half_closes) {
  KV_NEED_SESSION();
  world_t& s = w();
  const ns_stream_server_t a_server(s.network, network_t::machine_a);
  ASSERT_NE(a_server.port(), 0);
  // As nc -N does: the request, its end, then the answer.
  EXPECT_TRUE(forward_b_port_to_streams(s, a_server.port())) << session_report(s);
  // B's tunnel port is B's loopback's alone: neither B itself over its
  // bridge address nor A reaches it there.
  EXPECT_TRUE(tcp_connects(s.network, network_t::machine_b, "127.0.0.1", forward_port));
  EXPECT_FALSE(tcp_connects(s.network, network_t::machine_b, s.b.address(), forward_port));
  EXPECT_FALSE(tcp_connects(s.network, network_t::machine_a, s.b.address(), forward_port));
  EXPECT_EQ(tcp_half_close_exchange(s.network, network_t::machine_b, forward_port,
                                    std::string(300000, 'q'), 30000),
            "got 300000 bytes")
      << session_report(s);
  // Downloads whose server closes first, read at full speed, four at once.
  constexpr std::uint64_t some = 16u << 20;
  std::vector<tcp_download_t> downloads(4);
  std::vector<std::thread> readers;
  for (tcp_download_t& download : downloads) {
    readers.emplace_back([&] {
      download = tcp_download(s.network, network_t::machine_b, forward_port, some, 0, 0, 120000);
    });
  }
  for (std::thread& reader : readers) reader.join();
  const std::string some_digest = download_digest(some);
  for (const tcp_download_t& download : downloads) {
    EXPECT_TRUE(download.ended);
    EXPECT_EQ(download.bytes, some);
    EXPECT_EQ(download.digest, some_digest);
  }
  // 100 MB to a reader slow for its first 8 MiB (some 4 MB/s, far below
  // the link): the sender slows down, nothing is lost or cut.
  constexpr std::uint64_t hundred = 100000000;
  const tcp_download_t slow =
      tcp_download(s.network, network_t::machine_b, forward_port, hundred, 8u << 20, 4, 240000);
  EXPECT_TRUE(slow.connected);
  EXPECT_TRUE(slow.ended);
  EXPECT_EQ(slow.bytes, hundred) << session_report(s);
  EXPECT_EQ(slow.digest, download_digest(hundred));
  EXPECT_EQ(s.b.service_log().find("bytes wait for the socket"), std::string::npos);
  EXPECT_EQ(s.a.service_log().find("bytes wait for the socket"), std::string::npos);
}

// B's one forward rule, from its forward port to `port` on A's loopback,
// set as B's user sets it; true once a connection through it echoes.
bool forward_b_port_to(world_t& s, std::uint16_t port) {
  if (!b_command(s, "tunnels fwd " + std::to_string(forward_port) +
                        "@localhost:" + std::to_string(port))) {
    return false;
  }
  return wait_until(
      [&] {
        return tcp_exchange(s.network, network_t::machine_b, forward_port, "ping", 2000).got ==
               "ping";
      },
      20000);
}

TEST_F(two_machines_test, a_withdrawing_the_tunnel_permission_closes_b_tunnels) {
  KV_NEED_SESSION();
  world_t& s = w();
  const ns_echo_server_t a_echo(s.network, network_t::machine_a);
  ASSERT_NE(a_echo.port(), 0);
  ASSERT_TRUE(forward_b_port_to(s, a_echo.port())) << session_report(s);
  // A connection held open through the tunnel while A's console user
  // switches the permission off, as the accept window's switch would.
  // The switch waits for the echo to be back on B: a switch before it
  // closes the tunnel with the bytes still on their way.
  tcp_exchange_t held;
  std::atomic<std::size_t> held_so_far{0};
  std::thread holder([&] {
    held = tcp_exchange(s.network, network_t::machine_b, forward_port, "held", 60000, false, true,
                        &held_so_far);
  });
  const bool opened =
      wait_until([&] { return a_echo.open_connections() == 1 && held_so_far.load() >= 4; }, 20000);
  EXPECT_TRUE(opened) << a_echo.open_connections() << " connections open on A, "
                      << held_so_far.load() << " bytes back on B";
  if (opened) {
    EXPECT_TRUE(a_types_line(s, "/permission off TCP tunneling")) << a_chat_input(s);
  }
  holder.join();
  EXPECT_TRUE(held.connected);
  EXPECT_EQ(held.got, "held");
  EXPECT_TRUE(held.closed) << session_report(s);
  EXPECT_TRUE(wait_until([&] { return a_echo.open_connections() == 0; }, 10000))
      << a_echo.open_connections() << " connections still open on A";
  EXPECT_NE(s.a.service_log().find("The local user switches permission TCP tunneling off"),
            std::string::npos)
      << describe(s.a);
  // Nothing reaches A's server any more: B's port is gone or closes at once.
  const int accepted_now = a_echo.accepted();
  const tcp_exchange_t after =
      tcp_exchange(s.network, network_t::machine_b, forward_port, "too late", 5000);
  EXPECT_TRUE(after.got.empty()) << after.got;
  EXPECT_TRUE(!after.connected || after.closed);
  EXPECT_EQ(a_echo.accepted(), accepted_now);
  // The chat stays the chat: the switch line never reached B.
  EXPECT_EQ(chat_logs(s.b.root()).find("/permission"), std::string::npos) << chat_logs(s.b.root());
  // Switched on again, the rules B sets next carry connections again.
  ASSERT_TRUE(a_types_line(s, "/permission on TCP tunneling")) << a_chat_input(s);
  EXPECT_TRUE(forward_b_port_to(s, a_echo.port())) << session_report(s);
}

// The VPN's default pair: A, the controlled side, takes the server end.
constexpr const char* a_vpn_end = "172.18.0.1";
constexpr const char* b_vpn_end = "172.18.0.2";

// Whether a machine's namespace holds `address` on any interface.
bool has_address(const world_t& s, network_t::node_t node, const std::string& address) {
  spawn_t spec;
  spec.argv = {find_program("ip"), "-o", "addr", "show"};
  spec.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  spec.netns_fd = (node == network_t::machine_a ? s.a : s.b).netns_fd();
  return run_command(spec, "", 5000).out.find(" " + address + " ") != std::string::npos;
}

// The totals of B's last VPN traffic line, sent plus received; 0 when none.
unsigned long long b_vpn_traffic(const world_t& s) {
  const std::vector<std::string> lines = b_lines(s, "vpn traffic: ");
  if (lines.empty()) return 0;
  unsigned long long sent = 0, received = 0;
  if (std::sscanf(lines.back().c_str(), "vpn traffic: %llu bytes sent, %llu received", &sent,
                  &received) != 2) {
    return 0;
  }
  return sent + received;
}

// B's user starts the VPN; true once B reports both ends and both
// namespaces hold their end.
bool start_b_vpn(world_t& s) {
  const std::size_t before = b_output(s).size();
  if (!b_command(s, "vpn start")) return false;
  const std::string connected =
      std::string("vpn connected: client end ") + b_vpn_end + ", server end " + a_vpn_end;
  return wait_until(
      [&] {
        return b_output(s).find(connected, before) != std::string::npos &&
               has_address(s, network_t::machine_a, a_vpn_end) &&
               has_address(s, network_t::machine_b, b_vpn_end);
      },
      30000);
}

// True once B shows the VPN offline after `mark` and neither device is left.
bool b_vpn_gone(const world_t& s, std::size_t mark) {
  return wait_until(
      [&] {
        return b_output(s).find("vpn offline", mark) != std::string::npos &&
               !has_address(s, network_t::machine_a, a_vpn_end) &&
               !has_address(s, network_t::machine_b, b_vpn_end);
      },
      20000);
}

TEST_F(two_machines_test, b_vpn_joins_both_machines_at_their_tunnel_addresses) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  ASSERT_TRUE(start_b_vpn(s)) << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 5), 5) << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_a, b_vpn_end, 5), 5) << session_report(s);
  // B's frontend reports the traffic as it grows.
  unsigned long long first = 0;
  EXPECT_TRUE(wait_until([&] { return (first = b_vpn_traffic(s)) > 0; }, 10000))
      << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 8), 8);
  EXPECT_TRUE(wait_until([&] { return b_vpn_traffic(s) > first; }, 10000)) << session_report(s);
  // B's stop takes both devices away.
  const std::size_t mark = b_output(s).size();
  ASSERT_TRUE(b_command(s, "vpn stop"));
  EXPECT_TRUE(b_vpn_gone(s, mark)) << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 1, 500), 0);
}

// Whether a UDP datagram B sends to `address` of A arrives there: A's
// socket is bound to that address alone; B sends a few, 200 ms apart.
bool b_datagram_reaches_a(const world_t& s, const std::string& address, std::uint16_t port) {
  std::atomic<bool> listening{false}, arrived{false};
  std::thread receiver([&] {
    if (!s.network.enter(network_t::machine_a)) return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
      listening = true;
      pollfd p{fd, POLLIN, 0};
      char byte = 0;
      if (::poll(&p, 1, 3000) == 1 && ::recv(fd, &byte, 1, 0) >= 0) arrived = true;
    }
    listening = true;
    if (fd >= 0) ::close(fd);
  });
  for (int i = 0; i < 100 && !listening; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::thread sender([&] {
    if (!s.network.enter(network_t::machine_b)) return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    for (int i = 0; i < 5 && !arrived && fd >= 0; ++i) {
      ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (fd >= 0) ::close(fd);
  });
  sender.join();
  receiver.join();
  return arrived;
}

// Runs `ip` with `arguments` in a machine's namespace; true when it worked.
bool ip_in(const world_t& s, network_t::node_t node, const std::string& arguments) {
  return std::system(
             ("ip -n " + s.network.name(node) + " " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(two_machines_test, b_vpn_reaches_a_tunnel_end_and_no_other_address_of_a) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  ASSERT_TRUE(start_b_vpn(s)) << session_report(s);
  // A holds another address (as a LAN or container network would), and B
  // routes it into the tunnel: A's service drops what B's sends there.
  const std::string other = "10.77.0.1";
  ASSERT_TRUE(ip_in(s, network_t::machine_a, "addr add " + other + "/32 dev lo"));
  ASSERT_TRUE(
      ip_in(s, network_t::machine_b, "route add " + other + "/32 via " + std::string(a_vpn_end)));
  EXPECT_TRUE(b_datagram_reaches_a(s, a_vpn_end, 47011)) << session_report(s);
  EXPECT_FALSE(b_datagram_reaches_a(s, other, 47012)) << session_report(s);
  ip_in(s, network_t::machine_b, "route del " + other + "/32");
  ip_in(s, network_t::machine_a, "addr del " + other + "/32 dev lo");
  const std::size_t mark = b_output(s).size();
  ASSERT_TRUE(b_command(s, "vpn stop"));
  EXPECT_TRUE(b_vpn_gone(s, mark)) << session_report(s);
}

TEST_F(two_machines_test, a_withdrawing_the_vpn_permission_stops_both_devices) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  ASSERT_TRUE(start_b_vpn(s)) << session_report(s);
  const std::size_t mark = b_output(s).size();
  ASSERT_TRUE(a_types_line(s, "/permission off VPN")) << a_chat_input(s);
  EXPECT_TRUE(b_vpn_gone(s, mark)) << session_report(s);
  EXPECT_NE(s.a.service_log().find("The local user switches permission VPN off"), std::string::npos)
      << describe(s.a);
  // Granted again, B's next start runs.
  ASSERT_TRUE(a_types_line(s, "/permission on VPN")) << a_chat_input(s);
  // B may start again by itself once it hears of the grant; a start while
  // one runs is ignored.
  bool running = false;
  for (int attempt = 0; attempt < 4 && !running; ++attempt) {
    if (!has_address(s, network_t::machine_b, b_vpn_end)) b_command(s, "vpn start");
    running = wait_until(
        [&] {
          return has_address(s, network_t::machine_a, a_vpn_end) &&
                 has_address(s, network_t::machine_b, b_vpn_end);
        },
        10000);
  }
  EXPECT_TRUE(running) << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 3), 3) << session_report(s);
  const std::size_t stop_mark = b_output(s).size();
  ASSERT_TRUE(b_command(s, "vpn stop"));
  EXPECT_TRUE(b_vpn_gone(s, stop_mark)) << session_report(s);
}

// The strength of `hz` in 16-bit mono samples at 48 kHz (Goertzel).
double tone_power(const std::vector<std::int16_t>& samples, double hz) {
  const double w = 2 * M_PI * hz / 48000, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (const std::int16_t x : samples) {
    const double s0 = x + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Whether a client plays into the server's sink now.
bool plays_into(const platform::test::pulse_server_t& sound) {
  std::string streams;
  return sound.run({"pactl", "list", "short", "sink-inputs"}, &streams) == 0 && !streams.empty();
}

TEST_F(two_machines_test, a_tone_played_on_a_is_heard_on_b) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.a_sound->running() || !s.b_sound->running()) GTEST_SKIP() << s.a_sound->problem();
  // A 1 kHz tone into A's sink, whose monitor A's backend captures.
  std::string module;
  ASSERT_EQ(s.a_sound->run({"pactl", "load-module", "module-sine", "frequency=1000"}, &module), 0);
  struct unload_t {
    const platform::test::pulse_server_t& sound;
    std::string module;
    ~unload_t() { sound.run({"pactl", "unload-module", module}); }
  } unload{*s.a_sound, module.substr(0, module.find('\n'))};
  if (!wait_until([&] { return plays_into(*s.b_sound); }, 5000))
    GTEST_SKIP() << "B's frontend plays no session audio yet (no stream on B's sound server)";
  // What B's sink plays, from its monitor: the recorder takes a while to
  // start, and an interrupt (not a TERM) lets it write what it holds.
  const std::string raw = (s.b.root() / "tmp/b_sink.raw").string();
  const std::string command = "PULSE_SERVER='" + s.b_sound->server() +
                              "' timeout -s INT 3 parec -d korvane_null.monitor --raw "
                              "--latency-msec=20 --format=s16le --rate=48000 --channels=1 > '" +
                              raw + "' 2>/dev/null";
  [[maybe_unused]] const int ended = std::system(command.c_str());
  const std::string bytes = read_text(raw);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  ASSERT_GT(samples.size(), 24000u) << "B's sink monitor gave no half second of sound";
  const double tone = tone_power(samples, 1000), off = tone_power(samples, 1370);
  std::printf("[ figures ] tone on B's sink: 1 kHz %.3g, 1.37 kHz %.3g\n", tone, off);
  EXPECT_GT(tone, 20 * off) << session_report(s);
}

TEST_F(two_machines_test, the_session_moves_to_a_direct_link_and_outlives_the_relay) {
  KV_NEED_SESSION();
  world_t& s = w();
  // The session began through the relay; the two machines then found each
  // other across the bridge and moved over.
  ASSERT_TRUE(wait_until(
      [&] {
        return s.a.service_log().find("now sending on the direct connection") != std::string::npos;
      },
      10000))
      << session_report(s);
  const std::string b_id = s.b.run({"--get-id"}).out;
  s.relay->set_down(true);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(s.b_frontend->running()) << session_report(s);
  EXPECT_EQ(b_output(s).find("session ended"), std::string::npos) << session_report(s);
  // The picture keeps coming over the direct link: B's frame leaves the
  // old picture for the new one, at whatever level the session runs.
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  const rgb_image_t before = a_screen.grab();
  a_screen.draw_test_picture(7);
  if (b_has_frame(s)) {
    const rgb_image_t shown = a_screen.grab();
    rgb_image_t seen;
    wait_until(
        [&] {
          seen = b_frame(s);
          return seen.empty() || psnr(seen, shown) > psnr(seen, before) + 3;
        },
        15000);
    EXPECT_GT(psnr(seen, shown), psnr(seen, before) + 3) << session_report(s);
    keep_pictures_on_failure("direct", shown, seen);
  }
  // Back, the relay sees B register again under its id. With a frontend
  // running, B's service tries the relays again after 5 s, then 15 s.
  s.relay->set_down(false);
  EXPECT_EQ(registered_id(s.b, 45000), b_id) << describe(s.b);
  // A is back too before the next stages open sessions to it.
  EXPECT_FALSE(registered_id(s.a, 45000).empty()) << describe(s.a);
}

// B's session ends: B's frontend stops, then the test stops B's per-user
// service, which it started (a frontend ends only a service it started).
::testing::AssertionResult end_b_session(world_t& s) {
  s.b_frontend->signal(SIGTERM);
  if (!s.b_frontend->wait_exit(15000).has_value())
    return ::testing::AssertionFailure() << "B's frontend did not stop" << session_report(s);
  s.session_running = false;
  s.b_service->signal(SIGTERM);
  if (!s.b_service->wait_exit(20000).has_value())
    return ::testing::AssertionFailure() << "B's service did not end" << session_report(s);
  return ::testing::AssertionSuccess();
}

// B's service starts again and registers at the relay.
::testing::AssertionResult start_b_service(world_t& s) {
  s.b_service = &s.b.start({"--local-service"}, "service", {"KORVANE_SERVICE_IDLE_MS=0"});
  if (registered_id(s.b).empty())
    return ::testing::AssertionFailure() << "B's service did not register" << describe(s.b);
  return ::testing::AssertionSuccess();
}

// B's session ends, `while_stopped` runs while nothing runs on B, then a new
// service and session start.
::testing::AssertionResult restart_b_session(world_t& s,
                                             const std::function<void()>& while_stopped = {}) {
  if (::testing::AssertionResult ended = end_b_session(s); !ended) return ended;
  if (while_stopped) while_stopped();
  if (::testing::AssertionResult started = start_b_service(s); !started) return started;
  if (!open_b_session(s) || !s.session_running)
    return ::testing::AssertionFailure() << "B's new session did not start" << session_report(s);
  return ::testing::AssertionSuccess();
}

constexpr std::size_t figure_bytes = 256u << 20;

double mb_per_s(std::size_t bytes, std::chrono::steady_clock::duration took) {
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// The yardstick: the same bytes over one plain TLS connection from A's
// namespace to B's, blocking OpenSSL on a thread in each, with the
// program's own TLS settings. Zero when it could not run. With
// `round_trip_us`, then `round_trips` one-byte echoes, their average there.
double plain_tls_mb_per_s(const world_t& s, std::size_t bytes, double* round_trip_us = nullptr,
                          int round_trips = 0) {
  const tqnet::test::test_identity_t server_id = tqnet::test::make_self_signed_identity("a");
  const tqnet::test::test_identity_t client_id = tqnet::test::make_self_signed_identity("b");
  const auto context_of = [](const tqnet::test::test_identity_t& id, base::ssl_context_t& out) {
    tqnet::tls_context_ref_t ctx(new tqnet::tls_context_t);
    ctx->set_credentials(id.key, id.cert);
    ctx->set_accept_self_signed(true);
    ctx->apply(out);
  };
  std::atomic<int> port{0};
  std::atomic<bool> failed{false};
  std::thread sender([&] {
    // The socket is of the namespace its maker is in when it is made.
    const bool entered = s.network.enter(network_t::machine_a);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    if (!entered || listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      failed = true;
      port = -1;
      if (listener >= 0) ::close(listener);
      return;
    }
    port = ntohs(address.sin_port);
    pollfd waiting{listener, POLLIN, 0};
    const int fd =
        ::poll(&waiting, 1, 20000) == 1 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listener);
    if (fd < 0) {
      failed = true;
      return;
    }
    base::ssl_context_t context;
    context_of(server_id, context);
    base::ssl_t ssl;
    std::vector<char> block(64 * 1024, 'f');
    if (!ssl.create(context) || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
      failed = true;
    } else {
      for (std::size_t sent = 0; sent < bytes && !failed; sent += block.size()) {
        if (SSL_write(ssl.get(), block.data(), static_cast<int>(block.size())) <= 0) failed = true;
      }
      char ack = 0;
      if (SSL_read(ssl.get(), &ack, 1) != 1) failed = true;
      // Echoes until the receiver closes.
      for (int i = 0; i < round_trips && !failed; ++i) {
        if (SSL_read(ssl.get(), &ack, 1) != 1 || SSL_write(ssl.get(), &ack, 1) != 1) failed = true;
      }
    }
    ::close(fd);
  });
  std::chrono::steady_clock::duration took{};
  std::thread receiver([&] {
    while (port.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (port.load() < 0 || !s.network.enter(network_t::machine_b)) {
      failed = true;
      return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port.load()));
    ::inet_pton(AF_INET, network_t::address(network_t::machine_a).c_str(), &address.sin_addr);
    base::ssl_context_t context;
    context_of(client_id, context);
    base::ssl_t ssl;
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !ssl.create(context) || SSL_set_fd(ssl.get(), fd) != 1 || SSL_connect(ssl.get()) != 1) {
      failed = true;
      if (fd >= 0) ::close(fd);
      return;
    }
    const auto began = std::chrono::steady_clock::now();
    std::vector<char> in(64 * 1024);
    std::size_t got = 0;
    while (got < bytes) {
      const int n = SSL_read(ssl.get(), in.data(), static_cast<int>(in.size()));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    took = std::chrono::steady_clock::now() - began;
    if (got != bytes || SSL_write(ssl.get(), "a", 1) != 1) failed = true;
    const auto echoes_began = std::chrono::steady_clock::now();
    for (int i = 0; i < round_trips && !failed; ++i) {
      char byte = 'e';
      if (SSL_write(ssl.get(), &byte, 1) != 1 || SSL_read(ssl.get(), &byte, 1) != 1) failed = true;
    }
    if (round_trip_us != nullptr && round_trips > 0) {
      *round_trip_us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - echoes_began)
              .count() /
          round_trips;
    }
    ::close(fd);
  });
  receiver.join();
  sender.join();
  return failed ? 0 : mb_per_s(bytes, took);
}

// 256 MiB from A to B (B's own job pulls it) and from B to A (A's job pulls
// it) through B's file-manager commands, each timed from the command to the
// job's end; both copies byte-exact.
void measure_file_copies(world_t& s, const std::string& label, double& down, double& up) {
  down = up = 0;
  const std::filesystem::path on_a = s.a.root() / "tmp/fm_figures";
  const std::filesystem::path on_b = s.b.root() / "tmp/fm_figures";
  if (!std::filesystem::exists(on_a / "big.bin"))
    put_file(on_a / "big.bin", bytes_of(figure_bytes, 5));
  if (!std::filesystem::exists(on_b / "up/big_up.bin")) {
    put_file(on_b / "up/big_up.bin", bytes_of(figure_bytes, 6));
  }
  const std::filesystem::path into_b = on_b / ("down_" + label);
  const std::filesystem::path into_a = on_a / ("in_" + label);
  std::filesystem::remove_all(into_b);
  std::filesystem::remove_all(into_a);
  std::filesystem::create_directories(into_b);
  std::filesystem::create_directories(into_a);
  std::size_t at = b_output(s).size();
  ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + on_a.string()) << session_report(s);

  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(b_command(s, "get " + into_b.string() + " big.bin"));
  const std::string got = b_wait_line(s, "fm get job ", at);
  ASSERT_FALSE(got.empty()) << session_report(s);
  const std::string job = got.substr(std::string("fm get job ").size());
  ASSERT_FALSE(b_wait_line(s, "fm op " + job + " receive", at, " event 2 ", 600000).empty())
      << session_report(s);
  down = mb_per_s(figure_bytes, std::chrono::steady_clock::now() - began);
  EXPECT_TRUE(file_text(into_b / "big.bin") == bytes_of(figure_bytes, 5));

  ASSERT_TRUE(b_command(s, "cd " + into_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + into_a.string()) << session_report(s);
  began = std::chrono::steady_clock::now();
  ASSERT_TRUE(b_command(s, "put " + (on_b / "up").string() + " big_up.bin"));
  ASSERT_FALSE(b_wait_line(s, "fm op 100", at, " send event 2 ", 600000).empty())
      << session_report(s);
  up = mb_per_s(figure_bytes, std::chrono::steady_clock::now() - began);
  EXPECT_TRUE(file_text(into_a / "big_up.bin") == bytes_of(figure_bytes, 6));
  std::filesystem::remove_all(into_b);
  std::filesystem::remove_all(into_a);
}

// Each of B's frames found again among `pictures`, in B's order: the best
// match from where the one before was found on.
void expect_frames_again(const std::vector<rgb_image_t>& seen,
                         const std::vector<rgb_image_t>& pictures, const std::string& how) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    double best = -1;
    std::size_t at = from;
    for (std::size_t k = from; k < pictures.size(); ++k) {
      const double db = psnr(pictures[k], seen[i]);
      if (db > best) {
        best = db;
        at = k;
      }
    }
    std::printf("[ figures ] %s picture %zu against B's frame: PSNR %.1f dB\n", how.c_str(), i,
                best);
    EXPECT_GE(best, 45) << how << " picture " << i;
    keep_pictures_on_failure(how + "_" + std::to_string(i), seen[i],
                             at < pictures.size() ? pictures[at] : rgb_image_t{});
    from = at;
  }
}

// The recordings B's service wrote into `folder`.
std::vector<std::filesystem::path> recordings_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.path().extension() == ".korvane") out.push_back(entry.path());
  }
  return out;
}

TEST_F(two_machines_test, b_frontend_follows_its_service_off_the_relay_and_back) {
  KV_NEED_SESSION();
  world_t& s = w();
  // While the relay was down B's notices said so (no cipher: no link);
  // the last one, once B's service is back, is an established link again.
  const std::vector<std::string> lines = network_lines(s);
  const bool lost = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("cur_cipher= ") != std::string::npos;
  });
  EXPECT_TRUE(lost) << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<std::string> now = network_lines(s);
        return !now.empty() && now.back().find("cur_cipher= ") == std::string::npos &&
               now.back().find("cur_relay=" + std::string(relay_address) + " ") !=
                   std::string::npos;
      },
      5000))
      << session_report(s);
  // The connection-state notices went from online to another state while the
  // relay was away, and back to online.
  const std::vector<std::string> states = relay_state_lines(s);
  const auto online = [](const std::string& line) { return line.rfind("relay state=2 ", 0) == 0; };
  const auto left =
      std::find_if_not(std::find_if(states.begin(), states.end(), online), states.end(), online);
  EXPECT_NE(left, states.end()) << "B's relay-state notices:\n" << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<std::string> now = relay_state_lines(s);
        return !now.empty() && online(now.back());
      },
      5000))
      << session_report(s);
}

TEST_F(two_machines_test, a_recording_on_b_plays_back_to_the_same_frames) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  // B's user asks for every outgoing session to be recorded into a folder
  // of its own (the writer takes no folder of another user); A's system
  // settings let password sessions be recorded. B's frontend asks when a session starts,
  // so the stage records a session of its own.
  const std::filesystem::path folder = s.b.root() / "tmp/recordings";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_TRUE(restart_b_session(s, [&] {
    s.b.add_user_settings(
        "tq.features.sess_record=true\ntq.recording.auto_start.outgoing=1\n"
        "tq.recording.path_cfg=2\ntq.recording.path=" +
        folder.string() + "\n");
  }));
  ASSERT_TRUE(wait_until([&] { return !recordings_in(folder).empty(); }, 10000))
      << "B wrote no recording" << session_report(s);

  // Pictures drawn on A one after another, each as B showed it. Between
  // seeds of other parity the middle band's squares move by one: the band
  // reads as moved.
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  std::vector<rgb_image_t> shown, seen;
  for (const std::uint32_t seed : {21u, 22u, 23u}) {
    a_screen.draw_test_picture(seed);
    shown.push_back(a_screen.grab());
    rgb_image_t frame = b_frame_matching(s, shown.back(), 30);
    ASSERT_GE(psnr(frame, shown.back()), 30) << "picture " << seed << session_report(s);
    // A lossy picture is refined after it first shows: the frame B keeps
    // is the one it shows twice running, long enough for the playback's
    // sampling to catch it too.
    for (int round = 0; round < 20; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      rgb_image_t again = b_frame(s);
      const bool settled = again.pixels == frame.pixels;
      frame = std::move(again);
      if (settled) break;
    }
    seen.push_back(std::move(frame));
  }
  // The session's end finishes the file; the later stages get sessions
  // that are not recorded.
  const std::string b_id = s.b.run({"--get-id"}).out;
  ASSERT_TRUE(end_b_session(s));
  s.b.remove_settings("tq.recording.");

  const std::vector<std::filesystem::path> files = recordings_in(folder);
  ASSERT_EQ(files.size(), 1u);
  const std::string path = files.front().string();
  // The file is the user's alone, names both sides, and reads to a clean end.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(read_text(path).substr(0, 8), std::string("korvane\0", 8));
  const read_recording_t read = read_recording(path);
  ASSERT_EQ(read.open_result, app::recording_reader_t::open_ready);
  EXPECT_EQ(read.last_result, app::recording_reader_t::next_end);
  EXPECT_GT(read.records, 10u);
  EXPECT_EQ(read.header.records[0], read.records);
  EXPECT_GT(read.header.duration_ms, 1000u);
  EXPECT_EQ(std::to_string(read.header.identity2.value), s.a_id);
  EXPECT_EQ(std::to_string(read.header.identity1.value), b_id);
  const int playing_ms = static_cast<int>(read.header.duration_ms) + 10000;

  // Played here, into the screen a headless frontend shows.
  const played_recording_t played = play_recording(path, (s.b.root() / "tmp").string(), playing_ms);
  ASSERT_EQ(played.open_result, app::recording_reader_t::open_ready);
  EXPECT_TRUE(played.reached_end) << played.packets << " packets played";
  EXPECT_FALSE(played.reader_failed) << "reader stopped with " << played.failure_code;
  ASSERT_FALSE(played.pictures.empty()) << played.packets << " packets played, no picture";
  expect_frames_again(seen, played.pictures, "recorded");
  EXPECT_GE(psnr(played.pictures.back(), shown.back()), 30);

  // Played by B's own frontend ("--play"), through its service's playback.
  ASSERT_TRUE(start_b_service(s));
  s.b_output_mark = s.b.output_of("frontend").size();
  // Without the display: the replay's frames as the session draws them,
  // which no window's main loop paces (the window and its bar have a stage
  // of their own).
  s.b_frontend = &s.b.start({"--frontend", "--play", path}, "frontend",
                            {"KORVANE_FRAME_DUMP=" + frame_dump_path(s), "DISPLAY="});
  // No copy is asked for before it runs (an early SIGUSR1 would end it).
  ASSERT_TRUE(wait_until(
                  [&] {
                    return !s.b_frontend->running() ||
                           b_output(s).find("session started") != std::string::npos;
                  },
                  20000) &&
              s.b_frontend->running())
      << "B's frontend did not start the playback" << session_report(s);
  std::vector<rgb_image_t> replayed;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(playing_ms);
  for (int round = 0;
       round < 1000 && std::chrono::steady_clock::now() < until && s.b_frontend->running();
       ++round) {
    rgb_image_t frame = b_frame(s);
    if (!frame.empty() && (replayed.empty() || replayed.back().pixels != frame.pixels)) {
      replayed.push_back(std::move(frame));
    }
    // Done once the last picture is back.
    if (!replayed.empty() && psnr(replayed.back(), seen.back()) >= 99) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  ASSERT_FALSE(replayed.empty()) << "B's frontend showed no picture of the recording"
                                 << session_report(s);
  expect_frames_again(seen, replayed, "replayed");
  ASSERT_TRUE(end_b_session(s));

  ASSERT_TRUE(start_b_service(s));
  ASSERT_TRUE(open_b_session(s) && s.session_running) << session_report(s);
}

// The p-th fraction (0..1) of the values, nearest rank.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t rank =
      static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

long long ticks_of(const std::vector<pid_t>& pids) {
  long long sum = 0;
  for (const pid_t pid : pids) sum += std::max(0LL, cpu_ticks(pid));
  return sum;
}

std::int64_t monotonic_us() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The "presented <us> <rrggbb>" lines of a viewer's output since `from` characters.
std::vector<std::pair<std::int64_t, std::uint32_t>> presents_in(const std::string& output,
                                                                std::size_t from) {
  std::vector<std::pair<std::int64_t, std::uint32_t>> out;
  std::istringstream lines(output.substr(std::min(from, output.size())));
  for (std::string line; std::getline(lines, line);) {
    long long us = 0;
    unsigned rgb = 0;
    if (std::sscanf(line.c_str(), "presented %lld %x", &us, &rgb) == 2) out.emplace_back(us, rgb);
  }
  return out;
}

// B's frontend's.
std::vector<std::pair<std::int64_t, std::uint32_t>> presents(const world_t& s, std::size_t from) {
  return presents_in(b_output(s), from);
}

bool close_colour(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) >
        40)
      return false;
  return true;
}

using presents_t = std::vector<std::pair<std::int64_t, std::uint32_t>>;

// Capture-to-present: the top-left block gets a new colour every frame; the
// viewer names the colour of the picture's top-left pixel at every present,
// on the same clock. The colours of a cube's corners and edge middles, far
// apart for a lossy codec, none the grey the block starts in.
std::uint32_t marker_colour(int k) {
  static const std::vector<std::uint32_t> palette = [] {
    std::vector<std::uint32_t> out;
    for (std::uint32_t r : {0u, 0x80u, 0xffu})
      for (std::uint32_t g : {0u, 0x80u, 0xffu})
        for (std::uint32_t b : {0u, 0x80u, 0xffu})
          if (r != 0x80 || g != 0x80 || b != 0x80) out.push_back(r << 16 | g << 8 | b);
    return out;
  }();
  return palette[static_cast<std::size_t>(k) % palette.size()];
}
constexpr std::uint32_t marker_grey = 0x808080;

// Milliseconds from each painted marker to its present: the earliest present
// of its colour after it was painted and after the present matched before,
// and before the same colour was painted again, so neither a late picture
// nor one frame never shown shifts the frames after it by a palette's round.
std::vector<double> marker_latencies(const std::vector<std::int64_t>& painted,
                                     const presents_t& seen) {
  std::size_t round = 1;
  while (marker_colour(static_cast<int>(round)) != marker_colour(0)) ++round;
  std::vector<double> latency_ms;
  std::size_t next = 0;
  for (std::size_t k = 0; k < painted.size(); ++k) {
    for (std::size_t i = next; i < seen.size(); ++i) {
      if (k + round < painted.size() && seen[i].first >= painted[k + round]) break;
      if (seen[i].first < painted[k] ||
          !close_colour(seen[i].second, marker_colour(static_cast<int>(k)))) {
        continue;
      }
      latency_ms.push_back(static_cast<double>(seen[i].first - painted[k]) / 1000);
      next = i + 1;
      break;
    }
  }
  return latency_ms;
}

// The block turns grey and the viewer shows it so before the first frame: a
// first colour it showed already (black on a black screen) would match a
// present from before it was drawn, and a session still starting would count
// its start as latency.
bool marker_primed(x_screen_t& screen, const std::function<presents_t()>& seen) {
  screen.fill(0, 0, 32, 32, marker_grey);
  return wait_until(
      [&] {
        const presents_t shown = seen();
        return !shown.empty() && close_colour(shown.back().second, marker_grey);
      },
      15000);
}

// The real uid of a running process; -1 when it is gone.
long process_uid(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

TEST_F(two_machines_test, b_tunnel_script_runs_once_as_b_user) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::filesystem::path marker = s.b.root() / "tmp/b_tunnel_script.txt";
  std::filesystem::remove(marker);
  // B's user lets their frontend run tunnel scripts and turns one on for A,
  // keyed by the id A registered with; the next session to A loads it with
  // the tunnel rules B kept from the stages above, and B's frontend runs it
  // once the tunnels start.
  const std::string script = "#!/bin/sh\nid -u >> '" + marker.string() + "'\n";
  const std::string encoded =
      base::base64_encode(script.data(), static_cast<std::uint32_t>(script.size()), false).c_str();
  const std::string key = "tq.session.tcp_tunneling.script." + s.a_id + ".";
  const std::size_t a_log_mark = s.a.service_log().size();
  ASSERT_TRUE(restart_b_session(s, [&] {
    s.b.add_user_settings("tq.features.tcp_tun_script=1\n" + key + "enabled=1\n" + key +
                          "script=" + encoded + "\n");
  }));
  const auto lines = [&] {
    std::ifstream in(marker);
    std::vector<std::string> read;
    for (std::string line; std::getline(in, line);) read.push_back(line);
    return read;
  };
  EXPECT_TRUE(wait_until([&] { return !lines().empty(); }, 30000))
      << "the script left no line" << session_report(s);
  // Once per start of the tunnels: no second line follows.
  EXPECT_FALSE(wait_until([&] { return lines().size() > 1; }, 3000)) << lines().size();
  const std::vector<std::string> got = lines();
  // A's new backend left the permission switches A's user typed in the
  // stages above to their sessions: replayed, they stop and start the
  // tunnels, and the script with them.
  const std::string a_log = s.a.service_log();
  EXPECT_EQ(a_log.find("The local user switches permission", std::min(a_log_mark, a_log.size())),
            std::string::npos);
  s.b.remove_settings("tq.session.tcp_tunneling.script.");
  s.b.remove_settings("tq.features.tcp_tun_script");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::to_string(process_uid(s.b_frontend->pid())));
}

TEST_F(two_machines_test, latency_bytes_and_cpu_per_frame) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  // Drawn on a cover, so that A's own windows never repaint over the frames.
  a_screen.cover();
  std::vector<pid_t> a_side = s.a.pids_of("--backend");
  a_side.push_back(s.a_service->pid());
  const std::vector<pid_t> b_side = {s.b_service->pid(), s.b_frontend->pid()};
  const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  constexpr int frames = 45;  // 1.5 s at 30 frames a second
  const auto frame_time = std::chrono::microseconds(33333);

  const std::size_t primer_mark = b_output(s).size();
  ASSERT_TRUE(marker_primed(a_screen, [&] { return presents(s, primer_mark); }))
      << "B never presented the grey block" << session_report(s);
  std::vector<std::int64_t> painted;
  const std::size_t output_mark = b_output(s).size();
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < frames; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    a_screen.fill(0, 0, 32, 32, marker_colour(k));
    painted.push_back(monotonic_us());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::vector<double> latency_ms = marker_latencies(painted, presents(s, output_mark));
  std::printf(
      "[ figures ] capture-to-present latency at 30 fps: median %.1f ms, 95th %.1f ms "
      "(%zu of %d frames seen)\n",
      percentile(latency_ms, 0.5), percentile(latency_ms, 0.95), latency_ms.size(), frames);
#if !defined(__SANITIZE_THREAD__)
  EXPECT_GE(latency_ms.size() * 10, static_cast<std::size_t>(frames) * 9)
      << "B presented too few of the frames" << session_report(s);
  // A time bound: the thread sanitizer's build runs several times slower
  // and checks the frames alone.
  EXPECT_LE(percentile(latency_ms, 0.5), 30) << session_report(s);
#else
  // There a loaded machine captures fewer frames than A paints (a painted
  // frame the next one covers before a capture is never sent), so the
  // count says little: the last frame must still reach B.
  EXPECT_FALSE(latency_ms.empty()) << "B presented none of the frames" << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const presents_t shown = presents(s, output_mark);
        return !shown.empty() && close_colour(shown.back().second, marker_colour(frames - 1));
      },
      15000))
      << "B never presented the last frame" << session_report(s);
#endif

  const struct {
    const char* name;
    std::function<void(int)> step;
  } phases[] = {
      {"typing", [&](int k) { a_screen.type_glyph(k); }},
      {"scrolling", [&](int k) { a_screen.scroll_up(16, static_cast<std::uint32_t>(k)); }},
      {"full-screen change",
       [&](int k) { a_screen.draw_test_picture(static_cast<std::uint32_t>(100 + k)); }},
  };
  for (const auto& phase : phases) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const unsigned long long bytes_before = s.network.sent_bytes(network_t::machine_a);
    const long long a_before = ticks_of(a_side), b_before = ticks_of(b_side);
    start = std::chrono::steady_clock::now();
    for (int k = 0; k < frames; ++k) {
      std::this_thread::sleep_until(start + k * frame_time);
      phase.step(k);
    }
    // What the last changes still cause.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double bytes =
        static_cast<double>(s.network.sent_bytes(network_t::machine_a) - bytes_before) / frames;
    const double a_ms = static_cast<double>(ticks_of(a_side) - a_before) * ms_per_tick / frames;
    const double b_ms = static_cast<double>(ticks_of(b_side) - b_before) * ms_per_tick / frames;
    std::printf("[ figures ] %-18s %9.0f bytes/frame from A; CPU per frame: A %.2f ms, B %.2f ms\n",
                phase.name, bytes, a_ms, b_ms);
  }
  EXPECT_TRUE(s.b_frontend->running()) << session_report(s);
}

// After full-screen motion, which the default level sends in VP8, the still
// picture reaches what the same picture gets when the screen was still all
// along, with nothing drawn on A meanwhile.
TEST_F(two_machines_test, a_still_screen_after_motion_sharpens_on_b) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  constexpr std::uint32_t seed = 68;
  a_screen.draw_test_picture(seed);
  const rgb_image_t shown = a_screen.grab();
  const double still_db = psnr(b_frame_matching(s, shown, 30), shown);
  ASSERT_GE(still_db, 30) << session_report(s);

  // 2 s of full-screen noise at 30 frames a second (no motion a move could
  // send), then the picture again.
  const auto frame_time = std::chrono::microseconds(33333);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 60; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    a_screen.draw_noise(static_cast<std::uint32_t>(k));
  }
  a_screen.draw_test_picture(seed);
  const auto still = std::chrono::steady_clock::now();
  double db = -1;
  rgb_image_t seen;
  const bool sharp = wait_until(
      [&] {
        rgb_image_t now = b_frame(s);
        if (!now.empty()) seen = std::move(now);
        db = psnr(seen, shown);
        return db >= still_db - 0.5;
      },
      10000);
  const double took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - still).count();
  std::printf(
      "[ figures ] still picture after motion: %.1f dB (%.1f dB when still all along) on B "
      "%.0f ms after A stopped (a copy of B's frame takes part of that)\n",
      db, still_db, took);
  EXPECT_TRUE(sharp) << "B's still picture stayed at " << db << " dB" << session_report(s);
  keep_pictures_on_failure("still_after_motion", shown, seen);
}

// B's picture once it no longer shows `before` and has stayed the same over
// copies a second apart: a frame of several slices is then whole on B, and
// its refinement done. Two equal copies in a row were not enough on a loaded
// machine, where the refinement of a noisy picture can pause between them.
rgb_image_t b_settled_frame(const world_t& s, const rgb_image_t& before) {
  constexpr auto unchanged_for = std::chrono::milliseconds(1000);
  rgb_image_t last;
  rgb_image_t settled;
  auto changed = std::chrono::steady_clock::now();
  wait_until(
      [&] {
        rgb_image_t now = b_frame(s);
        if (now.empty()) return false;
        const auto at = std::chrono::steady_clock::now();
        if (last.empty() || psnr(now, last) < 99) {
          last = std::move(now);
          changed = at;
          return false;
        }
        if (psnr(last, before) >= 20 || at - changed < unchanged_for) return false;
        settled = last;
        return true;
      },
      15000);
  return settled;
}

// Noise stopping on noise: at the default level its still picture is what
// B gets for the same noise drawn once on a still screen (4:2:0 keeps a
// quarter of its colour, so that is far below lossless), and B reaches it
// within a second of A stopping, whatever the motion before sent in VP8.
// The address sanitizer's build on a loaded machine takes up to about twice
// that (1.7 s seen at a load of 30), so there the bound is three seconds:
// still far from the old fault, where B kept the motion's picture for minutes.
#if defined(__SANITIZE_ADDRESS__)
constexpr double still_noise_bound_ms = 3000;
#else
constexpr double still_noise_bound_ms = 1000;
#endif
TEST_F(two_machines_test, still_noise_after_noise_reaches_its_still_picture_on_b) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  a_screen.draw_test_picture(69);
  const rgb_image_t picture = a_screen.grab();
  ASSERT_GE(psnr(b_frame_matching(s, picture, 30), picture), 30) << session_report(s);
  constexpr int frames = 60;
  a_screen.draw_noise(frames - 1);
  const rgb_image_t noise = a_screen.grab();
  const rgb_image_t still_all_along = b_settled_frame(s, picture);
  ASSERT_FALSE(still_all_along.empty()) << "B never settled on the noise" << session_report(s);
  const double level_db = psnr(still_all_along, noise);

  // 2 s of noise at 30 frames a second, the last one the noise above.
  const auto frame_time = std::chrono::microseconds(33333);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < frames; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    a_screen.draw_noise(static_cast<std::uint32_t>(k));
  }
  const auto still = std::chrono::steady_clock::now();
  const auto since_still = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - still)
        .count();
  };
  // A copy asked for after the bound must show the still picture already.
  double late_blurred_ms = -1;
  double db = -1;
  rgb_image_t seen;
  const bool sharp = wait_until(
      [&] {
        const double asked = since_still();
        rgb_image_t now = b_frame(s);
        if (now.empty()) return false;
        seen = std::move(now);
        db = psnr(seen, still_all_along);
        if (db < 40 && asked > still_noise_bound_ms && late_blurred_ms < 0) late_blurred_ms = asked;
        return db >= 40;
      },
      10000);
  std::printf(
      "[ figures ] still noise after noise on B: %.1f dB from its still picture (%.1f dB from "
      "A's, the level's %.1f dB) %.0f ms after A stopped\n",
      db, psnr(seen, noise), level_db, since_still());
  EXPECT_TRUE(sharp) << "B's picture stayed " << db << " dB from the still one"
                     << session_report(s);
#if !defined(__SANITIZE_THREAD__)
  // The thread sanitizer's build runs several times slower: the picture alone.
  EXPECT_LT(late_blurred_ms, 0) << "B still showed the motion's picture when asked "
                                << late_blurred_ms << " ms after A stopped";
#endif
  keep_pictures_on_failure("still_noise_after_noise", still_all_along, seen);
  // The stages after find a picture rather than noise, whose copies are slow.
  a_screen.draw_test_picture(69);
}

// More change than the session can send: 3 s of full-screen noise at 30
// frames a second, then a still picture with the marker in a colour of its
// own, which B shows within the bound: the session goes on. At the stages'
// small screen the link keeps up; a large one (KORVANE_E2E_SCREEN=3840x2160)
// gives it more than it carries.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double after_overload_bound_ms = 6000;
#else
constexpr double after_overload_bound_ms = 1500;
#endif
TEST_F(two_machines_test, a_session_given_more_change_than_it_sends_shows_what_follows) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  a_screen.cover();
  const std::size_t primer_mark = b_output(s).size();
  ASSERT_TRUE(marker_primed(a_screen, [&] { return presents(s, primer_mark); }))
      << "B never presented the grey block" << session_report(s);
  const auto frame_time = std::chrono::microseconds(33333);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 90; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    a_screen.draw_noise(static_cast<std::uint32_t>(1000 + k));
    a_screen.fill(0, 0, 32, 32, marker_grey);
  }
  a_screen.draw_test_picture(70);
  const std::size_t mark = b_output(s).size();
  constexpr std::uint32_t after = 0x00ff80;
  a_screen.fill(0, 0, 32, 32, after);
  const std::int64_t painted = monotonic_us();
  double took_ms = -1;
  wait_until(
      [&] {
        for (const auto& [us, rgb] : presents(s, mark)) {
          if (us >= painted && close_colour(rgb, after)) {
            took_ms = static_cast<double>(us - painted) / 1000;
            return true;
          }
        }
        return false;
      },
      15000);
  std::printf("[ figures ] marker after 3 s of full-screen noise: on B after %.0f ms\n", took_ms);
  ASSERT_GE(took_ms, 0) << "B never showed the marker drawn after the noise" << session_report(s);
  EXPECT_LE(took_ms, after_overload_bound_ms) << session_report(s);
  // The picture settles too: the session goes on.
  const rgb_image_t shown = a_screen.grab();
  EXPECT_GE(psnr(b_frame_matching(s, shown, 30), shown), 30) << session_report(s);
}

// One viewer of A's screen as the workload figures see it.
struct viewer_probe_t {
  std::string name;
  std::vector<pid_t> a_side;
  std::function<double()> b_cpu_ms;
  std::function<std::size_t()> mark;
  std::function<presents_t(std::size_t)> presents_since;
  std::function<rgb_image_t()> picture;
};

struct workload_t {
  const char* name;
  std::function<void(x_screen_t&, int)> draw;
};

// The picture during motion: 90 more steps; at every third one that finds
// the asker idle, A's screen is grabbed and the viewer's picture asked for
// as soon as it presents the step's marker. A picture that shows another
// step by then is left out. Kept apart from the figures' CPU and bytes,
// which the copies would swell.
struct motion_t {
  double mean_db = -1;
  int caught = 0;
  int asked = 0;
};
motion_t motion_psnr(x_screen_t& screen, const viewer_probe_t& viewer, const workload_t& workload,
                     int first_step) {
  constexpr int steps = 90, every = 3;
  const auto frame_time = std::chrono::microseconds(33333);
  struct sample_t {
    int step;
    std::int64_t painted;
    std::size_t mark;
    rgb_image_t shown;
  };
  std::mutex lock;
  std::condition_variable wake;
  std::optional<sample_t> queued;
  bool done = false;
  double sum_db = 0;
  motion_t out;
  std::thread asker([&] {
    for (;;) {
      sample_t sample;
      {
        std::unique_lock<std::mutex> held(lock);
        wake.wait(held, [&] { return done || queued.has_value(); });
        if (!queued) return;
        sample = std::move(*queued);
      }
      const std::uint32_t colour = marker_colour(sample.step);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
      bool presented = false;
      while (!presented && std::chrono::steady_clock::now() < until) {
        for (const auto& [us, rgb] : viewer.presents_since(sample.mark))
          presented = presented || (us >= sample.painted && close_colour(rgb, colour));
        if (!presented) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      const rgb_image_t seen = presented ? viewer.picture() : rgb_image_t{};
      const std::lock_guard<std::mutex> held(lock);
      if (!seen.empty() && close_colour(seen.at(0, 0), colour)) {
        sum_db += psnr(seen, sample.shown);
        ++out.caught;
      }
      queued.reset();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  for (int k = first_step; k < first_step + steps; ++k) {
    std::this_thread::sleep_until(start + (k - first_step) * frame_time);
    const std::size_t mark = viewer.mark();
    workload.draw(screen, k);
    screen.fill(0, 0, 32, 32, marker_colour(k));
    const std::int64_t painted = monotonic_us();
    if ((k - first_step) % every != every - 1) continue;
    {
      const std::lock_guard<std::mutex> held(lock);
      if (queued) continue;
    }
    sample_t sample{k, painted, mark, screen.grab()};
    const std::lock_guard<std::mutex> held(lock);
    queued = std::move(sample);
    ++out.asked;
    wake.notify_one();
  }
  {
    const std::lock_guard<std::mutex> held(lock);
    done = true;
    wake.notify_one();
  }
  asker.join();
  if (out.caught > 0) out.mean_db = sum_db / out.caught;
  return out;
}

// 150 steps at 30 a second, each the workload's change and then the marker
// block in the step's colour; figures from A's link and both sides' CPU.
void measure_workload(world_t& s, x_screen_t& screen, const viewer_probe_t& viewer,
                      const workload_t& workload) {
  constexpr int frames = 150;
  const auto frame_time = std::chrono::microseconds(33333);
  const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  screen.draw_test_picture(7);
  const rgb_image_t base = screen.grab();
  wait_until([&] { return psnr(viewer.picture(), base) >= 25; }, 10000);
  const std::size_t primer_mark = viewer.mark();
  if (!marker_primed(screen, [&] { return viewer.presents_since(primer_mark); })) {
    std::printf("[ figures ] %-28s %-16s the viewer never showed the grey block\n",
                viewer.name.c_str(), workload.name);
    return;
  }
  const unsigned long long bytes_before = s.network.sent_bytes(network_t::machine_a);
  const long long a_before = ticks_of(viewer.a_side);
  const double b_before = viewer.b_cpu_ms();
  const std::size_t mark = viewer.mark();
  std::vector<std::int64_t> painted;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < frames; ++k) {
    std::this_thread::sleep_until(start + k * frame_time);
    workload.draw(screen, k);
    screen.fill(0, 0, 32, 32, marker_colour(k));
    painted.push_back(monotonic_us());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double bytes =
      static_cast<double>(s.network.sent_bytes(network_t::machine_a) - bytes_before) / frames;
  const double a_ms =
      static_cast<double>(ticks_of(viewer.a_side) - a_before) * ms_per_tick / frames;
  const double b_ms = (viewer.b_cpu_ms() - b_before) / frames;
  const std::vector<double> latency = marker_latencies(painted, viewer.presents_since(mark));
  // Still from here: the best the viewer shows within 8 s (a lossless one
  // stops at an equal picture).
  const rgb_image_t shown = screen.grab();
  double still_db = -1;
  wait_until(
      [&] {
        still_db = std::max(still_db, psnr(viewer.picture(), shown));
        return still_db >= 99;
      },
      8000);
  // The level's still quality of the same picture: drawn once on a still
  // screen, as the viewer settles on it.
  wait_until([&] { return psnr(viewer.picture(), base) >= 25; }, 10000);
  screen.draw_whole([&](int x, int y) { return shown.at(x, y); });
  double level_db = -1;
  rgb_image_t last;
  wait_until(
      [&] {
        rgb_image_t now = viewer.picture();
        if (now.empty()) return false;
        const double db = psnr(now, shown);
        const bool settled = psnr(now, base) < db && psnr(now, last) >= 99;
        level_db = std::max(level_db, db);
        last = std::move(now);
        return level_db >= 99 || settled;
      },
      8000);
  const motion_t motion = motion_psnr(screen, viewer, workload, frames);
  std::printf(
      "[ figures ] %-28s %-16s %9.0f bytes/frame, %3zu of %d presented, latency p50 %6.1f "
      "p95 %6.1f ms, CPU/frame A %5.2f B %5.2f ms, still %5.1f dB (%5.1f dB when still all "
      "along), motion %5.1f dB (%d of %d caught)\n",
      viewer.name.c_str(), workload.name, bytes, latency.size(), frames, percentile(latency, 0.5),
      percentile(latency, 0.95), a_ms, b_ms, still_db, level_db, motion.mean_db, motion.caught,
      motion.asked);
}

const std::vector<workload_t>& workloads() {
  static const std::vector<workload_t> list = {
      {"small marker", [](x_screen_t&, int) {}},
      {"typing", [](x_screen_t& x, int k) { x.type_glyph(k); }},
      {"scrolling text",
       [](x_screen_t& x, int k) { x.scroll_up(16, static_cast<std::uint32_t>(k)); }},
      {"moving gradient", [](x_screen_t& x, int k) { x.draw_moving_gradient(k); }},
      {"noise", [](x_screen_t& x, int k) { x.draw_noise(static_cast<std::uint32_t>(k)); }},
  };
  return list;
}

void measure_b_session(world_t& s, x_screen_t& screen, const std::string& name) {
  viewer_probe_t viewer;
  viewer.name = name;
  viewer.a_side = s.a.pids_of("--backend");
  viewer.a_side.push_back(s.a_service->pid());
  const std::vector<pid_t> b_side = {s.b_service->pid(), s.b_frontend->pid()};
  const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  viewer.b_cpu_ms = [b_side, ms_per_tick] {
    return static_cast<double>(ticks_of(b_side)) * ms_per_tick;
  };
  viewer.mark = [&s] { return b_output(s).size(); };
  viewer.presents_since = [&s](std::size_t from) { return presents(s, from); };
  viewer.picture = [&s] { return b_frame(s); };
  for (const workload_t& workload : workloads()) measure_workload(s, screen, viewer, workload);
}

// The same workloads through x11vnc on A and the probe viewer on B.
void measure_vnc_yardstick(world_t& s, x_screen_t& screen, const vnc_setting_t& setting) {
  const vnc_yardstick_t yardstick(s.a, s.b, setting);
  if (!yardstick.why().empty()) {
    std::printf("[ figures ] %-28s left out: %s\n", setting.name.c_str(), yardstick.why().c_str());
    return;
  }
  viewer_probe_t viewer;
  viewer.name = setting.name;
  viewer.a_side = {yardstick.server_pid()};
  const pid_t probe = yardstick.probe_pid();
  const double ms_per_tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  viewer.b_cpu_ms = [probe, ms_per_tick] {
    return static_cast<double>(std::max(0LL, cpu_ticks(probe))) * ms_per_tick;
  };
  viewer.mark = [&yardstick] { return yardstick.output().size(); };
  viewer.presents_since = [&yardstick](std::size_t from) {
    return presents_in(yardstick.output(), from);
  };
  viewer.picture = [&yardstick] {
    return dumped_frame(yardstick.dump_path(), [&] { yardstick.ask_for_picture(); });
  };
  for (const workload_t& workload : workloads()) measure_workload(s, screen, viewer, workload);
}

// The workload figures (opt-in: KORVANE_E2E_WORKLOADS=1): five workloads at
// 1920x1080 through B's session at the default and the lossless level, then
// through x11vnc (KORVANE_E2E_YARDSTICK picks its settings) with B's session
// ended, so that only one of them moves A's link.
TEST_F(two_machines_test, workload_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the workload figures";
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  // Drawn on a cover, so that A's own windows never repaint over the frames.
  a_screen.cover();
  measure_b_session(s, a_screen, "korvane default level");
  ASSERT_TRUE(restart_b_session(s, [&] {
    s.b.add_settings(
        "tq.image.quality_adaptive=false\ntq.image.quality_preset=0\ntq.image.quality_lossless="
        "true\n");
  }));
  measure_b_session(s, a_screen, "korvane lossless");
  ASSERT_TRUE(end_b_session(s));
  for (const vnc_setting_t& setting : vnc_settings()) measure_vnc_yardstick(s, a_screen, setting);
  // The stages after get B's session at the default level again.
  s.b.remove_settings("tq.image.");
  ASSERT_TRUE(start_b_service(s));
  ASSERT_TRUE(open_b_session(s) && s.session_running) << session_report(s);
}

// 256 MiB copied each way through the file manager, relayed (B's service
// may not connect directly) and direct, beside the same bytes over a plain
// TLS connection between the two machines' namespaces in the same run.
TEST_F(two_machines_test, file_copy_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the file copy figures";
  KV_NEED_SESSION();
  world_t& s = w();
  const double tls = plain_tls_mb_per_s(s, figure_bytes);
  ASSERT_GT(tls, 0) << "the plain TLS copy between the namespaces did not run";
  // Marked before each session starts: its link may move before it runs.
  const std::size_t a_log_before = s.a.service_log().size();
  ASSERT_TRUE(restart_b_session(s, [&] { s.b.add_settings("tq.tqnet.direct=false\n"); }));
  double relayed_down = 0, relayed_up = 0;
  ASSERT_NO_FATAL_FAILURE(measure_file_copies(s, "relayed", relayed_down, relayed_up));
  EXPECT_EQ(s.a.service_log().find("now sending on the direct connection", a_log_before),
            std::string::npos)
      << "the relayed session moved to a direct link";
  const std::size_t a_log_direct = s.a.service_log().size();
  ASSERT_TRUE(restart_b_session(s, [&] { s.b.remove_settings("tq.tqnet.direct"); }));
  ASSERT_TRUE(wait_until(
      [&] {
        return s.a.service_log().find("now sending on the direct connection", a_log_direct) !=
               std::string::npos;
      },
      20000))
      << session_report(s);
  double direct_down = 0, direct_up = 0;
  ASSERT_NO_FATAL_FAILURE(measure_file_copies(s, "direct", direct_down, direct_up));
  std::printf(
      "[ figures ] 256 MiB file, A to B / B to A: relayed %.1f / %.1f MB/s, direct %.1f / "
      "%.1f MB/s; plain TLS A to B between the namespaces %.1f MB/s\n",
      relayed_down, relayed_up, direct_down, direct_up, tls);
}

// A 256 MiB file copied on A and pasted on B through the clipboard, beside
// the file manager's copies of as many bytes and a plain TLS connection
// between the namespaces, in the same run.
TEST_F(two_machines_test, clipboard_file_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the clipboard file figures";
  KV_NEED_SESSION();
  world_t& s = w();
  const double tls = plain_tls_mb_per_s(s, figure_bytes);
  ASSERT_GT(tls, 0) << "the plain TLS copy between the namespaces did not run";
  double fm_down = 0, fm_up = 0;
  ASSERT_NO_FATAL_FAILURE(measure_file_copies(s, "clip", fm_down, fm_up));
  const std::filesystem::path top = s.a.root() / "tmp/clip_figures";
  std::filesystem::remove_all(top);
  put_file(top / "big.bin", bytes_of(figure_bytes, 7));
  std::size_t at = b_output(s).size();
  std::filesystem::path on_b;
  double clip = 0;
  {
    x_clipboard_owner_t owner(s.a.display(), s.a.netns_fd(),
                              platform::format_uri_list({(top / "big.bin").string()}), true);
    ASSERT_TRUE(owner.owning());
    const auto began = std::chrono::steady_clock::now();
    on_b = b_pastes(s, at, 600000);
    ASSERT_FALSE(on_b.empty()) << session_report(s);
    clip = mb_per_s(figure_bytes, std::chrono::steady_clock::now() - began);
  }
  EXPECT_TRUE(file_text(on_b / "big.bin") == bytes_of(figure_bytes, 7))
      << on_b << session_report(s);
  std::printf(
      "[ figures ] 256 MiB file pasted from A's clipboard on B %.1f MB/s; the file manager's "
      "copy A to B / B to A %.1f / %.1f MB/s; plain TLS A to B between the namespaces %.1f MB/s\n",
      clip, fm_down, fm_up, tls);
  std::filesystem::remove_all(top);
  std::filesystem::remove_all(on_b);
}

// One connection through B's forward tunnel to an echo server on A's
// loopback (bulk and one-byte echoes), beside the same bytes straight to
// that server inside A's namespace and over plain TLS between the
// namespaces, in the same run.
TEST_F(two_machines_test, tcp_tunnel_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the tunnel figures";
  KV_NEED_SESSION();
  world_t& s = w();
  constexpr std::size_t bytes = 64u << 20;
  constexpr std::size_t window = 1u << 20;
  constexpr int round_trips = 500;
  const ns_echo_server_t a_echo(s.network, network_t::machine_a);
  ASSERT_NE(a_echo.port(), 0);
  ASSERT_TRUE(forward_b_port_to(s, a_echo.port())) << session_report(s);
  const tcp_echo_figures_t tunnel = tcp_echo_figures(s.network, network_t::machine_b, forward_port,
                                                     bytes, window, round_trips, 120000);
  const tcp_echo_figures_t loopback = tcp_echo_figures(
      s.network, network_t::machine_a, a_echo.port(), bytes, window, round_trips, 60000);
  double tls_round_trip_us = 0;
  const double tls = plain_tls_mb_per_s(s, bytes, &tls_round_trip_us, round_trips);
  ASSERT_GT(tunnel.mb_per_s, 0) << session_report(s);
  ASSERT_GT(loopback.mb_per_s, 0);
  // One way, as fast as the reader takes it: a download from A through
  // B's tunnel, held back only by the tunnel's window.
  const ns_stream_server_t a_server(s.network, network_t::machine_a);
  ASSERT_TRUE(forward_b_port_to_streams(s, a_server.port())) << session_report(s);
  constexpr std::uint64_t download_bytes = 256u << 20;
  const auto began = std::chrono::steady_clock::now();
  const tcp_download_t download =
      tcp_download(s.network, network_t::machine_b, forward_port, download_bytes, 0, 0, 120000);
  const double download_mb_per_s =
      mb_per_s(download_bytes, std::chrono::steady_clock::now() - began);
  EXPECT_EQ(download.bytes, download_bytes);
  std::printf(
      "[ figures ] 64 MiB echoed, 1 MiB in flight, through B's tunnel %.1f MB/s, one-byte echo "
      "%.0f us; 256 MiB downloaded from A through B's tunnel %.1f MB/s; plain "
      "loopback TCP on A %.1f MB/s, %.1f us; plain TLS A to B between the namespaces %.1f MB/s, "
      "%.1f us\n",
      tunnel.mb_per_s, tunnel.round_trip_us, download_mb_per_s, loopback.mb_per_s,
      loopback.round_trip_us, tls, tls_round_trip_us);
}

// TCP through the VPN between the namespaces, beside the same over the
// machines' own addresses and through B's forward TCP tunnel, in the same
// run: bulk echo and one-byte round trips each.
TEST_F(two_machines_test, vpn_figures) {
  if (std::getenv("KORVANE_E2E_WORKLOADS") == nullptr)
    GTEST_SKIP() << "KORVANE_E2E_WORKLOADS=1 runs the VPN figures";
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  constexpr std::size_t bytes = 16u << 20;
  constexpr std::size_t window = 1u << 20;
  constexpr int round_trips = 300;
  const ns_echo_server_t a_echo(s.network, network_t::machine_a, true);
  ASSERT_NE(a_echo.port(), 0);
  ASSERT_TRUE(start_b_vpn(s)) << session_report(s);
  in_addr vpn_host{}, own_host{};
  ASSERT_EQ(::inet_pton(AF_INET, a_vpn_end, &vpn_host), 1);
  ASSERT_EQ(::inet_pton(AF_INET, s.a.address().c_str(), &own_host), 1);
  const tcp_echo_figures_t vpn =
      tcp_echo_figures(s.network, network_t::machine_b, a_echo.port(), bytes, window, round_trips,
                       240000, ntohl(vpn_host.s_addr));
  const tcp_echo_figures_t own =
      tcp_echo_figures(s.network, network_t::machine_b, a_echo.port(), bytes, window, round_trips,
                       60000, ntohl(own_host.s_addr));
  const std::size_t mark = b_output(s).size();
  ASSERT_TRUE(b_command(s, "vpn stop"));
  EXPECT_TRUE(b_vpn_gone(s, mark)) << session_report(s);
  ASSERT_TRUE(forward_b_port_to(s, a_echo.port())) << session_report(s);
  const tcp_echo_figures_t tunnel = tcp_echo_figures(s.network, network_t::machine_b, forward_port,
                                                     bytes, window, round_trips, 120000);
  ASSERT_GT(vpn.mb_per_s, 0) << session_report(s);
  ASSERT_GT(own.mb_per_s, 0);
  ASSERT_GT(tunnel.mb_per_s, 0) << session_report(s);
  std::printf(
      "[ figures ] 16 MiB echoed from B to A, 1 MiB in flight, then one-byte echoes: through the "
      "VPN %.1f MB/s, %.0f us; over the machines' own addresses %.1f MB/s, %.0f us; through B's "
      "TCP tunnel %.1f MB/s, %.0f us\n",
      vpn.mb_per_s, vpn.round_trip_us, own.mb_per_s, own.round_trip_us, tunnel.mb_per_s,
      tunnel.round_trip_us);
}

TEST_F(two_machines_test, at_level_9_in_4_4_4_the_frame_b_renders_equals_a_screen) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!b_has_frame(s)) GTEST_SKIP() << no_frame_reason(s);
  // B chooses the level when its session starts: a second session, B's image
  // settings at level 9 and lossless, under a new B service that reads them.
  const std::size_t a_log_before = s.a.service_log().size();
  ASSERT_TRUE(restart_b_session(s, [&] {
    s.b.add_settings(
        "tq.image.quality_adaptive=false\ntq.image.quality_preset=0\ntq.image.quality_lossless="
        "true\n");
  }));

  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  a_screen.draw_test_picture(3);
  const rgb_image_t shown = a_screen.grab();
  const rgb_image_t seen = b_frame_matching(s, shown, 99);
  const long differing = differing_pixels(seen, shown);
  // The session's own word: A's desktop switched to full chroma when B's
  // lossless request (option 19) came, whichever way B's start sent it.
  EXPECT_NE(s.a.service_log().find("full chroma (4:4:4) on", a_log_before), std::string::npos)
      << "B's session did not turn the lossless image on" << session_report(s);
  EXPECT_EQ(differing, 0) << session_report(s);
  keep_pictures_on_failure("level_9", shown, seen);
}

// The value of `key` in a settings file's text, or empty.
std::string setting_in(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return std::string();
}

// B's local roster and A's thumbnail: B's sessions to A left A as the one
// recent entry, first; the picture B drew of A's screen lies under the
// digest of A's address with its icon, and the next session asks for the
// thumbnail with that picture's digest.
TEST_F(two_machines_test, b_keeps_a_as_its_recent_peer_with_its_thumbnail) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::filesystem::path dir = s.b.user_data_dir();
  const std::string entry = s.a_id + "," + s.a_id + ",,";
  std::string items;
  const auto recorded = [&] {
    items = setting_in(read_text(dir / "user.conf"), "tq.roster.items");
    return items.rfind(entry, 0) == 0;
  };
  EXPECT_TRUE(wait_until(recorded, 10000)) << items << session_report(s);
  EXPECT_EQ(items, entry) << "one entry for A, however many sessions went to it";
  const std::string digest = base::sha256(s.a_id.data(), s.a_id.size()).to_hex().c_str();
  const std::filesystem::path png = dir / "thumbnails" / (digest.substr(0, 16) + ".png");
  ASSERT_TRUE(wait_until(
      [&] {
        return std::filesystem::exists(png) && std::filesystem::exists(png.string() + ".ico");
      },
      15000))
      << png << session_report(s);
  const std::string icon = read_text(png.string() + ".ico");
  ASSERT_GT(icon.size(), 22u);
  EXPECT_EQ(icon.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(static_cast<unsigned char>(icon[6]), 64);

  std::string stored;
  std::size_t log_mark = 0;
  ASSERT_TRUE(restart_b_session(s, [&] {
    log_mark = s.b.service_log().size();
    const std::string picture = read_text(png);
    stored =
        base::sha256(picture.data(), static_cast<std::uint32_t>(picture.size())).to_hex().c_str();
  }));
  EXPECT_TRUE(wait_until(
      [&] {
        return s.b.service_log().find("thumbnail asked for with the stored one's digest " + stored,
                                      log_mark) != std::string::npos;
      },
      15000))
      << stored << session_report(s);
  EXPECT_TRUE(recorded()) << items;
  EXPECT_EQ(items, entry);
}

// B may ask for A's local keyboards and pointers to be held, but A's
// console user is root here, for whose backend A's service never holds the
// devices (only a console user's own, non-root backend may ask): B's session
// hears the block unsupported and its frontend refuses it, as the session
// menu greys it. A's service is never asked. Late among the stages: the
// refusal stays in B's output, where the earlier ones look for none.
TEST_F(two_machines_test, b_refuses_a_block_that_as_root_console_a_cannot_offer) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::string heard = "peer permission 3: (";
  std::string word;
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string log = s.b.service_log();
        const std::size_t at = log.rfind(heard);
        if (at == std::string::npos) return false;
        word = log.substr(at, log.find(')', at) - at);
        return true;
      },
      10000))
      << session_report(s);
  EXPECT_NE(word.find("unsupported"), std::string::npos) << word;
  EXPECT_NE(s.a.service_log().find("local input block unsupported"), std::string::npos)
      << session_report(s);
  ASSERT_TRUE(b_command(s, "block on"));
  EXPECT_TRUE(wait_until(
      [&] {
        return b_output(s).find("Command refused: the peer cannot block its input") !=
               std::string::npos;
      },
      10000))
      << session_report(s);
  EXPECT_EQ(s.a.service_log().find("Local input mode "), std::string::npos) << session_report(s);
}

TEST_F(two_machines_test, the_session_end_ends_a_backend_and_leaves_b_service_running) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (s.b_frontend == nullptr || !s.b_frontend->running())
    GTEST_SKIP() << "no frontend runs on B (the stages above)";
  const bool session_ran = s.session_running;
  // A stop of B's frontend ends its session the normal way.
  s.b_frontend->signal(SIGTERM);
  const std::optional<int> status = s.b_frontend->wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << session_report(s);
  s.session_running = false;
  if (session_ran) {
    // Failing to open is reported by status 1; a session that ran ends with 0.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << session_report(s);
    EXPECT_TRUE(wait_until([&] { return s.a.pids_of("--backend").empty(); }, 15000))
        << session_report(s);
  }
  // B's frontend was the last one, but the test started B's service: it
  // stays.
  EXPECT_TRUE(wait_until(
      [&] {
        return s.b.service_log().find("the service stays for the process that started it") !=
               std::string::npos;
      },
      20000))
      << session_report(s);
  EXPECT_TRUE(s.b_service->running()) << session_report(s);
}

// A's backend killed while B's file manager downloads from it: A's service
// replaces the process and tells B, whose job ends at once and leaves no
// partial file behind; B's file manager then works with the new process.
TEST_F(two_machines_test, a_killed_backend_ends_b_copy_at_once_and_its_file_manager_goes_on) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (s.b_frontend != nullptr && s.b_frontend->running())
    GTEST_SKIP() << "B's frontend still runs (the stages above)";
  ASSERT_TRUE(open_b_session(s)) << session_report(s);
  ASSERT_TRUE(s.session_running) << session_report(s);
  const std::filesystem::path on_a = s.a.root() / "tmp/fm_killed";
  const std::filesystem::path into_b = s.b.root() / "tmp/fm_killed";
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(into_b);
  std::filesystem::create_directories(into_b);
  // Sparse: long enough a copy to be cut, without its bytes on disk.
  put_file(on_a / "long.bin", "");
  std::filesystem::resize_file(on_a / "long.bin", 8ull << 30);
  std::size_t at = b_output(s).size();
  ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + on_a.string()) << session_report(s);
  ASSERT_TRUE(b_command(s, "get " + into_b.string() + " long.bin"));
  const std::string got = b_wait_line(s, "fm get job ", at);
  ASSERT_FALSE(got.empty()) << session_report(s);
  const std::string job = got.substr(std::string("fm get job ").size());
  const auto part_written = [&] {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(into_b, failed)) {
      if (entry.is_regular_file(failed) && entry.file_size(failed) > 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(wait_until(part_written, 30000)) << session_report(s);
  const std::vector<pid_t> backends = s.a.pids_of("--backend");
  ASSERT_EQ(backends.size(), 1u) << session_report(s);
  ASSERT_EQ(::kill(backends[0], SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  const std::string ended = b_wait_line(s, "fm op " + job + " receive", at, " event 2 ", 5000);
  EXPECT_NE(ended.find(" failed 1 "), std::string::npos) << ended << session_report(s);
  std::printf("[ figures ] B's copy ended %.1f s after A's backend was killed\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());
  std::string left;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(into_b, failed))
    left += entry.path().filename().string() + " ";
  EXPECT_EQ(left, "") << session_report(s);
  // The session goes on with A's new backend, and so does its file manager.
  EXPECT_TRUE(s.b_frontend->running()) << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<pid_t> now = s.a.pids_of("--backend");
        return now.size() == 1 && now[0] != backends[0];
      },
      10000))
      << session_report(s);
  bool answered = false;
  for (int i = 0; i < 10 && !answered; ++i) {
    ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
    answered = b_wait_line(s, "fm cd", at, "", 2000) == "fm cd 0 " + on_a.string();
  }
  EXPECT_TRUE(answered) << session_report(s);
  s.b_frontend->signal(SIGTERM);
  EXPECT_TRUE(s.b_frontend->wait_exit(15000).has_value()) << session_report(s);
  s.session_running = false;
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(into_b);
}

// A's id once its service registered, and A's console user's frontend
// running (started here when no stage before left one); false otherwise.
bool a_registered_with_its_frontend(world_t& s) {
  if (s.a_id.empty()) s.a_id = registered_id(s.a);
  if (s.a_id.empty()) return false;
  if (s.a_frontend == nullptr || !s.a_frontend->running()) {
    s.a_frontend =
        &s.a.start({"--frontend"}, "frontend",
                   {"KORVANE_CHAT_INPUT=" + a_chat_input(s).string(), "KORVANE_ACCEPT_WINDOW=0"});
    return wait_until([&] { return !s.a.pids_of("--frontend").empty(); }, 5000);
  }
  return true;
}

// B's user opens the session in a window of B's desktop: A's picture shows
// there, as B's X server holds it, and B's pointer and keys in the window
// reach a window on A. Runs after the headless frontend above has ended
// (one frontend per user).
// A's picture against B's screen where B's window fits it into the rows
// below `drop`, aspect kept and centred: PSNR of 8x8 block means of the
// fitted rectangle against the same places of A's picture, so that the
// scaling's filter and fine noise do not count.
double psnr_fitted(const rgb_image_t& seen, const rgb_image_t& shown, int drop) {
  if (seen.empty() || shown.empty() || drop <= 0 || drop >= seen.height) return -1;
  const int rows = seen.height - drop;
  const double scale = std::min(static_cast<double>(seen.width) / shown.width,
                                static_cast<double>(rows) / shown.height);
  const int w = static_cast<int>(shown.width * scale);
  const int h = static_cast<int>(shown.height * scale);
  const int ox = (seen.width - w) / 2;
  const int oy = drop + (rows - h) / 2;
  auto mean = [](const rgb_image_t& image, int x0, int y0, int x1, int y1, int channel) {
    double sum = 0;
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x, ++n)
        sum += image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3 + channel];
    return n > 0 ? sum / n : 0.0;
  };
  double sum = 0;
  std::size_t count = 0;
  // Blocks well inside the rectangle: its edges are the filter's.
  for (int by = 8; by + 16 <= h; by += 8) {
    for (int bx = 8; bx + 16 <= w; bx += 8) {
      for (int c = 0; c < 3; ++c) {
        const double a = mean(seen, ox + bx, oy + by, ox + bx + 8, oy + by + 8, c);
        const double b =
            mean(shown, static_cast<int>(bx / scale), static_cast<int>(by / scale),
                 static_cast<int>((bx + 8) / scale), static_cast<int>((by + 8) / scale), c);
        sum += (a - b) * (a - b);
        ++count;
      }
    }
  }
  if (count == 0) return -1;
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * count / sum);
}

// The screen point the last line of B's log (where its frontend logs)
// containing `line`
// gives for `name` ("name=x,y"), when that line came after `from`.
std::optional<std::pair<int, int>> logged_place(const std::string& log, std::size_t from,
                                                const std::string& line, const std::string& name) {
  const std::size_t at = log.rfind(line);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string text = log.substr(at, log.find('\n', at) - at);
  const std::string key = " " + name + "=";
  const std::size_t found = text.find(key);
  int x = 0, y = 0;
  if (found == std::string::npos ||
      std::sscanf(text.c_str() + found + key.size(), "%d,%d", &x, &y) != 2)
    return std::nullopt;
  return std::pair{x, y};
}

void click_at(Display* display, int x, int y, unsigned button = 1) {
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XTestFakeButtonEvent(display, button, True, 0);
  XTestFakeButtonEvent(display, button, False, 0);
  XSync(display, False);
}

// What B's log shows of a click's effect: `log` whole, `from` where it
// stood just before the click.
using log_effect_t = std::function<bool(const std::string& log, std::size_t from)>;

// Clicks `place` on B's display with `button` and waits up to `ms` for
// `effect` in B's log after the click.
bool click_and_await(const world_t& s, Display* b, std::pair<int, int> place,
                     const log_effect_t& effect, int ms, unsigned button = 1) {
  const std::size_t from = s.b.service_log().size();
  click_at(b, place.first, place.second, button);
  return wait_until([&] { return effect(s.b.service_log(), from); }, ms);
}

// The effect of a line containing `text` after the click.
log_effect_t logs_line(const std::string& text) {
  return [text](const std::string& log, std::size_t from) {
    return log.find(text, from) != std::string::npos;
  };
}

// The effect of a line containing `line` that gives a place for `name`,
// kept in `place`.
log_effect_t logs_place(const std::string& line, const std::string& name,
                        std::optional<std::pair<int, int>>& place) {
  return [line, name, &place](const std::string& log, std::size_t from) {
    place = logged_place(log, from, line, name);
    return place.has_value();
  };
}

// B's user opens a menu of B's menu bar and clicks one of its items, each
// where B's frontend says it shows them; an empty text when done, else
// what went wrong.
std::string choose_b_menu_item(world_t& s, x_screen_t& screen, const std::string& menu,
                               const std::string& item) {
  Display* b = screen.display();
  // Menus' windows come and go while the screen's windows are counted: a
  // window gone between listing and asking is no error here.
  struct errors_ignored_t {
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ~errors_ignored_t() { XSetErrorHandler(before); }
  } ignored;
  std::optional<std::pair<int, int>> entry;
  wait_until(
      [&] {
        entry = logged_place(s.b.service_log(), 0, "The menu bar offers", menu);
        return entry.has_value();
      },
      10000);
  if (!entry) return "B's menu bar offers no " + menu + " menu";
  const std::size_t mark = s.b.service_log().size();
  std::optional<std::pair<int, int>> place;
  const std::string opened = "The " + menu + " menu opens:";
  // One click opens it; a second would close it again.
  const int before = screen.shown_top_levels();
  click_at(b, entry->first, entry->second);
  // The line may be read half written: until it names the item (a
  // disabled one is named with "(off)" and never matches).
  wait_until(
      [&] {
        place = logged_place(s.b.service_log(), mark, opened, item);
        return place.has_value();
      },
      10000);
  // The item is clicked once the menu's window is on the screen.
  wait_until([&] { return screen.shown_top_levels() > before; }, 5000);
  if (!place) {
    const std::string log = s.b.service_log();
    const std::size_t at = log.find(opened, mark);
    return at == std::string::npos ? menu + " did not open"
                                   : "no enabled " + item + ": " + log.substr(at, 600);
  }
  click_at(b, place->first, place->second);
  return {};
}

bool type_text(Display* display, const std::string& text);
std::string focused_title(Display* display);

// A port on B the tunnel dialog's rule opens, free of the rules B kept
// from the tunnel stages.
constexpr std::uint16_t dialog_port = 47005;

// B's user opens the tunnel dialog from the Actions menu, makes its first
// forward rule lead the dialog's port on B to `port` on A's loopback and
// saves; an empty text once a connection through it echoes, else what
// went wrong.
std::string b_dialog_forwards_to(world_t& s, x_screen_t& screen, std::uint16_t port) {
  // The menu's and the dialog's windows come and go while the focus is
  // asked for: a window gone meanwhile is no error here.
  const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::shared_ptr<void> restore(nullptr, [before](void*) { XSetErrorHandler(before); });
  const std::size_t mark = s.b.service_log().size();
  if (std::string problem = choose_b_menu_item(s, screen, "Actions", "TCP Tunnels");
      !problem.empty()) {
    return problem;
  }
  // Row 0 is the forward header, row 1 the first forward rule (kept or
  // blank); columns 1, 3, 4: local port, remote host, remote port.
  const std::string line = "The tunnel dialog shows:";
  std::optional<std::pair<int, int>> local, host, remote, save;
  wait_until(
      [&] {
        const std::string log = s.b.service_log();
        local = logged_place(log, mark, line, "r1c1");
        host = logged_place(log, mark, line, "r1c3");
        remote = logged_place(log, mark, line, "r1c4");
        save = logged_place(log, mark, line, "save");
        return local && host && remote && save;
      },
      10000);
  if (!local || !host || !remote || !save) return "the tunnel dialog showed no forward rule";
  Display* b = screen.display();
  if (!wait_until([&] { return focused_title(b) == "TCP tunnels"; }, 10000)) {
    return "the tunnel dialog never took the focus (" + focused_title(b) + ")";
  }
  const KeyCode control = XKeysymToKeycode(b, XK_Control_L);
  const KeyCode a_key = XKeysymToKeycode(b, XK_a);
  const std::pair<std::pair<int, int>, std::string> entries[] = {
      {*local, std::to_string(dialog_port)}, {*host, "localhost"}, {*remote, std::to_string(port)}};
  for (const auto& [at, text] : entries) {
    // A click puts the caret in the field; Control+A then typing replaces
    // a kept rule's text.
    click_at(b, at.first, at.second);
    XTestFakeKeyEvent(b, control, True, 0);
    XTestFakeKeyEvent(b, a_key, True, 0);
    XTestFakeKeyEvent(b, a_key, False, 0);
    XTestFakeKeyEvent(b, control, False, 0);
    if (!type_text(b, text)) return "no key for " + text;
  }
  click_at(b, save->first, save->second);
  const bool echoed = wait_until(
      [&] {
        return tcp_exchange(s.network, network_t::machine_b, dialog_port, "dialog", 2000).got ==
               "dialog";
      },
      20000);
  return echoed ? std::string() : "nothing echoed through B's port " + std::to_string(dialog_port);
}

TEST_F(two_machines_test, a_session_window_on_b_shows_a_and_drives_it) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  // A's console user, whose frontend starts A's backend (run alone, this
  // stage starts it itself).
  ASSERT_TRUE(a_registered_with_its_frontend(s)) << describe(s.a);
  if (s.b_frontend != nullptr && s.b_frontend->running()) {
    GTEST_SKIP() << "B's headless frontend still runs (the stages above)";
  }
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(a_screen.open());
  ASSERT_TRUE(b_screen.open());
  // A's own frontend shows its main window on A's desktop: covered, out of
  // the way of the picture the session is to show.
  wait_until([&] { return a_screen.shown_top_levels() > 0; }, 5000);
  a_screen.cover();
  a_screen.draw_test_picture(7);
  const rgb_image_t shown = a_screen.grab();
  ASSERT_FALSE(shown.empty());
  s.b_output_mark = s.b.output_of("frontend").size();
  // Unscaled: the window fills B's screen (of A's size) below its toolbar
  // and shows the picture at 1:1 from its top rows. The rows it overhangs
  // scroll into view at the window's edges only, so the clicks below, away
  // from the edges, land where the picture stands (across the whole view,
  // the default, the picture would follow the pointer).
  s.b.add_user_settings("tq.image.viewmode=0\ntq.image.edge_scroll=true\n");
  s.b_frontend = &s.b.start({"--frontend", s.a_id, "--password-stdin"}, "frontend", {},
                            std::string(a_password) + "\n");
  rgb_image_t seen;
  double db = -1;
  int drop = 0;
  wait_until(
      [&] {
        seen = b_screen.grab();
        db = psnr_below_top(seen, shown, 96, &drop);
        return !s.b_frontend->running() || db >= 30;
      },
      40000);
  s.b.remove_settings("tq.image.viewmode");
  s.b.remove_settings("tq.image.edge_scroll");
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(seen, pictures_dir() + "/b_window.png"));
  }
  ASSERT_TRUE(s.b_frontend->running()) << session_report(s);
  std::printf("[ figures ] A's picture in B's window: PSNR %.1f dB\n", db);
  ASSERT_GE(db, 30) << session_report(s);
  keep_pictures_on_failure("window", shown, seen);

  // Clicks and keys made on B's server land in a focused window on A.
  x_test_window_t window(s.a.display(), s.a.netns_fd(), 200, 150, 160, 120);
  ASSERT_TRUE(window.ready());
  Display* b = b_screen.display();
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<x_input_seen_t> expected;
  } cases[] = {
      {"a click inside the window",
       [b, drop] {
         XTestFakeMotionEvent(b, -1, 250, 200 + drop, 0);
         XTestFakeButtonEvent(b, 1, True, 0);
         XTestFakeButtonEvent(b, 1, False, 0);
       },
       {{ButtonPress, 1, 0, 0, 250, 200}, {ButtonRelease, 1, 0, Button1Mask, 250, 200}}},
      {"a letter",
       [b] {
         XTestFakeKeyEvent(b, 38, True, 0);
         XTestFakeKeyEvent(b, 38, False, 0);
       },
       {{KeyPress, 38, XK_a, 0}, {KeyRelease, 38, XK_a, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(window.focused());
    c.act();
    XSync(b, False);
    const std::vector<x_input_seen_t> seen_events = window.take(c.expected.size(), 5000);
    ASSERT_EQ(seen_events.size(), c.expected.size()) << session_report(s);
    expect_inputs(seen_events, c.expected);
  }
  // B's Display menu fits A's picture into the window (its stretch, aspect
  // kept), and its original size puts it back at 1:1 (which B remembers
  // for A).
  const rgb_image_t a_shows = a_screen.grab();
  std::string problem = choose_b_menu_item(s, b_screen, "Display", "Stretch to Window");
  ASSERT_EQ(problem, "") << session_report(s);
  double stretched = -1;
  wait_until(
      [&] {
        seen = b_screen.grab();
        stretched = psnr_fitted(seen, a_shows, drop);
        return stretched >= 25;
      },
      20000);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(seen, pictures_dir() + "/b_stretched.png"));
  }
  std::printf("[ figures ] A's picture stretched in B's window: PSNR %.1f dB\n", stretched);
  EXPECT_GE(stretched, 25) << session_report(s);
  ASSERT_EQ(choose_b_menu_item(s, b_screen, "Display", "Original Size"), "") << session_report(s);
  EXPECT_TRUE(wait_until([&] { return psnr_below_top(b_screen.grab(), a_shows, 96) >= 30; }, 20000))
      << session_report(s);

  // The Actions menu's screenshot: A's screen as it stands (still), a new
  // PNG on B.
  std::size_t mark = s.b.service_log().size();
  ASSERT_EQ(choose_b_menu_item(s, b_screen, "Actions", "Take Screenshot"), "") << session_report(s);
  const rgb_image_t a_now = a_screen.grab();
  std::string shot;
  wait_until(
      [&] {
        const std::string log = s.b.service_log();
        const std::size_t at = log.find("screenshot /", mark);
        if (at == std::string::npos) return false;
        shot = log.substr(at + 11, log.find('\n', at) - at - 11);
        return std::filesystem::exists(shot);
      },
      15000);
  ASSERT_FALSE(shot.empty()) << session_report(s);
  const rgb_image_t written = read_png(shot);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(written, pictures_dir() + "/b_screenshot.png"));
  }
  const double shot_db = psnr(written, a_now);
  std::printf("[ figures ] B's screenshot of A's screen: PSNR %.1f dB\n", shot_db);
  EXPECT_GE(shot_db, 30) << shot;

  // The Keyboard menu's secure-attention item reaches A's injector, which
  // presses it or refuses it by its setting.
  mark = s.a.service_log().size();
  // The program announces itself as the macOS system (its wire value), so
  // the item is Command+Option+Escape.
  problem = choose_b_menu_item(s, b_screen, "Keyboard", "Send Command+Option+Escape");
  ASSERT_EQ(problem, "") << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string log = s.a.service_log();
        return log.find("secure attention sequence", mark) != std::string::npos;
      },
      15000))
      << session_report(s);

  // B's tunnel dialog, from the Actions menu (before the on-screen
  // keyboard's panel covers the window).
  {
    const ns_echo_server_t a_echo(s.network, network_t::machine_a);
    ASSERT_NE(a_echo.port(), 0);
    EXPECT_EQ(b_dialog_forwards_to(s, b_screen, a_echo.port()), "") << session_report(s);
  }

  // B's on-screen keyboard, opened from its Keyboard menu, types into A's
  // window: a latched Shift, then H and I (the panel never takes B's focus
  // from the session window).
  mark = s.b.service_log().size();
  ASSERT_EQ(choose_b_menu_item(s, b_screen, "Keyboard", "On-Screen Keyboard"), "")
      << session_report(s);
  const std::string keys_line = "The on-screen keyboard shows its keys";
  std::optional<std::pair<int, int>> shift_key, h_key, i_key;
  wait_until(
      [&] {
        const std::string log = s.b.service_log();
        shift_key = logged_place(log, mark, keys_line, "k56");
        h_key = logged_place(log, mark, keys_line, "k4");
        i_key = logged_place(log, mark, keys_line, "k34");
        return shift_key && h_key && i_key;
      },
      10000);
  ASSERT_TRUE(shift_key && h_key && i_key) << session_report(s);
  ASSERT_TRUE(window.focused());
  for (const auto& key : {*shift_key, *h_key, *i_key}) click_at(b, key.first, key.second);
  std::vector<unsigned long> typed;
  for (int round = 0; round < 30 && typed.size() < 2; ++round) {
    for (const x_input_seen_t& e : window.take(1, 500)) {
      if (e.type == KeyPress && e.sym != XK_Shift_L && e.sym != XK_Shift_R) typed.push_back(e.sym);
    }
  }
  EXPECT_EQ(typed, (std::vector<unsigned long>{XK_H, XK_i})) << session_report(s);

  // The frontend ends as any signalled frontend does, its session with it.
  s.b_frontend->signal(SIGTERM);
  const std::optional<int> status = s.b_frontend->wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << session_report(s);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << session_report(s);
}

// Text typed on a machine's keyboard through XTest, Shift held where the
// character needs it (printable ASCII only); false when a key is missing.
bool type_text(Display* display, const std::string& text) {
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  for (const char c : text) {
    const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0 || shift == 0) return false;
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(display, shift, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    if (shifted) XTestFakeKeyEvent(display, shift, False, 0);
  }
  XSync(display, False);
  return true;
}

bool press_key(Display* display, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return false;
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
  return true;
}

// The title of the window that holds the keyboard focus (or of its
// nearest titled ancestor); empty when none has one.
std::string focused_title(Display* display) {
  Window window = 0;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  for (int depth = 0; depth < 8 && window != 0 && window != PointerRoot; ++depth) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
      const std::string title = name;
      XFree(name);
      return title;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    window = parent;
  }
  return {};
}

// Return on the open question once it holds the focus, as a user answers it.
bool answer_question_yes(Display* display) {
  return wait_until([&] { return focused_title(display) == "Open a session"; }, 15000) &&
         press_key(display, XK_Return);
}

// How often `text` occurs in `log` from `from` on.
std::size_t occurrences(const std::string& log, const std::string& text, std::size_t from = 0) {
  std::size_t found = 0;
  for (std::size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1))
    ++found;
  return found;
}

// What B's playback bar last logged after `from` ("The playback bar
// shows: <elapsed> of <length>, playing|paused; play=x,y; progress=x+w,y").
struct bar_shown_t {
  std::string elapsed;
  std::string length;
  bool playing = false;
  std::pair<int, int> play;
  int progress_x = 0;
  int progress_width = 0;
  int progress_y = 0;
};

std::optional<bar_shown_t> bar_shown(const std::string& log, std::size_t from) {
  const std::string line = "The playback bar shows: ";
  const std::size_t at = log.rfind(line);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string text = log.substr(at + line.size(), log.find('\n', at) - at - line.size());
  char elapsed[32] = {}, length[32] = {}, state[16] = {};
  bar_shown_t out;
  if (std::sscanf(text.c_str(), "%31s of %31[^,], %15[^;]; play=%d,%d; progress=%d+%d,%d", elapsed,
                  length, state, &out.play.first, &out.play.second, &out.progress_x,
                  &out.progress_width, &out.progress_y) != 8)
    return std::nullopt;
  out.elapsed = elapsed;
  out.length = length;
  out.playing = std::string(state) == "playing";
  return out;
}

// B's own frontend plays the recording of the recording stage in a window
// on B's display: the bar's play button pauses it, after which the frames
// stand still, and a click on its progress bar seeks to another picture.
TEST_F(two_machines_test, b_playback_window_pauses_and_seeks_with_its_bar) {
  KV_NEED_WORLD();
  world_t& s = w();
  // A headless session the stages above left gives way.
  if (s.b_frontend != nullptr && s.b_frontend->running()) {
    ASSERT_TRUE(end_b_session(s));
  }
  const std::vector<std::filesystem::path> files = recordings_in(s.b.root() / "tmp/recordings");
  if (files.empty()) GTEST_SKIP() << "B has no recording (the recording stage makes it)";
  const read_recording_t read = read_recording(files.front().string());
  ASSERT_EQ(read.open_result, app::recording_reader_t::open_ready);
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(b_screen.open());
  Display* b = b_screen.display();
  if (s.b_service == nullptr || !s.b_service->running()) {
    ASSERT_TRUE(start_b_service(s));
  }
  const std::size_t mark = s.b.service_log().size();
  s.b_output_mark = s.b.output_of("frontend").size();
  s.b_frontend = &s.b.start({"--frontend", "--play", files.front().string()}, "frontend",
                            {"KORVANE_FRAME_DUMP=" + frame_dump_path(s)});
  const std::shared_ptr<void> ended(nullptr, [&s](void*) {
    s.b_frontend->signal(SIGTERM);
    s.b_frontend->wait_exit(15000);
  });
  std::optional<bar_shown_t> bar;
  ASSERT_TRUE(wait_until(
                  [&] {
                    bar = bar_shown(s.b.service_log(), mark);
                    return (bar && bar->playing) || !s.b_frontend->running();
                  },
                  30000) &&
              s.b_frontend->running())
      << "B's window showed no playing bar" << session_report(s);

  // Paused in its first second: the elapsed time and the picture stay as
  // they are for the recording's whole length, in which it would have
  // played to its end. A pause that came too late has the playback played
  // to its end, where the play button restarts it.
  bool paused_early = false;
  for (int attempt = 0; attempt < 4 && !paused_early; ++attempt) {
    const bool was_playing = bar->playing;
    ASSERT_TRUE(click_and_await(
        s, b, bar->play,
        [&](const std::string& log, std::size_t from) {
          bar = bar_shown(log, from);
          return bar && bar->playing != was_playing;
        },
        10000))
        << "the play button did not act" << session_report(s);
    if (bar->playing) continue;  // restarted: the next click pauses
    paused_early = bar->elapsed == "00:00";
    if (!paused_early && bar->elapsed != bar->length) {
      click_and_await(
          s, b, bar->play,
          [&](const std::string& log, std::size_t from) {
            bar = bar_shown(log, from);
            return bar && !bar->playing && bar->elapsed == bar->length;
          },
          15000);
    }
  }
  ASSERT_TRUE(paused_early) << "the bar never paused in the recording's first second"
                            << session_report(s);
  const std::string paused_at = bar->elapsed;
  // What was already on its way before the pause still shows: the
  // picture counts once it stands twice running.
  rgb_image_t still = b_frame(s);
  ASSERT_FALSE(still.empty()) << no_frame_reason(s);
  for (int round = 0; round < 20; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    rgb_image_t again = b_frame(s);
    const bool settled = again.pixels == still.pixels;
    still = std::move(again);
    if (settled) break;
  }
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::min<std::uint64_t>(read.header.duration_ms + 1000, 15000)));
  EXPECT_EQ(b_frame(s).pixels, still.pixels) << "the picture changed while paused";
  bar = bar_shown(s.b.service_log(), mark);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->elapsed, paused_at);
  EXPECT_FALSE(bar->playing);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(b_screen.grab(), pictures_dir() + "/b_playback_bar.png"));
  }

  // A click near the bar's far end seeks there: another picture.
  click_at(b, bar->progress_x + bar->progress_width * 99 / 100, bar->progress_y);
  rgb_image_t sought;
  EXPECT_TRUE(wait_until(
      [&] {
        sought = b_frame(s);
        return !sought.empty() && sought.pixels != still.pixels;
      },
      20000))
      << "the seek left the picture as it was" << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        bar = bar_shown(s.b.service_log(), mark);
        return bar && bar->elapsed != paused_at && bar->elapsed.rfind("\xe2\x89\xab", 0) != 0;
      },
      10000))
      << "the bar never showed the sought time" << session_report(s);
}

// What B's VPN view last logged after `from` ("The VPN view shows:
// <status>; local <address>; remote <address>; sent <n>; received <n>;
// button=x,y").
struct vpn_shown_t {
  std::string status;
  std::string local;
  std::string remote;
  unsigned long long sent = 0;
  unsigned long long received = 0;
  std::pair<int, int> button;
};

std::optional<vpn_shown_t> vpn_shown(const std::string& log, std::size_t from) {
  const std::string line = "The VPN view shows: ";
  const std::size_t at = log.rfind(line);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string text = log.substr(at + line.size(), log.find('\n', at) - at - line.size());
  char status[128] = {}, local[64] = {}, remote[64] = {};
  vpn_shown_t out;
  if (std::sscanf(text.c_str(),
                  "%127[^;]; local %63[^;]; remote %63[^;]; sent %llu; received %llu; button=%d,%d",
                  status, local, remote, &out.sent, &out.received, &out.button.first,
                  &out.button.second) != 7)
    return std::nullopt;
  out.status = status;
  out.local = local;
  out.remote = remote;
  return out;
}

// B's session window shows the VPN view from the Actions menu; its button
// starts the VPN, after which the view shows both tunnel ends and counters
// that rise while pings cross, and stops it again.
TEST_F(two_machines_test, b_vpn_view_starts_the_vpn_and_counts_what_crosses) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  if (!s.tunnel_device) GTEST_SKIP() << "no TUN device or ip tool here";
  if (s.b_frontend != nullptr && s.b_frontend->running()) {
    ASSERT_TRUE(end_b_session(s));
  }
  ASSERT_TRUE(a_registered_with_its_frontend(s)) << describe(s.a);
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(b_screen.open());
  Display* b = b_screen.display();
  if (s.b_service == nullptr || !s.b_service->running()) {
    ASSERT_TRUE(start_b_service(s));
  }
  const std::size_t mark = s.b.service_log().size();
  s.b_output_mark = s.b.output_of("frontend").size();
  s.b_frontend = &s.b.start({"--frontend", s.a_id, "--password-stdin"}, "frontend", {},
                            std::string(a_password) + "\n");
  const std::shared_ptr<void> ended(nullptr, [&s](void*) {
    s.b_frontend->signal(SIGTERM);
    s.b_frontend->wait_exit(15000);
  });
  ASSERT_TRUE(wait_until(
                  [&] {
                    return !s.b_frontend->running() ||
                           b_output(s).find("session started") != std::string::npos;
                  },
                  40000) &&
              s.b_frontend->running())
      << "B's window session did not start" << session_report(s);
  // The item is enabled once the peer's permissions are known.
  std::string problem;
  for (int attempt = 0; attempt < 5; ++attempt) {
    problem = choose_b_menu_item(s, b_screen, "Actions", "VPN");
    if (problem.empty()) break;
    press_key(b, XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  ASSERT_EQ(problem, "") << session_report(s);
  // Its line once it stays the same for half a second: the button moves
  // while the view's layout settles.
  std::optional<vpn_shown_t> view;
  const auto view_line = [&] {
    const std::string log = s.b.service_log();
    const std::size_t at = log.rfind("The VPN view shows: ");
    return at == std::string::npos || at < mark ? std::string()
                                                : log.substr(at, log.find('\n', at) - at);
  };
  ASSERT_TRUE(wait_settled(
      view_line,
      [&](const std::string& line) {
        view = vpn_shown(line, 0);
        return view.has_value();
      },
      500, 15000))
      << "B's window showed no VPN view" << session_report(s);
  EXPECT_EQ(view->local, "0.0.0.0");
  EXPECT_EQ(view->sent, 0u);

  click_at(b, view->button.first, view->button.second);
  EXPECT_TRUE(wait_until(
      [&] {
        view = vpn_shown(s.b.service_log(), mark);
        return view && view->local == b_vpn_end && view->remote == a_vpn_end &&
               has_address(s, network_t::machine_a, a_vpn_end) &&
               has_address(s, network_t::machine_b, b_vpn_end);
      },
      30000))
      << "the view's button did not join the machines" << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 5), 5) << session_report(s);
  unsigned long long first = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        view = vpn_shown(s.b.service_log(), mark);
        first = view ? view->sent + view->received : 0;
        return view && first > 0;
      },
      10000))
      << session_report(s);
  EXPECT_EQ(icmp_echoes(s.network, network_t::machine_b, a_vpn_end, 8), 8);
  EXPECT_TRUE(wait_until(
      [&] {
        view = vpn_shown(s.b.service_log(), mark);
        return view && view->sent + view->received > first;
      },
      10000))
      << session_report(s);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(b_screen.grab(), pictures_dir() + "/b_vpn_view.png"));
  }

  // The same button stops it: both devices go.
  ASSERT_TRUE(view);
  click_at(b, view->button.first, view->button.second);
  EXPECT_TRUE(wait_until(
      [&] {
        return !has_address(s, network_t::machine_a, a_vpn_end) &&
               !has_address(s, network_t::machine_b, b_vpn_end);
      },
      20000))
      << session_report(s);
}

// B's file manager window, driven through X where it logs its rows and
// buttons. The newest "The <side> panel at <path> shows:" line after
// `from` naming `name`, with its folder.
struct fm_row_place_t {
  std::string folder;
  std::pair<int, int> place;
};

std::optional<fm_row_place_t> fm_logged_row(const std::string& log, std::size_t from,
                                            const std::string& side, const std::string& name) {
  const std::string head = "The " + side + " panel at ";
  const auto place = logged_place(log, from, head, name);
  if (!place) return std::nullopt;
  const std::size_t at = log.rfind(head) + head.size();
  return fm_row_place_t{log.substr(at, log.find(" shows:", at) - at), *place};
}

// The first of the toolbar's channel segments logged after `from`.
std::optional<std::pair<int, int>> first_segment(const std::string& log, std::size_t from) {
  const std::string line = "The channel segments show on the screen at ";
  const std::size_t at = log.rfind(line);
  int x = 0, y = 0;
  if (at == std::string::npos || at < from ||
      std::sscanf(log.c_str() + at + line.size(), "%d,%d", &x, &y) != 2)
    return std::nullopt;
  return std::pair{x, y};
}

// B's desktop has no window manager: the window under a place takes the
// keyboard as a click-to-focus desktop gives it (before anything types).
void focus_window_at(Display* display, int x, int y) {
  const Window root = DefaultRootWindow(display);
  Window child = 0;
  int at_x = 0, at_y = 0;
  XTranslateCoordinates(display, root, root, x, y, &at_x, &at_y, &child);
  if (child != 0) XSetInputFocus(display, child, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
}

TEST_F(two_machines_test, b_file_manager_window_copies_renames_and_deletes_on_a) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(a_registered_with_its_frontend(s)) << describe(s.a);
  if (s.b_frontend != nullptr && s.b_frontend->running()) {
    GTEST_SKIP() << "B's frontend still runs (the stages above)";
  }
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(b_screen.open());
  Display* b = b_screen.display();
  // Both panels start in folders of the machines' own roots (A's home is
  // the test host's own), remembered as B's start folders.
  const std::filesystem::path a_home = s.a.root() / "tmp/fm_window";
  const std::filesystem::path b_home = s.b.root() / "tmp/fm_window";
  std::filesystem::remove_all(a_home);
  std::filesystem::remove_all(b_home);
  const std::string up_bytes = bytes_of(700000, 7);
  const std::string down_bytes = bytes_of((1 << 20) + 4321, 8);
  put_file(b_home / "fm_up.bin", up_bytes);
  put_file(a_home / "fm_down.bin", down_bytes);
  // Per-peer maps: A's client id, ":", the folder.
  s.b.add_user_settings("tq.session.remote_browser_start_path=" + s.a_id + ":" + a_home.string() +
                        "\ntq.session.local_browser_start_path=" + s.a_id + ":" + b_home.string() +
                        "\n");
  std::size_t mark = s.b.service_log().size();
  s.b_output_mark = s.b.output_of("frontend").size();
  s.b_frontend = &s.b.start({"--frontend", s.a_id, "--password-stdin"}, "frontend", {},
                            std::string(a_password) + "\n");
  // The file manager's channel is the toolbar's first segment; it opens
  // over the remote screen, so once that shows (the toolbar is rebuilt
  // then: an earlier click can meet a segment on its way out).
  const std::string remote_shown = "The session toolbar shows channels -2 0 (0 shown)";
  std::optional<std::pair<int, int>> channel;
  wait_until(
      [&] {
        const std::string log = s.b.service_log();
        const std::size_t shown = log.find(remote_shown, mark);
        if (shown != std::string::npos) channel = first_segment(log, shown);
        return channel.has_value() || !s.b_frontend->running();
      },
      40000);
  ASSERT_TRUE(channel) << session_report(s);
  // Both panels list their start folders.
  std::optional<fm_row_place_t> local, peer;
  for (int round = 0; round < 3 && !(local && peer); ++round) {
    channel = first_segment(s.b.service_log(), mark);
    if (!click_and_await(s, b, *channel, logs_line("Channel -2 pressed"), 5000)) continue;
    wait_until(
        [&] {
          const std::string log = s.b.service_log();
          local = fm_logged_row(log, mark, "local", "refresh");
          peer = fm_logged_row(log, mark, "peer's", "refresh");
          return local && peer;
        },
        20000);
  }
  s.b.remove_settings("tq.session.remote_browser_start_path");
  s.b.remove_settings("tq.session.local_browser_start_path");
  ASSERT_TRUE(local && peer) << session_report(s);
  EXPECT_EQ(peer->folder, a_home.string());
  EXPECT_EQ(local->folder, b_home.string());
  // A row of a panel, once a listing shows it (after a refresh click).
  auto row = [&](const std::string& side, const std::string& name) {
    std::optional<fm_row_place_t> found;
    for (int round = 0; round < 3 && !found; ++round) {
      const std::size_t from = s.b.service_log().size();
      if (auto refresh = fm_logged_row(s.b.service_log(), mark, side, "refresh"))
        click_at(b, refresh->place.first, refresh->place.second);
      wait_until(
          [&] {
            found = fm_logged_row(s.b.service_log(), from, side, "@" + name);
            return found.has_value();
          },
          5000);
    }
    return found;
  };
  auto button = [&](const std::string& side, const std::string& name) {
    return fm_logged_row(s.b.service_log(), mark, side, name);
  };

  // Upload: the local row, then the local panel's transfer button.
  auto up = row("local", "fm_up.bin");
  ASSERT_TRUE(up) << session_report(s);
  click_at(b, up->place.first, up->place.second);
  auto transfer = button("local", "transfer");
  ASSERT_TRUE(transfer);
  click_at(b, transfer->place.first, transfer->place.second);
  EXPECT_TRUE(wait_until([&] { return file_text(a_home / "fm_up.bin") == up_bytes; }, 30000))
      << session_report(s);

  // Download: the peer's row, then its transfer button.
  auto down = row("peer's", "fm_down.bin");
  ASSERT_TRUE(down) << session_report(s);
  click_at(b, down->place.first, down->place.second);
  transfer = button("peer's", "transfer");
  ASSERT_TRUE(transfer);
  click_at(b, transfer->place.first, transfer->place.second);
  EXPECT_TRUE(wait_until([&] { return file_text(b_home / "fm_down.bin") == down_bytes; }, 30000))
      << session_report(s);

  // Rename on A through the row's context menu and its in-place editor.
  auto uploaded = row("peer's", "fm_up.bin");
  ASSERT_TRUE(uploaded) << session_report(s);
  focus_window_at(b, uploaded->place.first, uploaded->place.second);
  std::optional<std::pair<int, int>> rename;
  click_and_await(s, b, uploaded->place,
                  logs_place("The file manager's context menu opens:", "item0", rename), 10000, 3);
  ASSERT_TRUE(rename) << session_report(s);
  // The editor holds the whole old name selected: typing replaces it, once
  // the editor is open (keys typed before it would go to the table).
  EXPECT_TRUE(click_and_await(s, b, *rename,
                              logs_line("The file manager edits \"fm_up.bin\" in place"), 10000))
      << session_report(s);
  ASSERT_FALSE(focused_title(b).empty());
  ASSERT_TRUE(type_text(b, "fm_renamed.bin"));
  ASSERT_TRUE(press_key(b, XK_Return));
  EXPECT_TRUE(wait_until(
      [&] {
        return file_text(a_home / "fm_renamed.bin") == up_bytes &&
               !std::filesystem::exists(a_home / "fm_up.bin");
      },
      15000))
      << session_report(s);

  // The Go menu's keys on the focused peer's panel: Alt+Up to the enclosing
  // folder, Alt+Left back (each offered by the panel's bits through the
  // window's menu bar).
  const KeyCode alt = XKeysymToKeycode(b, XK_Alt_L);
  auto go_key = [&](KeySym sym, const std::string& folder) {
    const std::size_t from = s.b.service_log().size();
    XTestFakeKeyEvent(b, alt, True, 0);
    press_key(b, sym);
    XTestFakeKeyEvent(b, alt, False, 0);
    XSync(b, False);
    return wait_until(
        [&] {
          return s.b.service_log().find("The peer's panel at " + folder + " shows:", from) !=
                 std::string::npos;
        },
        10000);
  };
  ASSERT_TRUE(go_key(XK_Up, a_home.parent_path().string())) << session_report(s);
  ASSERT_TRUE(go_key(XK_Left, a_home.string())) << session_report(s);

  // Delete on A: the row, the delete button, and the alert's delete answer.
  auto renamed = row("peer's", "fm_renamed.bin");
  ASSERT_TRUE(renamed) << session_report(s);
  click_at(b, renamed->place.first, renamed->place.second);
  auto remove = button("peer's", "delete");
  ASSERT_TRUE(remove);
  std::optional<std::pair<int, int>> answer;
  click_and_await(s, b, remove->place,
                  logs_place("The file manager asks, its answers at", "tag4", answer), 15000);
  ASSERT_TRUE(answer) << session_report(s);
  click_at(b, answer->first, answer->second);
  EXPECT_TRUE(
      wait_until([&] { return !std::filesystem::exists(a_home / "fm_renamed.bin"); }, 15000))
      << session_report(s);
  EXPECT_TRUE(std::filesystem::exists(a_home / "fm_down.bin"));
  // Every operation ended done: two copies (event 2) and the deletion
  // (event 7), none failed; each is told after its files are in place.
  wait_until(
      [&] {
        const std::string now = s.b.service_log();
        return occurrences(now, "reports event 2,", mark) >= 2 &&
               occurrences(now, "reports event 7,", mark) >= 1;
      },
      15000);
  const std::string log = s.b.service_log().substr(mark);
  EXPECT_GE(occurrences(log, "reports event 2,"), 2u) << log;
  EXPECT_GE(occurrences(log, "reports event 7,"), 1u) << log;
  EXPECT_EQ(occurrences(log, "rename error"), 0u) << log;

  s.b_frontend->signal(SIGTERM);
  const std::optional<int> status = s.b_frontend->wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << session_report(s);
}

// B's desktop as a packaged install leaves it: the executable where the
// package puts it, its desktop entry and file types in B's own data folder,
// and the desktop's opener, which finds them through B's user's settings
// (B's home). Nothing of the test machine's own desktop is touched.
struct b_desktop_t {
  std::filesystem::path data;  // XDG_DATA_DIRS of B's desktop
  std::string problem;
};

b_desktop_t install_b_desktop(const machine_t& b) {
  b_desktop_t desktop;
  desktop.data = b.root() / "usr/share";
  std::error_code failed;
  const std::filesystem::path installed = b.root() / "usr/lib/korvane/korvane";
  std::filesystem::create_directories(installed.parent_path(), failed);
  std::filesystem::create_symlink(KORVANE_EXECUTABLE, installed, failed);
  // The installed copy claims its link schemes through the real xdg-mime.
  std::filesystem::create_directories(b.root() / "usr/bin", failed);
  std::filesystem::create_symlink(find_program("xdg-mime"), b.root() / "usr/bin/xdg-mime", failed);
  std::string entry =
      read_text(std::filesystem::path(KORVANE_PACKAGING_DIR) / "korvane.desktop.in");
  const std::string placeholder = "@KORVANE_INSTALLED_EXECUTABLE@";
  const std::size_t at = entry.find(placeholder);
  if (at == std::string::npos) {
    desktop.problem = "the desktop entry names no executable";
    return desktop;
  }
  entry.replace(at, placeholder.size(), installed.string());
  std::filesystem::create_directories(desktop.data / "applications", failed);
  std::ofstream(desktop.data / "applications/korvane.desktop") << entry;
  std::filesystem::create_directories(desktop.data / "mime/packages", failed);
  std::filesystem::copy_file(std::filesystem::path(KORVANE_PACKAGING_DIR) / "korvane-mime.xml",
                             desktop.data / "mime/packages/korvane-mime.xml",
                             std::filesystem::copy_options::overwrite_existing, failed);
  const std::string update = find_program("update-mime-database");
  if (update.empty()) {
    desktop.problem = "update-mime-database is not installed (Debian package shared-mime-info)";
    return desktop;
  }
  spawn_t spec;
  spec.argv = {update, (desktop.data / "mime").string()};
  spec.env = {"PATH=/usr/bin:/bin"};
  if (run_command(spec).code() != 0) desktop.problem = "the file types were not registered";
  return desktop;
}

// The desktop's opener on B as B's user runs it: `xdg-open <what>`.
// `file_desktop` names a desktop whose opener tells files by their name's
// type (xdg-open's own fallback reads only their contents). The opener is
// left unreaped until the caller has seen what it did: its process group
// holds what the desktop's launcher started, and goes when it is reaped.
std::unique_ptr<child_t> b_open(const world_t& s, const b_desktop_t& desktop,
                                const std::string& what, bool file_desktop = false) {
  spawn_t spec;
  spec.argv = {find_program("xdg-open"), what};
  spec.env = s.b.environment({"XDG_DATA_DIRS=" + desktop.data.string(), "QT_QPA_PLATFORM=xcb"});
  if (file_desktop) spec.env.push_back("XDG_CURRENT_DESKTOP=GNOME");
  spec.netns_fd = s.b.netns_fd();
  spec.log_path = (s.b.root() / "var/log/xdg_open.out").string();
  return std::make_unique<child_t>(spec);
}

// The opener's exit code once it ended (bounded); -1 otherwise.
int exit_code(child_t& opener) {
  const std::optional<int> status = opener.wait_exit(30000);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A connection file as another program saves one.
std::filesystem::path connection_file(const world_t& s, const std::string& name,
                                      const std::string& type, const std::string& id) {
  const std::filesystem::path path = s.b.root() / "tmp" / (name + ".korvaneid");
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      << "<plist version=\"1.0\"><dict><key>type</key><string>" << type
                      << "</string><key>id</key><string>" << id << "</string></dict></plist>\n";
  return path;
}

// B's user opens a link with A's id on B's desktop while B's frontend runs:
// xdg-open finds the program through the schemes its installed copy claimed,
// the second start hands the link to the running frontend, which asks and,
// on yes, shows A's screen. Connection files of each type are asked about
// and open their type; a support-queue link starts that mode; malformed
// links and files are ignored. Last: it leaves a desktop frontend behind.
TEST_F(two_machines_test, links_opened_on_b_desktop_reach_its_frontend_which_asks_first) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  if (find_program("xdg-open").empty() || find_program("xdg-mime").empty())
    GTEST_SKIP() << "xdg-open is not installed (Debian package xdg-utils)";
  if (s.b_frontend != nullptr && s.b_frontend->running())
    GTEST_SKIP() << "a frontend of B's user still runs (the stages above)";
  ASSERT_TRUE(a_registered_with_its_frontend(s)) << describe(s.a);
  const b_desktop_t desktop = install_b_desktop(s.b);
  ASSERT_TRUE(desktop.problem.empty()) << desktop.problem;
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(a_screen.open());
  ASSERT_TRUE(b_screen.open());
  Display* b = b_screen.display();
  // A's frontend shows its main window: covered, so that nothing it redraws
  // changes the picture B is to show.
  wait_until([&] { return a_screen.shown_top_levels() > 0; }, 5000);
  a_screen.cover();
  a_screen.draw_test_picture(11);
  const rgb_image_t shown = a_screen.grab();
  ASSERT_FALSE(shown.empty());

  // B's user is at the desktop: the frontend with its tray, started as the
  // desktop starts it, no session asked for. The machine's log keeps its
  // last megabyte only: lines are found by what they say, never by where
  // they stood, and each text waited for is one no earlier stage wrote.
  const auto log = [&] { return s.b.service_log(); };
  const auto logged = [&](const std::string& text, std::size_t times, int ms) {
    return wait_until([&] { return occurrences(log(), text) >= times; }, ms);
  };
  // The password dialog of the session window the request opened.
  const auto password_asked_after = [&](const std::string& request, int ms) {
    return wait_until(
        [&] {
          const std::string now = log();
          const std::size_t at = now.rfind(request);
          return at != std::string::npos &&
                 now.find("Session dialog shown: TQSessionPasswordDialogsView", at) !=
                     std::string::npos;
        },
        ms);
  };
  const std::string opener_log = (s.b.root() / "var/log/xdg_open.out").string();
  s.b_output_mark = s.b.output_of("frontend").size();
  // Unscaled, as in the window stage: the picture at 1:1 below the toolbar.
  s.b.add_user_settings("tq.image.viewmode=0\n");
  s.b_frontend = &s.b.start({"--frontend"}, "frontend", {"QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(logged("Links from a second start are taken", 1, 40000)) << session_report(s);
  ASSERT_TRUE(logged("Link handlers set", 1, 20000)) << session_report(s);
  // The user's desktop also chose the program for its connection files.
  {
    spawn_t spec;
    spec.argv = {find_program("xdg-mime"), "default", "korvane.desktop",
                 "application/x-korvane-id"};
    spec.env = s.b.environment({"XDG_DATA_DIRS=" + desktop.data.string()});
    spec.netns_fd = s.b.netns_fd();
    ASSERT_EQ(run_command(spec).code(), 0);
  }
  const std::string mimeapps = read_text(s.b.root() / "home/.config/mimeapps.list");
  EXPECT_NE(mimeapps.find("x-scheme-handler/korvane=korvane.desktop"), std::string::npos)
      << mimeapps;
  EXPECT_NE(mimeapps.find("x-scheme-handler/korvane-assist=korvane.desktop"), std::string::npos)
      << mimeapps;

  // A connection file of each type, opened from B's desktop: asked about
  // with its type; yes opens a session of that type to A. (Before the link
  // below: a session window that shows its peer holds the keyboard, so
  // Return would no longer reach a question.)
  const struct {
    const char* type;
    int session_type;
  } files[] = {{"deskrt", 125}, {"files", 10}, {"tunnel", 200}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.type);
    const std::string type = std::to_string(f.session_type);
    const std::size_t asked = occurrences(log(), "Asking whether to open a " + type + " session");
    const std::string request =
        "Opening a session of type " + type + " to " + s.a_id + " asked for";
    const std::size_t opened = occurrences(log(), request);
    const std::filesystem::path file =
        connection_file(s, std::string("to_a_") + f.type, f.type, s.a_id);
    const auto opener = b_open(s, desktop, file.string(), true);
    ASSERT_TRUE(
        logged("Asking whether to open a " + type + " session with " + s.a_id, asked + 1, 30000))
        << read_text(opener_log) << session_report(s);
    EXPECT_EQ(exit_code(*opener), 0) << read_text(opener_log);
    ASSERT_TRUE(answer_question_yes(b)) << focused_title(b);
    EXPECT_TRUE(logged(request, opened + 1, 10000)) << session_report(s);
    // Its window asks for the password before the next question comes, so
    // that question has the focus (bounded; only orders the stage).
    password_asked_after(request, 20000);
  }

  // A link with A's id: asked about, naming the address and the desktop
  // session, and nothing opens before the answer.
  const std::string desktop_request = "Opening a session of type 125 to " + s.a_id + " asked for";
  const std::size_t desktop_opened = occurrences(log(), desktop_request);
  const std::string reused = "The window showing that session comes forward (type 125)";
  const std::size_t reused_before = occurrences(log(), reused);
  {
    const std::size_t asked = occurrences(log(), "Asking whether to open a 125 session");
    const auto opener = b_open(s, desktop, "korvane://" + s.a_id);
    ASSERT_TRUE(logged("Asking whether to open a 125 session with " + s.a_id, asked + 1, 30000))
        << read_text(opener_log) << session_report(s);
    EXPECT_EQ(exit_code(*opener), 0) << read_text(opener_log);
  }
  EXPECT_EQ(occurrences(log(), desktop_request), desktop_opened) << session_report(s);
  // Yes: Return on the question, which holds the focus. The desktop file
  // above opened a desktop session to A, its own window still asking for
  // the password: that window comes forward and no second session starts.
  ASSERT_TRUE(answer_question_yes(b)) << focused_title(b);
  ASSERT_TRUE(logged(reused, reused_before + 1, 10000)) << session_report(s);
  EXPECT_EQ(occurrences(log(), desktop_request), desktop_opened) << session_report(s);
  // B's user types A's password into it.
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string title = focused_title(b);
        return !title.empty() && title != "Open a session";
      },
      10000))
      << focused_title(b);
  ASSERT_TRUE(type_text(b, a_password));
  ASSERT_TRUE(press_key(b, XK_Return));
  rgb_image_t seen;
  double db = -1;
  wait_until(
      [&] {
        seen = b_screen.grab();
        // Below the window's menu bar and toolbar.
        db = psnr_below_top(seen, shown, 96);
        return !s.b_frontend->running() || db >= 30;
      },
      40000);
  s.b.remove_settings("tq.image.viewmode");
  ASSERT_TRUE(s.b_frontend->running()) << session_report(s);
  std::printf("[ figures ] A's picture in the window a link opened on B: PSNR %.1f dB\n", db);
  EXPECT_GE(db, 30) << session_report(s);
  keep_pictures_on_failure("opened_link", shown, seen);

  // A support-queue link of the program's form starts only that mode.
  const std::string request_id = "BCDFGHJ";
  {
    const auto opener = b_open(s, desktop, "korvane-assist://sq-accept/" + request_id);
    EXPECT_TRUE(logged("Starting the support-queue mode for request " + request_id, 1, 30000))
        << read_text(opener_log) << session_report(s);
    EXPECT_EQ(exit_code(*opener), 0) << read_text(opener_log);
  }
  // The mode's own process logs under its role's name.
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string now = log();
        const std::size_t at = now.rfind("Starting the support-queue mode for request");
        return at != std::string::npos && now.find(" sess_queue ", at) != std::string::npos;
      },
      20000))
      << session_report(s);

  // Malformed links and files are ignored: nothing asked, nothing started.
  const std::size_t asked_before = occurrences(log(), "Asking whether to open");
  const std::size_t ignored_before = occurrences(log(), "Ignored a link or file from outside");
  const std::size_t queue_before = occurrences(log(), "Starting the support-queue mode");
  std::ofstream(s.b.root() / "tmp/garbage.korvaneid") << "not a property list\n";
  const std::vector<std::pair<std::string, bool>> malformed = {
      {"korvane://12%203", false},
      {"korvane://", false},
      {"korvane-assist://sq-accept", false},
      {"korvane-assist://sq-accept/BCDFGH/more", false},
      {"korvane-assist://sq-accept/AEIOUA", false},
      {(s.b.root() / "tmp/garbage.korvaneid").string(), true},
      {connection_file(s, "unknown_type", "bogus", s.a_id).string(), true},
  };
  std::size_t ignored = ignored_before;
  for (const auto& [what, is_file] : malformed) {
    SCOPED_TRACE(what);
    const auto opener = b_open(s, desktop, what, is_file);
    EXPECT_TRUE(logged("Ignored a link or file from outside", ++ignored, 30000))
        << read_text(opener_log) << session_report(s);
    exit_code(*opener);
  }
  EXPECT_EQ(occurrences(log(), "Asking whether to open"), asked_before) << session_report(s);
  EXPECT_EQ(occurrences(log(), "Starting the support-queue mode"), queue_before);

  // The desktop frontend ends with its sessions; the support-queue mode it
  // started too.
  // (Found by its own arguments: the desktop frontend started it detached.)
  for (const pid_t pid : s.b.pids_of(request_id)) ::kill(pid, SIGTERM);
  s.b_frontend->signal(SIGTERM);
  EXPECT_TRUE(s.b_frontend->wait_exit(20000).has_value()) << session_report(s);
}

}  // namespace
}  // namespace e2e
