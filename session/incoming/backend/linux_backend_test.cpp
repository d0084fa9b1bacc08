#include "session/incoming/backend/linux_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/client/role_process_test_util.h"
#include "app/invitations/invitation_store.h"
#include "app/ipc/ipc_link_parts.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_packet_link.h"
#include "app/ipc/ipc_test_util.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/error/result_codes.h"
#include "base/process/named_event.h"
#include "base/time/time_values.h"
#include "config/locations/data_locations.h"
#include "platform/main_queue.h"
#include "platform/xvfb_test_util.h"
#include "protocol/channel/packet_channel.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/records/permission.h"
#include "protocol/service/link_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "session/incoming/backend/session_tickets.h"
#include "session/incoming/incoming_session.h"

namespace app {
namespace {

using test::role_process_t;
using test::scripted_service_t;

const std::uint32_t own_uid = static_cast<std::uint32_t>(::geteuid());

base::auto_blob_t secret_of(std::uint8_t fill) {
  base::auto_blob_t blob(session_tickets_t::secret_size);
  for (std::uint32_t i = 0; i < blob.size(); ++i)
    blob.data()[i] = static_cast<std::uint8_t>(fill + i);
  return blob;
}

TEST(session_tickets, each_ticket_serves_one_link_of_its_session_within_its_lifetime) {
  session_tickets_t tickets;
  ASSERT_TRUE(tickets.announce(7, secret_of(1), 1000));
  ASSERT_TRUE(tickets.announce(8, secret_of(2), 1000));
  EXPECT_FALSE(tickets.redeem(7, secret_of(2), 1001));  // another session's secret
  EXPECT_FALSE(tickets.redeem(9, secret_of(1), 1001));  // a session never announced
  EXPECT_TRUE(tickets.redeem(7, secret_of(1), 1001));
  EXPECT_FALSE(tickets.redeem(7, secret_of(1), 1002));  // used up
  EXPECT_FALSE(tickets.redeem(8, secret_of(2), 1000 + session_tickets_t::lifetime_ms));
  EXPECT_FALSE(tickets.announce(10, base::auto_blob_t(16), 1000));  // not a secret of ours
}

// The announcement comes over the service's link, the ticket over the
// session's: a ticket read first waits for it, bounded.
TEST(session_tickets, a_ticket_read_before_its_announcement_waits_for_it) {
  session_tickets_t tickets;
  std::thread service([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tickets.announce(7, secret_of(1), 1000);
  });
  EXPECT_TRUE(tickets.wait_for_announcement(7, 60000));
  service.join();
  EXPECT_TRUE(tickets.redeem(7, secret_of(1), 1001));
  // Never announced: the wait ends at its bound.
  EXPECT_FALSE(tickets.wait_for_announcement(8, 50));
}

TEST(session_tickets, a_flood_of_announcements_keeps_the_newest) {
  session_tickets_t tickets;
  for (std::uint32_t id = 0; id < 100; ++id) {
    ASSERT_TRUE(tickets.announce(id, secret_of(static_cast<std::uint8_t>(id)), 5));
  }
  EXPECT_EQ(tickets.size(), session_tickets_t::max_tickets);
  EXPECT_FALSE(tickets.redeem(0, secret_of(0), 6));
  EXPECT_TRUE(tickets.redeem(99, secret_of(99), 6));
}

// No secret outlives its ticket in the table's memory, however it went.
TEST(session_tickets, a_ticket_that_goes_leaves_no_copy_of_its_secret) {
  session_tickets_t tickets;
  const base::auto_blob_t used = secret_of(1), old = secret_of(2), renewed = secret_of(3),
                          late = secret_of(4), crowded = secret_of(5);
  ASSERT_TRUE(tickets.announce(1, used, 1000));
  ASSERT_TRUE(tickets.redeem(1, used, 1001));
  ASSERT_TRUE(tickets.announce(2, old, 1000));
  ASSERT_TRUE(tickets.announce(2, renewed, 1002));
  ASSERT_TRUE(tickets.announce(3, late, 1000));
  ASSERT_TRUE(tickets.announce(4, crowded, 1000 + session_tickets_t::lifetime_ms - 1));
  // Expired when the next call looks; then crowded out by a flood.
  EXPECT_FALSE(tickets.redeem(3, late, 1000 + session_tickets_t::lifetime_ms));
  for (std::uint32_t id = 100; id < 100 + session_tickets_t::max_tickets; ++id) {
    ASSERT_TRUE(tickets.announce(id, secret_of(static_cast<std::uint8_t>(id)), 61000));
  }
  for (const base::auto_blob_t* gone : {&used, &old, &late, &crowded, &renewed}) {
    EXPECT_FALSE(tickets.holds_bytes_of(*gone)) << unsigned{gone->data()[0]};
  }
  EXPECT_TRUE(tickets.holds_bytes_of(secret_of(100)));
  EXPECT_EQ(tickets.size(), session_tickets_t::max_tickets);
}

void record_backend_packets(scripted_service_t& service, ipc_endpoint_t& endpoint,
                            scripted_service_t::link_t& link) {
  service.record<client_properties_packet_t>(endpoint, link);
  service.record<session_result_packet_t>(endpoint, link);
  service.record<session_packet_45_t>(endpoint, link);
}

class backend_process_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    test::prepare_process_root(root_);
  }
};

