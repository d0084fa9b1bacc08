#include "session/outgoing/frontend/linux_frontend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/client/role_process_test_util.h"
#include "app/ipc/ipc_test_util.h"
#include "base/net/host_info.h"
#include "config/locations/data_locations.h"
#include "config/store/config_location.h"
#include "platform/main_queue.h"
#include "platform/xvfb_test_util.h"
#include "protocol/service/discovery_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/setup_packets.h"

namespace app {
namespace {

using test::role_process_t;
using test::scripted_service_t;

const std::uint32_t own_uid = static_cast<std::uint32_t>(::geteuid());

void record_role_packets(scripted_service_t& service, ipc_endpoint_t& endpoint,
                         scripted_service_t::link_t& link) {
  service.record<client_properties_packet_t>(endpoint, link);
  service.record<backend_process_packet_t>(endpoint, link);
  service.record<service_packet_12_t>(endpoint, link);
  service.record<tunnel_script_reply_packet_t>(endpoint, link);
  service.record<client_identity_packet_t>(endpoint, link);
  service.record<usage_event_packet_t>(endpoint, link);
}

class frontend_process_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    test::prepare_process_root(root_);
  }
  std::string prefix() const { return prefix_.c_str(); }
  // Until the service's IPC namespace is there (bounded).
  bool service_up() const {
    for (int i = 0; i < 500; ++i) {
      ipc_namespace_t probe(false);
      if (probe.find_service(prefix_).is_valid()) return true;
      ::usleep(20000);
    }
    return false;
  }
};

// The frontend announces itself as its user's one frontend, answers a
// backend request by starting a backend that registers and links on its
// own, and as the last frontend tells the service to stop.
TEST_F(frontend_process_test, announces_itself_starts_the_backend_and_stops_the_service) {
  scripted_service_t service(prefix_, record_role_packets);
  role_process_t frontend(root_, prefix(), {"--frontend"});
  const std::uint32_t pid = static_cast<std::uint32_t>(frontend.pid());

  auto properties = service.wait_packet<client_properties_packet_t>(pid);
  ASSERT_TRUE(properties) << frontend.log();
  EXPECT_EQ(properties->flags, client_properties_packet_t::flag_single_instance);
  EXPECT_EQ(service.ns().find(ipc_role_frontend, own_uid).pid, pid);
  // The identity this user shows to peers, which the service announces on the LAN.
  auto identity = service.wait_packet<client_identity_packet_t>(pid);
  ASSERT_TRUE(identity) << frontend.log();
  EXPECT_EQ(identity->console_uid, base::console_user_uid());

  ASSERT_TRUE(service.send(
      pid, backend_process_packet_t(own_uid, base::upid_t(), base::upid_t(), false, 0)));
  auto answer = service.wait_packet<backend_process_packet_t>(pid);
  ASSERT_TRUE(answer);
  const std::uint32_t backend = answer->process_a.pid;
  ASSERT_NE(backend, 0u);
  // The backend links to the service by itself, registered as role 2.
  auto backend_properties = service.wait_packet<client_properties_packet_t>(backend);
  ASSERT_TRUE(backend_properties) << frontend.log();
  EXPECT_EQ(backend_properties->flags, 0u);
  EXPECT_EQ(service.ns().find(ipc_role_backend, own_uid).pid, backend);

  frontend.signal(SIGTERM);
  auto stop = service.wait_packet<service_packet_12_t>(pid);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, service_packet_12_t::kind_last_frontend_stopping);
  EXPECT_EQ(frontend.wait_exit(10000), 0);
  EXPECT_FALSE(service.ns().find(ipc_role_frontend, own_uid).is_valid());

  // Without its service the backend ends.
  service.drop(backend);
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !base::upid_t(backend).is_alive();
    if (!ended) ::usleep(20000);
  }
  EXPECT_TRUE(ended);
}

