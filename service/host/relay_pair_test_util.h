#pragma once
// Two real services through the loopback test relay: the called machine in
// a root and IPC prefix of its own, with a password (the shared worked
// case) for unattended access, and the calling one in the test's root and
// prefix, so that the test can be its frontend.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/ipc/ipc_socket.h"
#include "base/error/result_codes.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/password_answer_test_util.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/core/network_connection_test_util.h"
#include "service/core/service_process_test_util.h"
#include "testing/test_relay.h"

namespace app::test {

// The frontend's end of one request.
struct relay_frontend_t {
  // Each step waits for the service's next packet; the bound is generous
  // because the peer's link may take seconds on a loaded machine.
  static constexpr std::uint32_t step_wait_ms = 15000;
  explicit relay_frontend_t(ipc_namespace_t& ns) : link(ns, base::upid_t(base::current_pid())) {
    link.take<session_packet_14_t>();
    link.take<session_packet_0c_t>();
    link.take<peer_connection_packet_t>();
    link.take<auth_state_packet_t>();
    link.take<session_packet_01_t>();
    link.take<session_result_packet_t>();
    link.take<session_refusal_packet_t>();
  }
  bool ask(std::uint32_t kind, const tqnet::net_address_t& target) {
    user_identity_t me;
    me.alias = "caller";
    me.display_name = "Caller";
    return result_is_success(link.writer().send(connect_request_packet_t(
        target, me, kind, 0, 61, base::auto_blob_t(), 0, base::string_t())));
  }
  // The connect steps every kind sees first.
  void expect_connected(std::uint32_t peer_id) {
    auto step = link.next<session_packet_14_t>(step_wait_ms);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->step, 0);
    auto peer = link.next<session_packet_0c_t>(step_wait_ms);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->identity.client_id, peer_id);
    EXPECT_EQ(peer->identity.flags, user_identity_t::flag_verified);
    auto route = link.next<peer_connection_packet_t>(step_wait_ms);
    ASSERT_TRUE(route);
    EXPECT_NE(route->route_kind, peer_connection_packet_t::route_none);
    EXPECT_GT(route->identity.size(), 0u);
  }

  // Logs on with the password of `vector` at the first prompt: true once
  // the peer accepted (0x01).
  bool log_on(const password_vector_t& vector) {
    auto begins = link.next<session_packet_14_t>(step_wait_ms);
    if (!begins || begins->step != 1) return false;
    auto prompt = link.next<auth_state_packet_t>(step_wait_ms);
    if (!prompt || prompt->first_blob.size() != 8) return false;
    const std::vector<std::uint8_t> challenge(
        prompt->first_blob.data(), prompt->first_blob.data() + prompt->first_blob.size());
    const digest_bytes_t digest = password_answer_of(vector.stored_hash, challenge, vector.nonce);
    if (!result_is_success(link.writer().send(
            password_answer_packet_t(base::auto_blob_t(vector.nonce.data(), 8),
                                     base::auto_blob_t(digest.data(), 32), false))))
      return false;
    return static_cast<bool>(link.next<session_packet_01_t>(step_wait_ms));
  }

  // Logs on with `password` as a caller's program does: one answer for
  // each salt the peer's prompt lists. True once the peer accepted (0x01).
  bool log_on_with_password(const std::string& password) {
    return answer_with_password(password) &&
           static_cast<bool>(link.next<session_packet_01_t>(step_wait_ms));
  }
  // The answers of log_on_with_password, sent: true once they went.
  bool answer_with_password(const std::string& password) {
    auto begins = link.next<session_packet_14_t>(step_wait_ms);
    if (!begins || begins->step != 1) return false;
    auto prompt = link.next<auth_state_packet_t>(step_wait_ms);
    if (!prompt || prompt->first_blob.size() != 8) return false;
    const std::vector<std::uint8_t> challenge(prompt->first_blob.data(),
                                              prompt->first_blob.data() + 8);
    const std::vector<std::uint8_t> nonce{3, 1, 4, 1, 5, 9, 2, 6};
    const base::auto_blob_t& salts = prompt->second_blob;
    constexpr std::size_t salt_size = 16;
    if (salts.size() == 0 || salts.size() % salt_size != 0) return false;
    std::vector<std::uint8_t> answers;
    for (std::size_t at = 0; at < salts.size(); at += salt_size) {
      const std::vector<std::uint8_t> salt(salts.data() + at, salts.data() + at + salt_size);
      const digest_bytes_t digest =
          password_answer_of(stored_hash_of(password, salt), challenge, nonce);
      answers.insert(answers.end(), digest.begin(), digest.end());
    }
    if (!result_is_success(link.writer().send(password_answer_packet_t(
            base::auto_blob_t(nonce.data(), 8),
            base::auto_blob_t(answers.data(), static_cast<std::uint32_t>(answers.size())),
            false)))) {
      return false;
    }
    return true;
  }
  // Whether the peer's next step asks for a further factor (its two-factor
  // code) within the step's bound.
  bool further_step_asked() {
    auto prompt = link.next<auth_state_packet_t>(step_wait_ms);
    return prompt && prompt->kind == auth_state_packet_t::kind_further_step;
  }

  // Asks for a session with `peer_id`, logs on with the password of
  // `vector` and tells the session window is ready, with `recordings` as
  // the folder of a recording (fatal failures).
  void start_session(std::uint32_t peer_id, const password_vector_t& vector,
                     const std::string& recordings = "") {
    ASSERT_TRUE(ask(connect_request_packet_t::kind_session, tqnet::net_address_t(peer_id)));
    ASSERT_NO_FATAL_FAILURE(expect_connected(peer_id));
    ASSERT_TRUE(log_on(vector));
    ASSERT_TRUE(result_is_success(link.writer().send(
        outgoing_recording_packet_t(false, base::string_t(recordings.c_str())))));
  }

  service_link_t link;
};

