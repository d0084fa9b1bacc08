#pragma once
// Two machines end to end: A and B in network namespaces of their own,
// joined by a bridge to a third that holds the loopback test relay. Each
// machine has its own data root, X server and korvane service; B's frontend
// reaches A's backend through them. The stages run in order on one set-up,
// each saying how far the chain works; a stage whose processes are not in
// this build skips with the reason. This header holds the set-up they
// share and the helpers of more than one stage file; each file of this
// folder holds one feature's stages, in the order of e2e/CMakeLists.txt.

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
// The machines' screens: small for the stages, as large as the figures ask
// (KORVANE_E2E_SCREEN, 1920x1080 by default) when the figures run.
inline std::string screen_size() {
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
    // A's system settings let password sessions hear the machine's sound,
    // drive its keyboard and pointer, share its clipboard and be recorded
    // (only the recording stage's B asks), whatever the built-in defaults
    // say. Written before A's service starts, which reads them then.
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

  inline static world_t* world_ = nullptr;
};

#define KV_NEED_WORLD() KV_NEED_SETUP(*world_)

// Why the roles a session needs are not in this build, or empty. Probed in
// a root and IPC prefix of their own, so a role that is there finds no
// service to disturb.
inline std::string missing_roles() {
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
inline std::string b_output(const world_t& s) {
  return s.b.output_of("frontend").substr(s.b_output_mark);
}

inline std::string session_report(const world_t& s) {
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
inline std::string road_not_built(const world_t& s) {
  const std::string logs = s.a.service_log() + s.b.service_log();
  for (const auto& entry : not_built_yet)
    if (logs.find(entry.line) != std::string::npos) return entry.reason;
  return {};
}

// Where A's console user "types" chat lines for A's backend.
inline std::filesystem::path a_chat_input(const world_t& s) {
  return s.a.root() / "tmp/a_chat_input.txt";
}

// One line as A's console user appends it to that file.
inline bool a_types_line(const world_t& s, const std::string& line) {
  const int fd = ::open(a_chat_input(s).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

inline std::string frame_dump_path(const world_t& s) {
  return (s.b.root() / "tmp/b_frame.png").string();
}

// Starts B's frontend on a session to A and waits (bounded) until it runs,
// ends, or a service says a piece of the road is missing; false when the
// frontend could not be started at all. The copy of B's frame and the
// present lines are asked for; a frontend without them says nothing of either.
inline bool open_b_session(world_t& s) {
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

#define KV_NEED_SESSION()                                                          \
  do {                                                                             \
    KV_NEED_WORLD();                                                               \
    if (!w().session_running) GTEST_SKIP() << "no session runs (the stage above)"; \
  } while (false)

// B's frontend's lines that begin with `prefix`, in order.
inline std::vector<std::string> b_lines(const world_t& s, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream lines(b_output(s));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// B's network notices ("network cur_relay=... activity=...") in order.
inline std::vector<std::string> network_lines(const world_t& s) {
  return b_lines(s, "network cur_relay=");
}

// B's relay-state notices ("relay state=<n> (<name>) fatal_result=...") in order.
inline std::vector<std::string> relay_state_lines(const world_t& s) {
  return b_lines(s, "relay state=");
}

// The computer name both machines announce: they share the host's name.
inline std::string computer_name() {
  const std::string name = base::host_name().c_str();
  return name.substr(0, name.find('.'));
}

// The frame B's frontend shows, copied on request; empty when the frontend
// offers no copy (it names the file at its start when it does).
// The picture a viewer writes to `path` when `ask` signals it.
inline rgb_image_t dumped_frame(const std::string& path, const std::function<void()>& ask) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  ask();
  // A viewer with a frame writes it at once (under load that takes more
  // than a second: a wait that ends early reads as "no frame"); one without
  // writes nothing.
  if (!wait_until([&] { return std::filesystem::exists(path); }, 3000)) return {};
  return read_png(path);
}

inline rgb_image_t b_frame(const world_t& s) {
  if (s.b.service_log().find("frame dump to") == std::string::npos) return {};
  return dumped_frame(frame_dump_path(s), [&] { s.b_frontend->signal(SIGUSR1); });
}

// Whether B shows a frame within 10 s (the first one follows the session's start).
inline bool b_has_frame(const world_t& s) {
  return wait_until([&] { return !b_frame(s).empty(); }, 10000);
}

// Why b_frame gives nothing: no copy offered, or no frame to copy yet.
inline std::string no_frame_reason(const world_t& s) {
  return s.b.service_log().find("frame dump to") == std::string::npos
             ? "the frontend gives no copy of the frame it rendered yet"
             : "no frame has reached B yet (its frontend has nothing to copy)";
}

// B's frame once it shows `wanted` closely enough (bounded), else the last
// one. A moment without a copy (a new session's first frame still on its
// way, a dump slow under load) is waited through like a frame that differs.
inline rgb_image_t b_frame_matching(const world_t& s, const rgb_image_t& wanted, double min_psnr) {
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
inline void keep_pictures_on_failure(const std::string& stage, const rgb_image_t& shown,
                                     const rgb_image_t& seen) {
  const char* dir = std::getenv("KORVANE_E2E_LOGS");
  if (dir == nullptr || !::testing::Test::HasFailure()) return;
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  write_png(shown, std::string(dir) + "/" + stage + "_a_screen.png");
  write_png(seen, std::string(dir) + "/" + stage + "_b_saw.png");
}

// Where the demo wants its pictures (scripts/demo.sh), or empty.
inline std::string pictures_dir() {
  const char* dir = std::getenv("KORVANE_E2E_PICTURES");
  return dir != nullptr ? dir : "";
}

// One command line to B's frontend; false when the pipe took none of it.
inline bool b_command(world_t& s, const std::string& line) {
  // A frontend that ended leaves a pipe without a reader: an error, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string text = line + "\n";
  return s.b_commands.fd >= 0 &&
         ::write(s.b_commands.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Keys and buttons a window on A took, against those expected: the key or
// button, its symbol, Shift and the first button held, and where a button
// went.
inline void expect_inputs(const std::vector<x_input_seen_t>& seen,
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

// The next line of B's frontend after `from` that begins with `prefix` and
// holds `part` (bounded); empty when none came. `from` moves past it.
inline std::string b_wait_line(const world_t& s, const std::string& prefix, std::size_t& from,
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

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string bytes_of(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 167 + seed * 13) >> 2);
  return bytes;
}

// B pastes what the peer copied last: the command is repeated until B's
// session knows of the offer (bounded). Returns the paste's folder from the
// line B prints once every file came; empty when none came.
inline std::string b_pastes(world_t& s, std::size_t& at, int ms) {
  // Once B's frontend says the peer offers files, the paste is taken (a
  // refusal would show in the later stages' checks).
  if (b_wait_line(s, "clipboard files offered", at, "", 20000).empty()) return {};
  if (!b_command(s, "paste")) return {};
  if (b_wait_line(s, "clipboard files pasting", at, "", 10000).empty()) return {};
  const std::string line = b_wait_line(s, "clipboard files pasted into ", at, "", ms);
  return line.empty() ? std::string()
                      : line.substr(std::string("clipboard files pasted into ").size());
}

// Tunnel ports of the machines' own namespaces, where nothing else listens
// on them.
constexpr std::uint16_t forward_port = 47001, outside_port = 47002, backward_port = 47003;

// B's one forward rule, from its forward port to a stream server's `port`
// on A's loopback; true once a half-closed request through it is answered.
inline bool forward_b_port_to_streams(world_t& s, std::uint16_t port) {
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

// B's one forward rule, from its forward port to `port` on A's loopback,
// set as B's user sets it; true once a connection through it echoes.
inline bool forward_b_port_to(world_t& s, std::uint16_t port) {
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

// The VPN's default pair: A, the controlled side, takes the server end.
constexpr const char* a_vpn_end = "172.18.0.1";

constexpr const char* b_vpn_end = "172.18.0.2";

// Whether a machine's namespace holds `address` on any interface.
inline bool has_address(const world_t& s, network_t::node_t node, const std::string& address) {
  spawn_t spec;
  spec.argv = {find_program("ip"), "-o", "addr", "show"};
  spec.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  spec.netns_fd = (node == network_t::machine_a ? s.a : s.b).netns_fd();
  return run_command(spec, "", 5000).out.find(" " + address + " ") != std::string::npos;
}

// B's user starts the VPN; true once B reports both ends and both
// namespaces hold their end.
inline bool start_b_vpn(world_t& s) {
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
inline bool b_vpn_gone(const world_t& s, std::size_t mark) {
  return wait_until(
      [&] {
        return b_output(s).find("vpn offline", mark) != std::string::npos &&
               !has_address(s, network_t::machine_a, a_vpn_end) &&
               !has_address(s, network_t::machine_b, b_vpn_end);
      },
      20000);
}

// B's session ends: B's frontend stops, then the test stops B's per-user
// service, which it started (a frontend ends only a service it started).
inline ::testing::AssertionResult end_b_session(world_t& s) {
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
inline ::testing::AssertionResult start_b_service(world_t& s) {
  s.b_service = &s.b.start({"--local-service"}, "service", {"KORVANE_SERVICE_IDLE_MS=0"});
  if (registered_id(s.b).empty())
    return ::testing::AssertionFailure() << "B's service did not register" << describe(s.b);
  return ::testing::AssertionSuccess();
}

// B's session ends, `while_stopped` runs while nothing runs on B, then a new
// service and session start.
inline ::testing::AssertionResult restart_b_session(
    world_t& s, const std::function<void()>& while_stopped = {}) {
  if (::testing::AssertionResult ended = end_b_session(s); !ended) return ended;
  if (while_stopped) while_stopped();
  if (::testing::AssertionResult started = start_b_service(s); !started) return started;
  if (!open_b_session(s) || !s.session_running)
    return ::testing::AssertionFailure() << "B's new session did not start" << session_report(s);
  return ::testing::AssertionSuccess();
}

constexpr std::size_t figure_bytes = 256u << 20;

inline double mb_per_s(std::size_t bytes, std::chrono::steady_clock::duration took) {
  return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// The recordings B's service wrote into `folder`.
inline std::vector<std::filesystem::path> recordings_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.path().extension() == ".korvane") out.push_back(entry.path());
  }
  return out;
}

// The p-th fraction (0..1) of the values, nearest rank.
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t rank =
      static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(rank, values.size() - 1)];
}

inline long long ticks_of(const std::vector<pid_t>& pids) {
  long long sum = 0;
  for (const pid_t pid : pids) sum += std::max(0LL, cpu_ticks(pid));
  return sum;
}

inline std::int64_t monotonic_us() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The "presented <us> <rrggbb>" lines of a viewer's output since `from` characters.
inline std::vector<std::pair<std::int64_t, std::uint32_t>> presents_in(const std::string& output,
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
inline std::vector<std::pair<std::int64_t, std::uint32_t>> presents(const world_t& s,
                                                                    std::size_t from) {
  return presents_in(b_output(s), from);
}

inline bool close_colour(std::uint32_t a, std::uint32_t b) {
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
inline std::uint32_t marker_colour(int k) {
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
inline std::vector<double> marker_latencies(const std::vector<std::int64_t>& painted,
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
inline bool marker_primed(x_screen_t& screen, const std::function<presents_t()>& seen) {
  screen.fill(0, 0, 32, 32, marker_grey);
  return wait_until(
      [&] {
        const presents_t shown = seen();
        return !shown.empty() && close_colour(shown.back().second, marker_grey);
      },
      15000);
}

// Whether a line of `log` from process `pid` says `text`.
inline bool logged_by(const std::string& log, pid_t pid, const std::string& text) {
  const std::string process = " " + std::to_string(pid) + " ";
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    const std::size_t start = log.rfind('\n', at);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    if (log.substr(from, at - from).find(process) != std::string::npos) return true;
  }
  return false;
}

// A's id once its service registered, and A's console user's frontend
// running (started here when no stage before left one); false otherwise.
// A frontend started here has offered its window's menu bar (logged when
// the window is active) before this returns: its own raise of that window
// has reached the screen then, so a cover put up after it stays on top.
inline bool a_registered_with_its_frontend(world_t& s) {
  if (s.a_id.empty()) s.a_id = registered_id(s.a);
  if (s.a_id.empty()) return false;
  if (s.a_frontend == nullptr || !s.a_frontend->running()) {
    s.a_frontend =
        &s.a.start({"--frontend"}, "frontend",
                   {"KORVANE_CHAT_INPUT=" + a_chat_input(s).string(), "KORVANE_ACCEPT_WINDOW=0"});
    if (!wait_until([&] { return !s.a.pids_of("--frontend").empty(); }, 5000)) return false;
    return wait_until(
        [&] { return logged_by(s.a.service_log(), s.a_frontend->pid(), "The menu bar offers"); },
        20000);
  }
  return true;
}

// The screen point the last line of B's log (where its frontend logs)
// containing `line`
// gives for `name` ("name=x,y"), when that line came after `from`.
inline std::optional<std::pair<int, int>> logged_place(const std::string& log, std::size_t from,
                                                       const std::string& line,
                                                       const std::string& name) {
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

inline void click_at(Display* display, int x, int y, unsigned button = 1) {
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
inline bool click_and_await(const world_t& s, Display* b, std::pair<int, int> place,
                            const log_effect_t& effect, int ms, unsigned button = 1) {
  const std::size_t from = s.b.service_log().size();
  click_at(b, place.first, place.second, button);
  return wait_until([&] { return effect(s.b.service_log(), from); }, ms);
}

// B's user opens a menu of B's menu bar and clicks one of its items, each
// where B's frontend says it shows them; an empty text when done, else
// what went wrong.
inline std::string choose_b_menu_item(world_t& s, x_screen_t& screen, const std::string& menu,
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

// Text typed on a machine's keyboard through XTest, Shift held where the
// character needs it (printable ASCII only); false when a key is missing.
inline bool type_text(Display* display, const std::string& text) {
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

inline bool press_key(Display* display, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return false;
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
  return true;
}

// The title of the window that holds the keyboard focus (or of its
// nearest titled ancestor); empty when none has one.
inline std::string focused_title(Display* display) {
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

// How often `text` occurs in `log` from `from` on.
inline std::size_t occurrences(const std::string& log, const std::string& text,
                               std::size_t from = 0) {
  std::size_t found = 0;
  for (std::size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1))
    ++found;
  return found;
}

}  // namespace e2e