// With another frontend of the user registered, stopping leaves the service running.
TEST_F(frontend_process_test, a_frontend_that_is_not_the_last_sends_no_stop) {
  scripted_service_t service(prefix_, record_role_packets);
  test::child_t other([] { return true; });
  ASSERT_TRUE(other.result());
  ASSERT_TRUE(service.ns().register_process(ipc_role_frontend, base::upid_t(other.pid())));
  role_process_t frontend(root_, prefix(), {"--frontend"});
  const std::uint32_t pid = static_cast<std::uint32_t>(frontend.pid());
  ASSERT_TRUE(service.wait_packet<client_properties_packet_t>(pid)) << frontend.log();
  frontend.signal(SIGTERM);
  EXPECT_EQ(frontend.wait_exit(10000), 0);
  EXPECT_FALSE(service.wait_packet<service_packet_12_t>(pid, 300));
}

// The real per-user service: the frontend links to it, and its stop, as
// the last frontend, leaves the service that this test started running.
TEST_F(frontend_process_test, the_last_frontend_leaves_a_service_it_did_not_start) {
  // The service waits without clients, as under scripts/run.sh.
  role_process_t service(root_, prefix(), {"--local-service"}, -1, {"KORVANE_SERVICE_IDLE_MS=0"});
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    ipc_namespace_t probe(false);
    up = probe.find_service(prefix_).is_valid();
    if (!up) ::usleep(20000);
  }
  ASSERT_TRUE(up) << service.log();
  role_process_t frontend(root_, prefix(), {"--frontend"});
  ASSERT_TRUE(service.log_shows("frontend registered")) << service.log();
  ASSERT_TRUE(service.log_shows("IPC link from " + std::to_string(frontend.pid())));
  // Started through: its stop goes the whole way.
  ASSERT_TRUE(service.log_shows("relay state=0")) << service.log();
  frontend.signal(SIGTERM);
  EXPECT_EQ(frontend.wait_exit(10000), 0);
  EXPECT_TRUE(service.log_shows("the service stays for the process that started it"))
      << service.log();
  EXPECT_EQ(service.wait_exit(0), -1) << service.log();
}

// A session opened from the command line that cannot run (no relay, no
// peer) ends the frontend with status 1, and the frontend's stop the service.
TEST_F(frontend_process_test, a_headless_session_that_cannot_run_ends_the_frontend) {
  role_process_t service(root_, prefix(), {"--local-service"});
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    ipc_namespace_t probe(false);
    up = probe.find_service(prefix_).is_valid();
    if (!up) ::usleep(20000);
  }
  ASSERT_TRUE(up);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "secret\n", 7), 7);
  ::close(pipe_fds[1]);
  role_process_t frontend(root_, prefix(),
                          {"--frontend", "--headless-connect", "123456789", "--password-stdin"},
                          pipe_fds[0]);
  ::close(pipe_fds[0]);
  EXPECT_EQ(frontend.wait_exit(60000), 1) << frontend.log();
  EXPECT_TRUE(service.log_shows("headless session to 123456789 opened", 100));
  EXPECT_EQ(frontend.log().find("secret"), std::string::npos);
  EXPECT_NE(service.wait_exit(15000), -1);
}

// A file given with "--play" reaches the service beside the session's link
// (the service opens no path it is named); one that is no recording ends
// the playback, and the frontend with status 1.
TEST_F(frontend_process_test, a_played_file_reaches_the_service_and_a_bad_one_ends_the_frontend) {
  role_process_t service(root_, prefix(), {"--local-service"});
  ASSERT_TRUE(service_up()) << service.log();
  std::filesystem::create_directories(std::string(root_) + "/tmp");
  const std::string file = std::string(root_) + "/tmp/not a recording.korvane";
  std::ofstream(file) << "these bytes are not a recording";
  role_process_t frontend(root_, prefix(), {"--frontend", "--play", file});
  EXPECT_EQ(frontend.wait_exit(30000), 1) << frontend.log();
  EXPECT_TRUE(service.log_shows("does not open: 3", 100)) << service.log();
  EXPECT_FALSE(service.log_shows("handed over no recording", 1));
  EXPECT_NE(service.wait_exit(15000), -1);
}