// The real backend: it registers and links to its service and signals its
// start to a service waiting on "backend_started"; a session link from the
// service is taken, one from any other process refused; without its service
// it ends.
TEST_F(backend_process_test, serves_links_of_its_service_only_and_ends_with_it) {
  // The stranger is forked first, while this process has no threads (the
  // scripted service's would be there later, and a lock one of them held
  // at the fork would stay taken in the child); it waits for the backend.
  struct pipe_t {
    int fds[2] = {-1, -1};
    ~pipe_t() {
      for (const int fd : fds)
        if (fd >= 0) ::close(fd);
    }
  } backend_pid;
  ASSERT_EQ(::pipe2(backend_pid.fds, O_CLOEXEC), 0);
  const base::string_t prefix = prefix_;
  test::child_t stranger([&backend_pid, prefix] {
    std::uint32_t backend = 0;
    pollfd entry{backend_pid.fds[0], POLLIN, 0};
    if (::poll(&entry, 1, 60000) != 1 ||
        ::read(backend_pid.fds[0], &backend, sizeof backend) != sizeof backend) {
      return false;
    }
    // Kept while the child waits to be killed.
    static ipc_namespace_t ns;
    static ipc_link_parts_t link;
    return ns.open(prefix, false) && link.request(ns.scope(), base::upid_t(base::current_pid()),
                                                  base::upid_t(backend)) == ipc_link_ok;
  });
  scripted_service_t service(prefix_, record_backend_packets);
  base::named_event_t started;
  ASSERT_TRUE(started.open(service.ns().scope().backend_started(own_uid)));
  role_process_t backend(root_.string(), prefix_.c_str(), {"--backend"});
  const std::uint32_t pid = static_cast<std::uint32_t>(backend.pid());
  auto properties = service.wait_packet<client_properties_packet_t>(pid);
  ASSERT_TRUE(properties) << backend.log();
  EXPECT_EQ(started.wait_for(10000), base::wait_signalled) << backend.log();
  EXPECT_EQ(properties->flags, 0u);
  EXPECT_EQ(service.ns().find(ipc_role_backend, own_uid).pid, pid);
  ASSERT_TRUE(backend.log_shows("backend registered"));

  ASSERT_EQ(::write(backend_pid.fds[1], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  ASSERT_TRUE(stranger.result(30000));
  EXPECT_TRUE(backend.log_shows("not from the service; refused")) << backend.log();

  ipc_endpoint_t host(&service.dispatcher(), &service.wake());
  ASSERT_TRUE(
      host.connect(service.ns().scope(), base::upid_t(base::current_pid()), base::upid_t(pid)));
  base::test::on_control_thread(service.dispatcher(), [&] { host.start(); });
  EXPECT_TRUE(backend.log_shows("session link accepted")) << backend.log();

  service.drop(pid);
  EXPECT_EQ(backend.wait_exit(15000), 0) << backend.log();
  base::test::on_control_thread(service.dispatcher(), [&] { host.stop(); });
}

// The screen saver of the console's X server, forced on and off as its
// timer would: the real backend hears it (the nearest the server comes to
// a locked screen).
TEST_F(backend_process_test, hears_the_consoles_screen_saver_come_and_go) {
  platform::test::xvfb_server_t server("320x240x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  scripted_service_t service(prefix_, record_backend_packets);
  role_process_t backend(root_.string(), prefix_.c_str(), {"--backend"}, -1,
                         {"DISPLAY=" + server.display()});
  ASSERT_TRUE(backend.log_shows("backend registered", 30000)) << backend.log();
  xcb_connection_t* x = xcb_connect(server.display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(x), 0);
  for (const bool on : {true, false}) {
    xcb_force_screen_saver(x, on ? XCB_SCREEN_SAVER_ACTIVE : XCB_SCREEN_SAVER_RESET);
    xcb_flush(x);
    EXPECT_TRUE(backend.log_shows(on ? "The screen saver shows: the screen counts as locked"
                                     : "The screen saver went: the screen counts as unlocked",
                                  15000))
        << backend.log();
  }
  xcb_disconnect(x);
}

// The backend in this process, as its own service's peer: the time of the
// accept wait is the test's.
class backend_sessions_test : public backend_process_test {
 protected:
  void SetUp() override {
    backend_process_test::SetUp();
    base::string_t failure;
    ASSERT_TRUE(data_locations::setup(prog_mode_t(prog_mode_t::backend), failure, false));
    service_ = std::make_unique<scripted_service_t>(prefix_, record_backend_packets, global());
    backend_options_t options;
    options.prefix = prefix_;
    options.desktop_components = false;
    options.self = backend_self_;
    options.now_ms = [this] { return now_.load(); };
    options.lock_screen = [this] { ++locks_; };
    options.console_user = [this] { return console_uid_.load(); };
    options.console_poll_ms = 20;
    options.input_block_available = [this] { return input_devices(); };
    options.own_uid = [this] { return backend_uid(); };
    more_options(options);
    backend_ = std::make_unique<linux_backend_t>(queue_, std::move(options));
    ASSERT_TRUE(backend_->start());
  }
  virtual bool global() const { return false; }
  virtual void more_options(backend_options_t&) {}
  virtual bool input_devices() const { return true; }
  // The console user's, unless a test says otherwise.
  virtual std::uint32_t backend_uid() const { return 1000; }
  void TearDown() override {
    for (auto& host : hosts_) {
      base::test::on_control_thread(service_->dispatcher(), [&] { host->stop(); });
    }
    backend_.reset();
    hosts_.clear();
    service_.reset();
    backend_process_test::TearDown();
  }
  // A session link from the service, as its session host opens it.
  ipc_endpoint_t& open_session() {
    hosts_.push_back(std::make_unique<ipc_endpoint_t>(&service_->dispatcher(), &service_->wake()));
    ipc_endpoint_t& host = *hosts_.back();
    host.add_packet_handler(
        base::prot::member_packet_handler_t<session_result_packet_t, backend_sessions_test>(
            this, &backend_sessions_test::on_result));
    host.add_packet_handler(
        base::prot::member_packet_handler_t<invitation_check_reply_packet_t, backend_sessions_test>(
            this, &backend_sessions_test::on_invitation_answer));
    EXPECT_TRUE(host.connect(service_->ns().scope(), self_, backend_self_));
    base::test::on_control_thread(service_->dispatcher(), [&] { host.start(); });
    return host;
  }
  // Each session link's packets come on a worker of its own: two ends may
  // land at once.
  void on_result(const base::auto_acquire_t<session_result_packet_t>& packet) {
    {
      std::lock_guard<std::mutex> guard(results_lock_);
      results_.push_back(packet->result);
    }
    ended_.bump();
  }
  std::vector<result_t> results() {
    std::lock_guard<std::mutex> guard(results_lock_);
    return results_;
  }
  void on_invitation_answer(const base::auto_acquire_t<invitation_check_reply_packet_t>& packet) {
    {
      std::lock_guard<std::mutex> guard(answers_lock_);
      answers_.push_back(packet->valid);
    }
    answered_.bump();
  }
  bool wait_sessions(std::size_t count) {
    for (int i = 0; i < 250; ++i) {
      if (backend_->session_count() == count) return true;
      ::usleep(20000);
    }
    return false;
  }
  void pass_ms(std::uint64_t ms) {
    now_ += ms;
    // The sweep runs on the main queue.
    for (int i = 0; i < 5; ++i) queue_.run_for(120000);
  }

  const base::upid_t self_{base::current_pid()};
  const base::upid_t backend_self_{base::current_pid(), 1};
  std::atomic<std::uint64_t> now_{1000};
  std::atomic<int> locks_{0};
  std::atomic<std::uint32_t> console_uid_{1000};
  platform::main_queue_t queue_;
  std::unique_ptr<scripted_service_t> service_;
  std::unique_ptr<linux_backend_t> backend_;
  std::vector<std::unique_ptr<ipc_endpoint_t>> hosts_;
  std::mutex results_lock_;
  std::vector<result_t> results_;
  base::test::counter_t ended_;
  std::mutex answers_lock_;
  std::vector<bool> answers_;
  base::test::counter_t answered_;
};

TEST_F(backend_sessions_test, a_session_not_accepted_in_time_is_dropped_and_the_last_end_stops) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  open_session();
  ASSERT_TRUE(wait_sessions(2));
  // The second reaches the owner's acceptance; the first never does.
  incoming_session_t* kept = backend_->sessions()[1];
  EXPECT_TRUE(backend_->accept_session(kept));

  pass_ms(4999);
  EXPECT_EQ(backend_->session_count(), 2u);
  pass_ms(2);
  ASSERT_TRUE(ended_.wait_for(1));
  EXPECT_EQ(results().at(0), result_t::from_tqnet_code(tqnet_closed_user));
  ASSERT_TRUE(wait_sessions(1));
  EXPECT_EQ(backend_->sessions()[0], kept);
  EXPECT_FALSE(backend_->stopped());

  // The end of the last session unregisters the backend and stops it.
  kept->end_session(result_t::from_desk_rt_code(desk_rt_user_close));
  EXPECT_TRUE(backend_->wait_stopped(10000));
  EXPECT_FALSE(service_->ns().find(ipc_role_backend, own_uid).is_valid());
}

// The backend's settings host hands its built-in layers to the profile
// manager of the options, which turns their older permission keys into
// profile keys.
class backend_profiles_test : public backend_sessions_test {
 protected:
  class counting_profiles_t final : public i_permission_profiles_t {
   public:
    explicit counting_profiles_t(std::atomic<int>* translated) : translated_(translated) {}
    void translate_legacy_keys(config::config_layer_t* target, config::config_layer_t*) override {
      if (target != nullptr && target->is_builtin()) ++*translated_;
    }
    void migrate_settings() override {}

   private:
    std::atomic<int>* translated_;
  };
  void more_options(backend_options_t& options) override {
    options.permission_profiles = [this](config::config_provider_t*) {
      return std::make_unique<counting_profiles_t>(&translated_);
    };
  }
  std::atomic<int> translated_{0};
};

TEST_F(backend_profiles_test, the_options_manager_translates_the_built_in_layers) {
  // The built-in defaults and overrides at least.
  EXPECT_GE(translated_.load(), 2);
}

TEST_F(backend_sessions_test, the_privacy_interruption_locks_the_screen_once) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  backend_->on_privacy_interrupted();
  queue_.run_for(100000);
  EXPECT_EQ(locks_.load(), 1);
}

TEST_F(backend_sessions_test,
       a_screen_session_with_lock_desk_locks_as_it_stops_unless_it_switched) {
  open_session();
  open_session();
  ASSERT_TRUE(wait_sessions(2));
  const std::vector<incoming_session_t*> sessions = backend_->sessions();
  for (incoming_session_t* session : sessions) {
    session->set_flags(0x1);
    session->permissions().set_permission(permission_input, true);
    session->permissions().set_permission(permission_lock_desk, true);
    session->permissions().set_enabled(permission_lock_desk, true);
  }
  // The second now controls the other machine: its user's screen stays open.
  sessions[1]->switch_sides();
  backend_->on_session_stopping(sessions[0]);
  EXPECT_EQ(locks_.load(), 1);
  backend_->on_session_stopping(sessions[1]);
  EXPECT_EQ(locks_.load(), 1);
}

// Each session's blocks are its own: the end of one leaves the other's
// block in force at the service.
TEST_F(backend_sessions_test, one_sessions_end_leaves_the_other_sessions_block) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  open_session();
  ASSERT_TRUE(wait_sessions(2));
  incoming_session_t* first = backend_->sessions()[0];
  incoming_session_t* second = backend_->sessions()[1];
  const std::uint32_t pid = base::current_pid();
  auto mode = [&](std::size_t nth) {
    auto packet = service_->wait_packet<session_packet_45_t>(pid, 10000, nth);
    return packet ? static_cast<int>(packet->value) : -1;
  };
  EXPECT_TRUE(first->block_local_input());
  EXPECT_EQ(mode(0), 1);
  EXPECT_TRUE(second->block_local_input());
  second->end_session(result_t::from_desk_rt_code(desk_rt_user_close));
  ASSERT_TRUE(wait_sessions(1));
  // Told again as the second session stops: still blocked.
  EXPECT_EQ(mode(1), 1);
  EXPECT_TRUE(first->unblock_local_input());
  EXPECT_EQ(mode(2), 0);
}