// log_shows for a test fiber whose links must keep being served meanwhile:
// it sleeps on the fiber between looks instead of blocking its thread.
inline bool log_shows_on_fiber(const service_process_t& service, const std::string& text,
                               int ms = 10000) {
  for (int waited = 0; waited <= ms; waited += 20) {
    if (service.log().find(text) != std::string::npos) return true;
    if (!fiber::sleep(20)) return false;
  }
  return false;
}

// The test as a user's frontend on one machine, standing by for a session
// that machine's service hands over in a switch of sides: a client link
// over which the service asks it to take the session (0x44 kind 3), and
// the listening socket the service's host then links to.
struct standby_frontend_t {
  explicit standby_frontend_t(ipc_namespace_t& ns)
      : ns(ns), self(base::current_pid()), link(ns, self) {
    link.keep_other_messages();
    // It starts no backend of its own (the service then starts one) and
    // shows no session window; only the ask to take a session is the test's.
    link.answer<backend_process_packet_t>(
        [](framed_packet_writer_t& writer, const backend_process_packet_t& ask) {
          if (ask.kind == take_session_kind) return true;
          writer.send(
              backend_process_packet_t(ask.user, base::upid_t(), base::upid_t(), false, ask.kind));
          return false;
        });
    listener.listen(ns, self);
  }
  bool introduce() {
    return result_is_success(
        link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0)));
  }
  // Answers the service's ask and takes the host's link; once the host has
  // told the peer's information the frontend names its user and is ready.
  // Null when a step did not come within `ms`.
  std::unique_ptr<service_link_t> take_session(std::uint32_t ms) {
    auto ask = link.next<backend_process_packet_t>(ms);
    if (!ask) return nullptr;
    if (!result_is_success(link.writer().send(
            backend_process_packet_t(ask->user, base::upid_t(), self, false, take_session_kind)))) {
      return nullptr;
    }
    fiber::timer_t timer;
    timer.start(ms);
    const fiber::wait_end_t linked = fiber::wait_for(
        [&](const fiber::msg_ref_t& msg) {
          return tqnet::endpoint_event<ipc_socket_t::accept_msg_t>(&listener, msg)
                     ? fiber::step_t::done
                     : fiber::step_t::set_aside;
        },
        &timer);
    if (linked != fiber::wait_end_t::done) return nullptr;
    auto session = std::make_unique<service_link_t>(ns, listener);
    session->keep_other_messages();
    session->take<session_packet_01_t>();
    session->take<session_result_packet_t>();
    if (!session->next<session_packet_01_t>(ms)) return nullptr;
    user_identity_t me;
    me.alias = "standby";
    me.display_name = "Standby";
    const bool ready =
        result_is_success(session->writer().send(connect_request_packet_t(
            tqnet::net_address_t(), me, connect_request_packet_t::kind_session, 0, 61,
            base::auto_blob_t(), 0, base::string_t()))) &&
        result_is_success(session->writer().send(outgoing_recording_packet_t(false, "")));
    return ready ? std::move(session) : nullptr;
  }

  static constexpr std::uint32_t take_session_kind = 3;
  ipc_namespace_t& ns;
  base::upid_t self;
  service_link_t link;
  ipc_socket_t listener;
};