// With a display the target opens in a window, which stays open after its
// session ended without ever running; the frontend then ends with status 1.
TEST_F(frontend_process_test, a_window_session_that_never_ran_ends_the_frontend_with_status_1) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  role_process_t service(root_, prefix(), {"--local-service"});
  ASSERT_TRUE(service_up()) << service.log();
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  role_process_t frontend(root_, prefix(), {"--frontend", "123456789"}, -1,
                          {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"}, out[1]);
  ::close(out[1]);
  // The frontend reports the session's end on its standard output.
  std::string printed;
  for (int i = 0; i < 600 && printed.find("session ended") == std::string::npos; ++i) {
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  // Open to the end: a frontend writing to a closed pipe would die of it.
  const auto closer = [](const int* fd) { ::close(*fd); };
  const std::unique_ptr<const int, decltype(closer)> reader(&out[0], closer);
  ASSERT_NE(printed.find("session ended"), std::string::npos) << printed << frontend.log();
  // Headless, it would end by itself here.
  EXPECT_EQ(frontend.wait_exit(500), -1);
  frontend.signal(SIGTERM);
  EXPECT_EQ(frontend.wait_exit(30000), 1) << frontend.log();
  EXPECT_NE(service.wait_exit(15000), -1);
}

TEST_F(frontend_process_test, a_password_asked_for_on_stdin_must_be_there) {
  role_process_t frontend(
      root_, prefix(), {"--frontend", "--headless-connect", "123456789", "--password-stdin"}, -1);
  EXPECT_EQ(frontend.wait_exit(30000), 1);
}

// Windows that open none and count the relay notices they hear.
class relay_hearing_side_t final : public i_window_side_t {
 public:
  std::unique_ptr<i_frontend_window_t> open_window(const outgoing_session_config_t&) override {
    return nullptr;
  }
  void relay_changed() override { ++heard; }
  void discovery_changed() override { ++discovered; }
  std::atomic<int> heard{0};
  std::atomic<int> discovered{0};
};

// The frontend in this process, linked to the scripted service: its
// answers to the service's backend requests and tunnel scripts.
class frontend_requests_test : public frontend_process_test {
 protected:
  // Each start in a namespace of its own.
  void start(const std::string& user_settings) {
    make_frontend(user_settings);
    ASSERT_TRUE(frontend_->start());
    // The service has taken the link once the frontend's first packet is there.
    ASSERT_TRUE(service_->wait_packet<client_properties_packet_t>(self_));
  }
  void make_frontend(const std::string& user_settings) {
    const base::string_t prefix = prefix_ + base::string_t(std::to_string(starts_++).c_str());
    base::string_t failure;
    ASSERT_TRUE(data_locations::setup(prog_mode_t(prog_mode_t::frontend), failure, false))
        << failure.c_str();
    std::ofstream(data_locations::user_data_path("user.conf").c_str()) << user_settings;
    service_ = std::make_unique<scripted_service_t>(prefix, record_role_packets);
    frontend_options_t options;
    options.prefix = prefix;
    options.spawn_backend = [this] {
      ++spawned_;
      return static_cast<std::uint32_t>(backend_.pid());
    };
    options.run_script = [this](const base::string_t&, bool) {
      ++scripts_;
      return base::upid_t(1);
    };
    options.events = events_;
    options.windows = windows_.get();
    options.permission_profiles = permission_profiles_;
    frontend_ = std::make_unique<linux_frontend_t>(queue_, std::move(options));
  }
  void TearDown() override {
    frontend_.reset();
    service_.reset();
    if (events_ != nullptr) std::fclose(events_);
    frontend_process_test::TearDown();
  }
  // A frontend that reports usage, with a session open on a link of its own
  // beside the frontend's.
  void open_reporting_session() {
    start("tq.features.telemetry=true\n");
    connect_request_t request;
    request.address = "123456789";
    ASSERT_TRUE(frontend_->connect(request));
    ASSERT_TRUE(service_->wait_links(self_, 2));
  }
  base::auto_acquire_t<backend_process_packet_t> ask(std::uint32_t user, std::uint32_t kind,
                                                     std::size_t answers_before) {
    EXPECT_TRUE(service_->send(
        self_, backend_process_packet_t(user, base::upid_t(), base::upid_t(), false, kind)));
    return service_->wait_packet<backend_process_packet_t>(self_, 5000, answers_before);
  }

  const std::uint32_t self_ = base::current_pid();
  int starts_ = 0;
  platform::main_queue_t queue_;
  test::child_t backend_{[] { return true; }};
  std::atomic<int> spawned_{0};
  std::atomic<int> scripts_{0};
  std::unique_ptr<scripted_service_t> service_;
  std::unique_ptr<linux_frontend_t> frontend_;
  // Where the frontend's progress lines go; null: nowhere.
  std::FILE* events_ = nullptr;
  permission_profiles_factory_t permission_profiles_;
  // Windows that only count the relay notices, when a test sets them;
  // they outlive the frontend.
  std::unique_ptr<relay_hearing_side_t> windows_;
};

// The frontend's settings host hands the layers to the profile manager of
// the options: the built-in ones get their older permission keys translated.
TEST_F(frontend_requests_test, the_options_manager_translates_the_built_in_layers) {
  struct counting_profiles_t final : i_permission_profiles_t {
    explicit counting_profiles_t(int* builtin) : builtin(builtin) {}
    void translate_legacy_keys(config::config_layer_t* target, config::config_layer_t*) override {
      if (target->is_builtin()) ++*builtin;
    }
    void migrate_settings() override {}
    int* builtin;
  };
  int builtin = 0;
  permission_profiles_ = [&builtin](config::config_provider_t*) {
    return std::make_unique<counting_profiles_t>(&builtin);
  };
  make_frontend("");
  // The built-in defaults and overrides at least.
  EXPECT_GE(builtin, 2);
}

TEST_F(frontend_requests_test, backend_requests_by_kind) {
  start("");
  ASSERT_TRUE(backend_.result());
  // Never a backend on another user's behalf.
  auto refused = ask(own_uid + 1, 0, 0);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->process_a.is_valid());
  EXPECT_EQ(spawned_.load(), 0);

  auto started = ask(own_uid, 0, 1);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->process_a.pid, backend_.pid());
  EXPECT_EQ(spawned_.load(), 1);
  EXPECT_EQ(service_->ns().find(ipc_role_backend, own_uid).pid, backend_.pid());
  // A registered live backend is reused.
  auto found = ask(own_uid, 0, 2);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->process_a.pid, backend_.pid());
  EXPECT_EQ(spawned_.load(), 1);

  auto window = ask(own_uid, 1, 3);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->kind, 1u);
  EXPECT_FALSE(window->flag);
  auto self = ask(own_uid, 2, 4);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->process_b.pid, self_);

  auto accept = ask(own_uid, 3, 5);
  ASSERT_TRUE(accept);
  EXPECT_EQ(accept->kind, 3u);
  EXPECT_EQ(accept->process_b.pid, self_);
}