// A per-user service holds the devices only for its own user's backend
// at the console (the backend here runs as that console user).
TEST_F(backend_sessions_test, a_user_service_offers_the_block_only_as_the_console_user) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  incoming_session_t* session = backend_->sessions()[0];
  const bool own = own_uid == console_uid_.load();
  EXPECT_EQ(session->block_input_supported(), own);
  EXPECT_EQ(session->permissions().permission_state(permission_block_input).is_supported(), own);
}

// A user's own service: the sessions stay when another user takes the
// console (each tells its peer).
TEST_F(backend_sessions_test, a_console_user_change_keeps_the_sessions_of_a_user_service) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  console_uid_ = 1001;
  // Many polls of the watch.
  ::usleep(500000);
  EXPECT_EQ(ended_.count(), 0);
  EXPECT_EQ(backend_->session_count(), 1u);
  EXPECT_FALSE(backend_->stopped());
}

// A peer's invitation token (0x60) is answered (0x61) from the user's
// created invitations: valid once, for the client it was made for.
TEST_F(backend_sessions_test, an_invitation_token_admits_its_peer_once) {
  ipc_endpoint_t& host = open_session();
  ASSERT_TRUE(wait_sessions(1));
  incoming_session_t* session = backend_->sessions()[0];
  session->set_peer_id(77);

  invitation_t invitation(77, {}, base::wall_clock_us() + 3600ull * 1000000);
  invitation_t other(78, {}, base::wall_clock_us() + 3600ull * 1000000);
  invitation.ensure_token();
  other.ensure_token();
  {
    // Another process of the user making them: the backend's store reloads.
    invitation_store_t maker(backend_->provider(), nullptr);
    maker.add_created(invitation);
    maker.add_created(other);
  }
  const base::auto_blob_t tokens[] = {other.token, invitation.token, invitation.token};
  for (const base::auto_blob_t& token : tokens)
    ASSERT_TRUE(host.send(invitation_check_packet_t(token)));
  ASSERT_TRUE(answered_.wait_for(3));
  std::lock_guard<std::mutex> guard(answers_lock_);
  EXPECT_EQ(answers_, (std::vector<bool>{false, true, false}));
}