class relay_pair_test_t : public ipc_test_t {
 protected:
  // The read end of a pipe that holds the peer's password and a newline,
  // for a frontend's "--password-stdin"; the caller closes it.
  int password_input() const {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    const std::string password = std::string(vector_.password.c_str()) + "\n";
    EXPECT_EQ(::write(ends[1], password.data(), password.size()),
              static_cast<ssize_t>(password.size()));
    ::close(ends[1]);
    return ends[0];
  }
  // The called machine lives in a root of its own; the calling one shares
  // the test's root and IPC prefix, so the test can be its frontend.
  // `mode`: the service's role; `settings`: further lines of its
  // system.conf; `env`: further variables of its process.
  std::unique_ptr<service_process_t> start_peer(const ::testing::test_relay_t& relay,
                                                const std::string& mode = "--local-service",
                                                const std::string& settings = "",
                                                const std::vector<std::string>& env = {}) {
    const std::filesystem::path root = root_ / "peer";
    for (const char* dir : {"etc/korvane", "var/log"})
      std::filesystem::create_directories(root / dir);
    std::filesystem::create_directory_symlink("/proc", root / "proc");
    // One temporary and one run directory for both, as for the processes
    // of one machine: the named objects live there, and the test, which may
    // be a frontend of either machine, links to both services through them.
    std::filesystem::create_directory_symlink(root_ / "tmp", root / "tmp");
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::create_directory_symlink(root_ / "run", root / "run");
    const std::string hash = hex_of(vector_.stored_hash.data(), 32);
    const std::string salt = hex_of(vector_.salt.data(), 16);
    std::ofstream(root / "etc/korvane/system.conf")
        << relay.client_settings_text("r1")
        << "tq.tqnet.listen_socket=0\n"
           "tq.security.interactive_access=2\n"
           "tq.features.trace.connection=false\n"
           "tq.security.permission_profiles._unattended_access.pwd="
        << hash << "\ntq.security.permission_profiles._unattended_access.salt=" << salt
        << "\ntq.tqnet.pwd_hash=" << hash << "\ntq.tqnet.pwd_salt=" << salt << "\n"
        << settings;
    return launch_peer(mode, env);
  }
  // The called machine's service (again) over what its root holds.
  // Its log goes on in the same file: the start counts once it registered anew.
  std::unique_ptr<service_process_t> launch_peer(const std::string& mode = "--local-service",
                                                 const std::vector<std::string>& env = {}) {
    const std::string registered = "registered as";
    const int before = peer_ ? log_occurrences(*peer_, registered) : 0;
    auto service =
        std::make_unique<service_process_t>((root_ / "peer").string(), peer_prefix(), mode, env);
    EXPECT_TRUE(log_counts(*service, registered, before + 1, 20000)) << service->log();
    return service;
  }
  static int log_occurrences(const role_process_t& process, const std::string& part) {
    const std::string text = process.log();
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }
  // Blocks the thread (not for a fiber that serves links meanwhile).
  static bool log_counts(const role_process_t& process, const std::string& part, int count,
                         int ms) {
    for (int waited = 0; waited <= ms; waited += 20) {
      if (log_occurrences(process, part) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // `settings`: further lines of the calling machine's system.conf.
  std::unique_ptr<service_process_t> start_caller(const ::testing::test_relay_t& relay,
                                                  const std::string& settings = "") {
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
    write("etc/korvane/system.conf",
          relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n" + settings);
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str());
    EXPECT_TRUE(service->log_shows("registered as", 20000)) << service->log();
    return service;
  }
  // The relay, the called machine and the calling one.
  void start_both(const std::string& caller_settings = "") {
    relay_ = std::make_unique<::testing::test_relay_t>(
        std::vector<::testing::relay_instance_spec_t>{{"r1", "127.0.0.1", 0}});
    ASSERT_TRUE(relay_->running());
    peer_ = start_peer(*relay_);
    for (const auto& client : relay_->clients())
      if (client.online && client.id != 0) peer_id_ = client.id;
    ASSERT_NE(peer_id_, 0u);
    caller_ = start_caller(*relay_, caller_settings);
  }
  void TearDown() override {
    for (service_process_t* service : {caller_.get(), peer_.get()}) {
      if (service == nullptr) continue;
      service->terminate();
      EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
    }
    ipc_test_t::TearDown();
  }
  bool join_as_frontend(ipc_namespace_t& ns) { return join_as_frontend(ns, prefix_.c_str()); }
  // Both services, and on a fiber the test as the calling one's frontend
  // in a session with the called one; `body` runs while the session does.
  void in_session(const std::function<void(ipc_namespace_t&, relay_frontend_t&)>& body,
                  const std::string& recordings = "") {
    ASSERT_NO_FATAL_FAILURE(start_both());
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      ipc_namespace_t ns;
      ASSERT_TRUE(join_as_frontend(ns));
      relay_frontend_t frontend(ns);
      frontend.link.keep_other_messages();
      ASSERT_NO_FATAL_FAILURE(frontend.start_session(peer_id_, vector_, recordings));
      body(ns, frontend);
      ns.unregister_self();
    });
  }
  // On a fiber, the test as the calling machine's frontend asks the called
  // one for a session and logs on by `log_on`: whether it was let in.
  bool peer_lets_in(const std::function<bool(relay_frontend_t&)>& log_on) {
    bool admitted = false;
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      ipc_namespace_t ns;
      ASSERT_TRUE(join_as_frontend(ns));
      relay_frontend_t frontend(ns);
      frontend.link.keep_other_messages();
      ASSERT_TRUE(
          frontend.ask(connect_request_packet_t::kind_session, tqnet::net_address_t(peer_id_)));
      ASSERT_NO_FATAL_FAILURE(frontend.expect_connected(peer_id_));
      admitted = log_on(frontend);
      ns.unregister_self();
    });
    return admitted;
  }
  // The called machine's namespace.
  bool join_peer_as_frontend(ipc_namespace_t& ns) { return join_as_frontend(ns, peer_prefix()); }
  std::string peer_prefix() const { return std::string(prefix_.c_str()) + "p"; }

  static bool join_as_frontend(ipc_namespace_t& ns, const std::string& prefix) {
    return ns.open(base::string_t(prefix.c_str()), false) &&
           ns.register_self(ipc_role_frontend, base::upid_t(base::current_pid()));
  }

  std::unique_ptr<::testing::test_relay_t> relay_;
  std::unique_ptr<service_process_t> peer_;
  std::unique_ptr<service_process_t> caller_;
  std::uint32_t peer_id_ = 0;
  password_vector_t vector_ = password_vector();
};

}  // namespace app::test