TEST_F(frontend_requests_test, tunnel_scripts_need_the_users_own_choice_and_a_session) {
  struct case_t {
    const char* user_settings;
    const char* why;
  } cases[] = {
      {"", "off unless turned on"},
      {"tq.features.tcp_tun_script=false\n", "turned off"},
      {"tq.features.tcp_tun_script=true\n", "on, but no session of this frontend"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.why);
    start(c.user_settings);
    ASSERT_TRUE(service_->send(self_, tunnel_script_packet_t(7, "touch /tmp/x", false)));
    EXPECT_FALSE(service_->wait_packet<tunnel_script_reply_packet_t>(self_, 300));
    EXPECT_EQ(scripts_.load(), 0);
    frontend_.reset();
    service_.reset();
  }
}

// Until `done` holds, polled every 20 ms for at most `ms`.
bool eventually(const std::function<bool()>& done, int ms) {
  for (int waited = 0; !done(); waited += 20) {
    if (waited >= ms) return false;
    ::usleep(20000);
  }
  return true;
}

// The lines of `path` that begin with `prefix`.
std::vector<std::string> lines_of(const std::string& path, const std::string& prefix) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// `text` as the whole of `path` at once, as the service's writes are: a
// reader never sees half of it.
void replace_file(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  std::ofstream(part) << text;
  std::filesystem::rename(part, path);
}