// A backend on an X display: its sessions' desktops capture it and can
// blank it for privacy mode.
class backend_desktop_sessions_test : public backend_sessions_test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
    backend_sessions_test::SetUp();
  }
  void more_options(backend_options_t& options) override { options.desktop_components = true; }
  platform::test::xvfb_server_t server_{"320x240x24"};
  // Opens a session as a peer with input and privacy rights would, up to
  // its start; the peer's end of the session channel is `peer`.
  incoming_session_t* start_session(ipc_endpoint_t& host) {
    if (!wait_sessions(1)) return nullptr;
    incoming_session_t* session = backend_->sessions()[0];
    // The service announces the link's secret; the host shows it, tells the
    // session of its peer, then decides.
    const base::auto_blob_t secret(session_secret_size);
    if (!service_->send(base::current_pid(), session_announce_packet_t(7, secret)) ||
        !host.send(session_ticket_packet_t(7, secret))) {
      return nullptr;
    }
    user_identity_t peer_user;
    peer_user.client_id = 4242;
    peer_user.alias = "peer";
    permission_profile_t profile;
    profile.name = "privacy";
    profile.enabled = 1;
    profile.set_permission(permission_input, 1);
    profile.set_permission(permission_privacy_feature, 1);
    if (!host.send(session_start_packet_t(peer_user, capabilities_t(), 0x21,
                                          tqnet::connection_flags_t(), tqnet::feature_word_t(), 0,
                                          "", string_map_t())) ||
        !host.send(session_credential_packet_t(
            logon_password, 0x21, session_credential_t::whole_profile(profile), false))) {
      return nullptr;
    }
    if (!eventually([&] { return session->started(); })) return nullptr;
    return session;
  }
  static bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) ::usleep(20000);
    return done();
  }
};