// Hosts the service reports, one or a list, and a new discovery state each
// tell the windows, which fetch their tiles again.
TEST_F(frontend_requests_test, the_windows_hear_of_discovered_machines) {
  windows_ = std::make_unique<relay_hearing_side_t>();
  relay_hearing_side_t& side = *windows_;
  start("");
  discovery_host_t host;
  host.roster_item.client_id = 777888999;
  host.comp_name = "lan-desk";
  ASSERT_TRUE(service_->send(self_, discovery_host_packet_t(host)));
  ASSERT_TRUE(eventually([&] { return side.discovered.load() == 1; }, 5000));
  ASSERT_TRUE(service_->send(self_, discovery_hosts_packet_t({host})));
  ASSERT_TRUE(eventually([&] { return side.discovered.load() == 2; }, 5000));
  ASSERT_TRUE(service_->send(self_, discovery_state_packet_t(discovery_state_packet_t::stopped)));
  ASSERT_TRUE(eventually([&] { return side.discovered.load() == 3; }, 5000));
}

// The relay state the service keeps in its settings file: each reload the
// service sends brings a changed state or result to the notice, once, and
// the windows hear of each change, as they do of a new network status.
TEST_F(frontend_requests_test, the_relay_notice_follows_the_state_in_the_services_file) {
  const std::string events = (root_ / "tmp/events.txt").string();
  events_ = std::fopen(events.c_str(), "w");
  ASSERT_NE(events_, nullptr);
  windows_ = std::make_unique<relay_hearing_side_t>();
  relay_hearing_side_t& side = *windows_;
  start("");
  auto notices = [&] { return lines_of(events, "relay state="); };
  // At the start: the built-in state, nothing written yet.
  ASSERT_TRUE(eventually([&] { return !notices().empty(); }, 5000));
  EXPECT_EQ(notices().back(), "relay state=0 (offline) fatal_result=0.0");

  const struct {
    const char* file;
    const char* notice;  // null: no new line
    std::uint32_t state;
  } rows[] = {
      {"tq.tqnet.relay.state=1\ntq.tqnet.relay.fatal_result=4.7\n",
       "relay state=1 (connecting) fatal_result=4.7", 1},
      {"tq.tqnet.relay.state=2\ntq.tqnet.relay.fatal_result=4.7\n",
       "relay state=2 (online) fatal_result=4.7", 2},
      {"tq.tqnet.relay.state=2\ntq.tqnet.relay.fatal_result=4.7\n", nullptr, 2},
      {"tq.tqnet.relay.state=0\ntq.tqnet.relay.fatal_result=1.0\n",
       "relay state=0 (offline) fatal_result=1.0", 0},
      {"tq.tqnet.relay.state=3\ntq.tqnet.relay.fatal_result=3.12\n",
       "relay state=3 (failed) fatal_result=3.12", 3},
  };
  std::size_t expected = notices().size();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const int heard = side.heard.load();
    replace_file(data_locations::user_data_path("system.conf").c_str(), row.file);
    ASSERT_TRUE(service_->send(self_, service_packet_07_t(config::config_location_system)));
    if (row.notice == nullptr) continue;  // the next row's line comes after it, alone
    ++expected;
    ASSERT_TRUE(eventually([&] { return notices().size() >= expected; }, 5000));
    EXPECT_EQ(notices().size(), expected);
    EXPECT_EQ(notices().back(), row.notice);
    EXPECT_EQ(frontend_->relay_state(), row.state);
    // The windows hear of it just after the line is written.
    EXPECT_TRUE(eventually([&] { return side.heard.load() > heard; }, 5000));
  }
  // A new network status is heard too; the same one again is not.
  tqnet::connect_state_t status;
  status.state = tqnet::connect_state_t::state_connected;
  status.current_relay = base::string_t("relay-7");
  int heard = side.heard.load();
  ASSERT_TRUE(service_->send(self_, relay_address_list_packet_t(status)));
  ASSERT_TRUE(eventually([&] { return side.heard.load() > heard; }, 5000));
  EXPECT_EQ(frontend_->relay_info().relay, base::string_t("relay-7"));
  heard = side.heard.load();
  ASSERT_TRUE(service_->send(self_, relay_address_list_packet_t(status)));
  ASSERT_TRUE(service_->send(self_, service_packet_07_t(config::config_location_system)));
  EXPECT_FALSE(eventually([&] { return side.heard.load() > heard; }, 300));
  EXPECT_EQ(frontend_->relay_fatal_result(), result_t::from_category_code(3, 12));
  replace_file(data_locations::user_data_path("system.conf").c_str(),
               "tq.tqnet.relay.fatal_result=3.x\n");
  ASSERT_TRUE(service_->send(self_, service_packet_07_t(config::config_location_system)));
  EXPECT_TRUE(eventually(
      [&] {
        try {
          frontend_->relay_fatal_result();
          return false;
        } catch (const base::strconv_exception_t&) {
          return true;
        }
      },
      5000));
}