// What the peer's end of a session channel was sent, by kind.
struct peer_counts_t {
  template <class packet_class_t>
  void on(const base::auto_acquire_t<packet_class_t>&) {
    ++cursors;
  }
  std::atomic<int> cursors{0};
};

TEST_F(backend_desktop_sessions_test, the_peers_privacy_request_blanks_the_screens) {
  ipc_endpoint_t& host = open_session();
  ipc_packet_link_t host_link(&host);
  packet_channel_t peer(&host_link, default_channel, false);
  incoming_session_t* session = start_session(host);
  ASSERT_NE(session, nullptr);
  ASSERT_NE(session->desktop(), nullptr);
  peer.send(session_option_packet_t(17, 1), 3, default_channel);
  EXPECT_TRUE(eventually([&] { return session->desktop()->privacy_active(); }));
  peer.send(session_option_packet_t(17, 0), 3, default_channel);
  EXPECT_TRUE(eventually([&] { return !session->desktop()->privacy_active(); }));
}

// The console's cursor reaches the peer: the backend watches the local
// input for its sessions.
TEST_F(backend_desktop_sessions_test, the_peer_is_sent_the_consoles_cursor) {
  ipc_endpoint_t& host = open_session();
  ipc_packet_link_t host_link(&host);
  packet_channel_t peer(&host_link, default_channel, false);
  peer_counts_t counts;
  peer.set_handler(base::prot::member_packet_handler_t<cursor_packet_t, peer_counts_t>(
      &counts, &peer_counts_t::on<cursor_packet_t>));
  ASSERT_NE(start_session(host), nullptr);
  EXPECT_TRUE(eventually([&] { return counts.cursors.load() > 0; }));
  peer.send(session_option_packet_t(1, 9), 3, default_channel);
  peer.send(session_option_packet_t(19, 1), 3, default_channel);
  peer.send(session_option_packet_t(10, 1), 3, default_channel);
  ::usleep(3000000);  // PROBE
}