// A stop asked for while the frontend registers (a signal as it starts)
// waits for the start and then goes the whole way: the service hears that
// its last frontend stops, and the namespace loses it. The start is held
// at its first progress line, whose pipe is full until the stop was asked.
TEST_F(frontend_requests_test, a_stop_during_the_start_reaches_the_service) {
  int events[2];
  ASSERT_EQ(::pipe2(events, O_CLOEXEC | O_NONBLOCK), 0);
  const auto closer = [](const int* fd) { ::close(*fd); };
  const std::unique_ptr<const int, decltype(closer)> reader(&events[0], closer);
  const std::string filler(4096, 'x');
  while (::write(events[1], filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(::fcntl(events[1], F_SETFL, 0), 0);
  events_ = ::fdopen(events[1], "w");
  ASSERT_NE(events_, nullptr);
  make_frontend("");

  std::atomic<int> started{-1};
  std::thread starter([&] { started.store(frontend_->start() ? 1 : 0); });
  // Its properties go out before its first line.
  const bool linked = static_cast<bool>(service_->wait_packet<client_properties_packet_t>(self_));
  if (linked) frontend_->stop(false);
  std::string drained;
  for (int i = 0; i < 1000 && started.load() < 0; ++i) {
    char buffer[4096];
    const ssize_t got = ::read(events[0], buffer, sizeof buffer);
    if (got > 0) drained.append(buffer, static_cast<std::size_t>(got));
    if (got <= 0) ::usleep(20000);
  }
  starter.join();
  ASSERT_TRUE(linked);
  EXPECT_EQ(started.load(), 1);
  EXPECT_TRUE(frontend_->wait_stopped(10000));
  auto stop = service_->wait_packet<service_packet_12_t>(self_);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, service_packet_12_t::kind_last_frontend_stopping);
  EXPECT_FALSE(service_->ns().find(ipc_role_frontend, own_uid).is_valid());
}

// The frontend's usage event of that name with its category bytes, among
// the first 40 it sent; null when none came within the wait.
usage_event_ref_t usage_event(scripted_service_t& service, std::uint32_t pid, const char* name) {
  for (std::size_t skip = 0; skip < 40; ++skip) {
    auto packet = service.wait_packet<usage_event_packet_t>(pid, 5000, skip);
    if (!packet) return usage_event_ref_t();
    if (packet->event && packet->event->name == name) return packet->event;
  }
  return usage_event_ref_t();
}

// The session's settings event, as a session with the requested features
// and nothing else set reports it: each pair a key of its own.
void expect_session_settings(scripted_service_t& service, std::uint32_t pid) {
  const usage_event_ref_t settings = usage_event(service, pid, "session_settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->category, 3u);
  EXPECT_EQ(settings->subcategory, 1u);
  EXPECT_STREQ(settings->payload.c_str(),
               "{\n\"conflag\":\"0\",\n\"contype\":\"0\",\n\"featflag\":\"125\",\n"
               "\"quality\":\"0\"\n}");
}

// A session's usage events go out through the frontend's reporter: the
// account lock set while it is open, and the settings it reports when the
// service ends it, each of their pairs a key of its own.
TEST_F(frontend_requests_test, a_sessions_usage_events_reach_the_service) {
  ASSERT_NO_FATAL_FAILURE(open_reporting_session());
  frontend_->provider()->set(config::config_location_user, "tq.security.sess.lock_remote_account",
                             "1");
  ASSERT_TRUE(
      service_->send_newest(self_, session_result_packet_t(result_t::from_desk_rt_code(3))));

  const usage_event_ref_t lock = usage_event(*service_, self_, "lock");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->category, 3u);
  EXPECT_EQ(lock->subcategory, 1u);
  EXPECT_STREQ(lock->payload.c_str(), "{\n\"lock\":\"1\"\n}");

  expect_session_settings(*service_, self_);
}

// A frontend that stops with a session still open drops the close step the
// session posted; the session's settings reach the service all the same,
// before the frontend's link closes.
TEST_F(frontend_requests_test, a_stop_with_a_session_open_still_reports_its_settings) {
  ASSERT_NO_FATAL_FAILURE(open_reporting_session());
  frontend_->stop(true);
  ASSERT_TRUE(frontend_->wait_stopped(10000));

  expect_session_settings(*service_, self_);
}

// The notice's texts from the service's network status: the proxy with its
// port only when it has one.
TEST(relay_info, names_the_current_relay_method_proxy_cipher_and_activity) {
  tqnet::connect_state_t state;
  EXPECT_EQ(relay_info_of(state), relay_info_t{});
  state.current_relay = "10.0.0.1";
  state.current_method = "direct_443";
  state.proxy_detail = "basic";
  state.tls_info = "TLSv1.3";
  state.status_text = "Connection established.";
  const struct {
    const char* host;
    std::uint16_t port;
    const char* proxy;
  } proxies[] = {{"", 0, ""},
                 {"proxy.example", 0, "proxy.example"},
                 {"proxy.example", 3128, "proxy.example:3128"}};
  for (const auto& p : proxies) {
    state.current_proxy.host = p.host;
    state.current_proxy.port = p.port;
    const relay_info_t info = relay_info_of(state);
    EXPECT_EQ(info.proxy, base::string_t(p.proxy)) << p.proxy;
    EXPECT_EQ(info.relay, base::string_t("10.0.0.1"));
    EXPECT_EQ(info.method, base::string_t("direct_443"));
    EXPECT_EQ(info.proxy_auth, base::string_t("basic"));
    EXPECT_EQ(info.cipher, base::string_t("TLSv1.3"));
    EXPECT_EQ(info.activity, base::string_t("Connection established."));
  }
}

}  // namespace
}  // namespace app