class backend_global_sessions_test : public backend_sessions_test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only root makes the system-wide namespace";
    backend_sessions_test::SetUp();
  }
  bool global() const override { return true; }
};

// The system-wide service holds the devices for the console user's backend
// when the display has some; never for root's backend.
bool offers_block(linux_backend_t& backend) {
  incoming_session_t* session = backend.sessions()[0];
  EXPECT_EQ(session->block_input_supported(),
            session->permissions().permission_state(permission_block_input).is_supported());
  return session->block_input_supported();
}

TEST_F(backend_global_sessions_test, the_console_users_backend_offers_the_block) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  EXPECT_TRUE(offers_block(*backend_));
}

class backend_global_without_devices_test : public backend_global_sessions_test {
 protected:
  bool input_devices() const override { return false; }
};

TEST_F(backend_global_without_devices_test, a_display_with_nothing_to_hold_offers_no_block) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  EXPECT_FALSE(offers_block(*backend_));
}

class backend_global_as_root_test : public backend_global_sessions_test {
 protected:
  std::uint32_t backend_uid() const override { return 0; }
};

TEST_F(backend_global_as_root_test, roots_backend_offers_no_block) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  EXPECT_FALSE(offers_block(*backend_));
}

// The accept window hears which service the backend talks to; it takes no
// session here, which then runs without it.
class backend_window_env_test : public backend_global_sessions_test {
 protected:
  void more_options(backend_options_t& options) override {
    options.accept_window = [this](incoming_session_t&, const acceptor_env_t& env) {
      heard_global_.store(env.global_service ? 1 : 0);
      return std::shared_ptr<session_acceptor_t>();
    };
  }
  bool global() const override { return global_; }
  bool global_ = true;
  std::atomic<int> heard_global_{-1};
};

class backend_own_service_window_env_test : public backend_window_env_test {
 protected:
  backend_own_service_window_env_test() { global_ = false; }
};

TEST_F(backend_window_env_test, the_window_hears_of_the_system_wide_service) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  EXPECT_TRUE(backend_->accept_session(backend_->sessions()[0]));
  EXPECT_EQ(heard_global_.load(), 1);
}

TEST_F(backend_own_service_window_env_test, the_window_hears_of_the_users_own_service) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  EXPECT_TRUE(backend_->accept_session(backend_->sessions()[0]));
  EXPECT_EQ(heard_global_.load(), 0);
}

// Under the system-wide service the sessions belong to the console's user:
// another user there ends them all, and the backend with its last one.
TEST_F(backend_global_sessions_test, a_console_user_change_ends_every_session) {
  open_session();
  ASSERT_TRUE(wait_sessions(1));
  open_session();
  ASSERT_TRUE(wait_sessions(2));
  EXPECT_TRUE(backend_->accept_session(backend_->sessions()[1]));
  console_uid_ = 0;  // the login screen
  ASSERT_TRUE(ended_.wait_for(2));
  for (const result_t& result : results())
    EXPECT_EQ(result, result_t::from_desk_rt_code(desk_rt_console_disconnected));
  EXPECT_TRUE(backend_->wait_stopped(10000));
}

}  // namespace
}  // namespace app
