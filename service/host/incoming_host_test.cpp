// A whole incoming run: a requester through the loopback test relay, the
// service's admission and session host in this process, and a session
// process that listens in a test IPC namespace: a fiber of its own in this
// process, or this test program started again as a process of its own.
// Admission, the password dialogue, the start handshake with the announced
// secret, packets both ways, and one end.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_socket.h"
#include "app/ipc/ipc_test_util.h"
#include "app/startup/startup_test_util.h"
#include "base/error/result_codes.h"
#include "config/builtin/builtin_defaults.h"
#include "config/store/config_location.h"
#include "config/store/text_layer.h"
#include "net/net_test_util.h"
#include "platform/child_process_test_util.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/session_ticket_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/auth_peer_test_util.h"
#include "service/host/auth_steps.h"
#include "service/host/host_test_util.h"
#include "service/host/incoming_runner.h"
#include "service/host/session_process_test_util.h"

namespace app {
namespace {

using tqnet::test::poll_until;

// Bytes the requester's link got as they are (no class of its own).
std::vector<std::uint8_t> wait_blob(tqnet::send_buffer_t* buffer, std::uint8_t first,
                                    std::uint32_t ms = 8000) {
  auto take = [&](const fiber::msg_ref_t& msg) -> std::vector<std::uint8_t> {
    auto* blob = fiber::msg_cast<tqnet::blob_msg_t>(msg);
    if (blob == nullptr || blob->source != buffer || blob->payload.size() == 0 ||
        blob->payload.data()[0] != first) {
      return {};
    }
    return {blob->payload.data(), blob->payload.data() + blob->payload.size()};
  };
  auto& inbox = tqnet::test::inbox();
  for (auto it = inbox.begin(); it != inbox.end(); ++it) {
    std::vector<std::uint8_t> bytes = take(*it);
    if (!bytes.empty()) {
      inbox.erase(it);
      return bytes;
    }
  }
  fiber::timer_t timer;
  timer.start(ms);
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return {};
    std::vector<std::uint8_t> bytes = take(msg);
    if (!bytes.empty()) return bytes;
    inbox.push_back(msg);
  }
}

service_packet_ref_t envelope_of(std::vector<std::uint8_t> payload, std::uint8_t queue) {
  auto* envelope = new channel_envelope_packet_t();
  envelope->payload.append(payload.data(), static_cast<std::uint32_t>(payload.size()));
  envelope->queue = queue;
  return service_packet_ref_t(envelope);
}

// What the session process saw and did.
struct process_record_t {
  std::vector<std::uint8_t> ids;
  base::string_t ticket;
  std::uint32_t first_action = 0;
  std::vector<std::uint8_t> from_peer;
  bool host_reachable = false;
  bool listening = false;
  bool done = false;

  // As a child process hands it to the test.
  std::string to_text() const {
    std::ostringstream out;
    out << "ids " << hex_of(ids) << "\nticket " << ticket.c_str() << "\nfirst_action "
        << first_action << "\nfrom_peer " << hex_of(from_peer) << "\ndone " << done << "\n";
    return out.str();
  }
  static process_record_t from_text(const std::string& text) {
    process_record_t record;
    std::istringstream in(text);
    std::string key;
    std::string value;
    for (int i = 0; i < 10 && in >> key; ++i) {
      if (!std::getline(in, value)) break;
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      if (key == "ids") record.ids = bytes_of(value);
      if (key == "ticket") record.ticket = value.c_str();
      if (key == "first_action")
        record.first_action = static_cast<std::uint32_t>(std::stoul(value));
      if (key == "from_peer") record.from_peer = bytes_of(value);
      if (key == "done") record.done = value == "1";
    }
    return record;
  }
  static std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (const std::uint8_t byte : bytes) {
      std::snprintf(pair, sizeof pair, "%02x", byte);
      text += pair;
    }
    return text;
  }
  static std::vector<std::uint8_t> bytes_of(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
  }
};

// The session process: answers the start handshake, reports ready, sends
// the peer a packet of its own once the session started, and ends the
// session with "user close" when the peer's packet arrived.
void run_session_process(ipc_namespace_t& ns, process_record_t& record,
                         const std::list<session_entry_t*>& sessions) {
  ipc_socket_t listener(0);
  listener.listen(ns, test::this_process());
  record.listening = true;
  ipc_socket_t link;
  if (!test::accept_host(ns, listener, link, 20000)) return;
  framed_packet_writer_t writer(&link, true);
  test::decode_start_handshake(writer);
  test::decode<session_credential_packet_t>(writer, 0x0d);
  test::decode<session_action_packet_t>(writer, 0x17);
  test::decode<channel_envelope_packet_t>(writer, 0x03);
  for (int i = 0; i < 40 && !record.done; ++i) {
    const fiber::msg_ref_t msg = tqnet::test::receive_matching(
        [&](const fiber::msg_ref_t& m) {
          return fiber::msg_cast<tqnet::packet_msg_base_t>(m) != nullptr ||
                 tqnet::endpoint_event<tqnet::packet_endpoint_t::close_msg_t>(&link, m);
        },
        8000);
    if (!msg || tqnet::endpoint_event<tqnet::packet_endpoint_t::close_msg_t>(&link, msg)) break;
    if (auto ticket = tqnet::packet_from<session_ticket_packet_t>(msg, &writer)) {
      record.ids.push_back(0xa1);
      record.ticket = ticket->secret.to_hex();
    } else if (tqnet::packet_from<session_start_packet_t>(msg, &writer)) {
      record.ids.push_back(0x02);
      writer.send(session_permissions_packet_t(session_permissions_packet_t::kind_changed));
    } else if (tqnet::packet_from<session_permissions_packet_t>(msg, &writer)) {
      record.ids.push_back(0x2c);
      writer.send(session_packet_0c_t(user_identity_t(), capabilities_t{0x55, 0, 0, 0, 0},
                                      tqnet::connection_flags_t(), tqnet::feature_word_t(),
                                      string_map_t()));
    } else if (tqnet::packet_from<peer_connection_packet_t>(msg, &writer)) {
      record.ids.push_back(0x10);
    } else if (tqnet::packet_from<session_credential_packet_t>(msg, &writer)) {
      record.ids.push_back(0x0d);
      writer.send(incoming_recording_packet_t(false, ""));
    } else if (auto action = tqnet::packet_from<session_action_packet_t>(msg, &writer)) {
      record.ids.push_back(0x17);
      if (record.first_action != 0) continue;
      record.first_action = action->kind;
      // A packet of the session for the peer, and one a local client
      // process sends the service for this session.
      writer.send(*envelope_of({0x7d, 1, 2, 3}, 3));
      for (session_entry_t* entry : sessions) {
        if (entry->fiber == nullptr) continue;
        record.host_reachable = true;
        fiber::post(entry->fiber,
                    fiber::msg_ref_t(new client_forward_msg_t(envelope_of({0x7a, 9}, 3))));
      }
    } else if (auto envelope = tqnet::packet_from<channel_envelope_packet_t>(msg, &writer)) {
      record.ids.push_back(0x03);
      const std::uint32_t size = envelope->payload.size();
      const std::uint8_t* at = envelope->payload.peek(size);
      record.from_peer.assign(at, at + size);
      writer.send(session_result_packet_t(result_t::from_desk_rt_code(desk_rt_user_close)));
      record.done = true;
    }
  }
  // Until the host closes the link, so the result is read.
  tqnet::test::receive_matching(
      [&](const fiber::msg_ref_t& m) {
        return tqnet::endpoint_event<tqnet::packet_endpoint_t::close_msg_t>(&link, m) != nullptr;
      },
      8000);
}

// Where the session process runs.
class process_side_t {
 public:
  virtual ~process_side_t() = default;
  // Started and listening in `ns`; false when it did not come up.
  virtual bool start(fiber::scheduler_t& scheduler, ipc_namespace_t& ns,
                     const std::list<session_entry_t*>& sessions) = 0;
  // The process the host connects to.
  virtual std::int32_t pid() const = 0;
  // What it saw, once it is done (a bounded wait).
  virtual process_record_t finish() = 0;
  // Only a fiber of this process reaches the host's fiber.
  virtual bool posts_local_client_packets() const = 0;
};

class fiber_side_t : public process_side_t {
 public:
  bool start(fiber::scheduler_t& scheduler, ipc_namespace_t& ns,
             const std::list<session_entry_t*>& sessions) override {
    fiber::spawn_child(
        &scheduler, [&] { run_session_process(ns, record_, sessions); }, "session process");
    return poll_until([&] { return record_.listening; });
  }
  std::int32_t pid() const override { return static_cast<std::int32_t>(base::current_pid()); }
  process_record_t finish() override {
    poll_until([&] { return record_.done; });
    return record_;
  }
  bool posts_local_client_packets() const override { return true; }

 private:
  process_record_t record_;
};

// The variables the child finds its namespace and its record file by.
constexpr const char* child_prefix_variable = "KORVANE_HOST_TEST_PREFIX";
constexpr const char* child_record_variable = "KORVANE_HOST_TEST_RECORD";

// This test program again, running incoming_host_child.session_process.
class child_side_t : public process_side_t {
 public:
  child_side_t(const std::filesystem::path& root, const base::string_t& prefix)
      : root_(root), prefix_(prefix), record_path_(root / "session_process.record") {}
  ~child_side_t() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool start(fiber::scheduler_t&, ipc_namespace_t&, const std::list<session_entry_t*>&) override {
    std::vector<std::string> env = test::sanitizer_environment();
    env.insert(env.end(),
               {"KORVANE_ROOT=" + root_.string(),
                std::string(child_prefix_variable) + "=" + prefix_.c_str(),
                std::string(child_record_variable) + "=" + record_path_.string(), "LANG=C.UTF-8"});
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=incoming_host_child.session_process";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_ = platform::test::start_child_dying_with_parent(self.c_str(), argv, envp.data(), true);
    if (pid_ <= 0) return false;
    // The child marks its listener up by the record file's first form.
    return poll_until([&] { return std::filesystem::exists(record_path_); }, 20000);
  }
  std::int32_t pid() const override { return pid_; }
  process_record_t finish() override {
    int status = -1;
    for (int i = 0; i < 1000 && pid_ > 0; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(pid_, -1) << "the session process did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(record_path_);
    std::stringstream text;
    text << in.rdbuf();
    return process_record_t::from_text(text.str());
  }
  bool posts_local_client_packets() const override { return false; }

 private:
  std::filesystem::path root_;
  base::string_t prefix_;
  std::filesystem::path record_path_;
  pid_t pid_ = -1;
};

// The child's part: the session process, in a namespace the parent made.
TEST(incoming_host_child, session_process) {
  const char* prefix = std::getenv(child_prefix_variable);
  const char* record_path = std::getenv(child_record_variable);
  if (prefix == nullptr || record_path == nullptr) GTEST_SKIP() << "only as a child";
  process_record_t record;
  tqnet::test::run_test([&](fiber::scheduler_t& scheduler) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.open(prefix, false));
    const std::list<session_entry_t*> no_sessions;
    bool ended = false;
    fiber::spawn_child(
        &scheduler,
        [&] {
          run_session_process(ns, record, no_sessions);
          ended = true;
        },
        "session process");
    ASSERT_TRUE(poll_until([&] { return record.listening; }));
    std::ofstream(record_path) << "";
    ASSERT_TRUE(poll_until([&] { return ended; }, 60000));
  });
  const std::string temporary = std::string(record_path) + ".part";
  std::ofstream(temporary) << record.to_text();
  std::filesystem::rename(temporary, record_path);
}

class incoming_host_test : public test::ipc_test_t {
 protected:
  void run_whole_session(process_side_t& side);
};

void incoming_host_test::run_whole_session(process_side_t& side) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = relay.client_settings_text("r1");
  const test::password_vector_t vector = test::password_vector();
  tqnet::test::run_test([&](fiber::scheduler_t& scheduler) {
    ipc_namespace_t ns;
    ASSERT_TRUE(ns.create(prefix_, false));
    tqnet::test::socket_client_t requester(text);
    test::service_side_t service(text + test::service_settings);
    ASSERT_TRUE(poll_until([&] { return requester.registered() && service.client.registered(); }));

    // The host reads the service's settings: the built-in ones and a password.
    const config::builtin_text_t defaults = config::config_builtin_defaults();
    const std::string password = test::password_settings(vector);
    config::config_provider_t settings;
    settings.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(defaults.resource()));
    settings.add_layer(config::config_location_system,
                       std::make_unique<config::config_text_layer_t>(
                           password.c_str(), static_cast<std::uint32_t>(password.size())));
    test::fake_services_t services;
    services.store = &settings;
    auth_session_steps_t steps;
    int starts = 0;
    incoming_host_parts_t parts;
    parts.services = &services;
    parts.ns = &ns;
    parts.start_backend = [&starts, &side](std::uint32_t, bool) {
      ++starts;
      return side.pid();
    };
    std::vector<bool> fiber_left_set;
    service.env.run_incoming = [&](session_entry_t& entry, const admitted_request_t& session) {
      const std::uint32_t outcome = run_incoming_host(parts, steps, entry, session);
      fiber_left_set.push_back(entry.fiber != nullptr);
      return outcome;
    };

    ASSERT_TRUE(side.start(scheduler, ns, service.sessions));

    {
      test::dialogue_peer_t peer(requester, service);
      const bool hello = peer.start();
      ASSERT_TRUE(hello) << peer.end_code();
      ASSERT_TRUE(peer.answer(vector.stored_hash, vector));
      EXPECT_TRUE(test::wait_packet<session_packet_05_t>(peer.link.buffer.get()));
      // The session process's packet and the local client's, raw.
      EXPECT_EQ(wait_blob(peer.link.buffer.get(), 0x7d),
                (std::vector<std::uint8_t>{0x7d, 1, 2, 3}));
      if (side.posts_local_client_packets()) {
        EXPECT_EQ(wait_blob(peer.link.buffer.get(), 0x7a), (std::vector<std::uint8_t>{0x7a, 9}));
      }
      // The peer's own packet to the session process.
      const std::uint8_t mine[] = {0x7c, 5, 6};
      peer.link.buffer->push_blob(mine, sizeof mine, 3, 0);
      peer.link.buffer->drain();
      EXPECT_EQ(peer.end_code(), std::int64_t{desk_rt_user_close});
      // Once only.
      EXPECT_FALSE(test::wait_packet<session_packet_02_b_t>(peer.link.buffer.get(), 500));
      EXPECT_TRUE(tqnet::test::wait_event(peer.link.socket.get(), "close_msg_t"));
    }
    const process_record_t record = side.finish();
    EXPECT_TRUE(record.done);
    EXPECT_EQ(starts, 1);
    // The ticket first, then the handshake, the restored credential, the
    // running session's report of the route and its start, then the peer's
    // packet.
    EXPECT_EQ(record.ids,
              (std::vector<std::uint8_t>{0xa1, 0x02, 0x2c, 0x10, 0x0d, 0x10, 0x17, 0x03}));
    EXPECT_EQ(record.first_action, 14u);
    EXPECT_EQ(record.from_peer, (std::vector<std::uint8_t>{0x7c, 5, 6}));
    // The link presented what the backend was told of over its own link.
    const auto announce = std::find_if(
        services.to_processes.begin(), services.to_processes.end(),
        [](const test::fake_services_t::to_process_t& sent) { return sent.packet.id() == 0xa0; });
    ASSERT_NE(announce, services.to_processes.end());
    EXPECT_EQ(announce->role, session_host_t::process_role);
    EXPECT_EQ(announce->sub_id, services.console);
    EXPECT_EQ(announce->packet.as<session_announce_packet_t>()->secret.to_hex(), record.ticket);
    EXPECT_EQ(record.ticket.length(), 2 * session_secret_size);
    // Client packets found the host while it ran, and no longer after.
    EXPECT_EQ(record.host_reachable, side.posts_local_client_packets());
    EXPECT_EQ(fiber_left_set, (std::vector<bool>{false}));

    // A refused peer hears its reason once too.
    test::digest_bytes_t wrong = vector.stored_hash;
    wrong[0] ^= 1;
    tqnet::test::inbox().clear();
    {
      test::dialogue_peer_t peer(requester, service);
      ASSERT_TRUE(peer.start());
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer.answer(wrong, vector)) << i;
      EXPECT_EQ(peer.end_code(), std::int64_t{desk_rt_auth_failed});
      EXPECT_FALSE(test::wait_packet<session_packet_02_b_t>(peer.link.buffer.get(), 500));
    }
    EXPECT_EQ(starts, 1);
  });
}

TEST_F(incoming_host_test, an_admitted_peer_reaches_its_session_process_and_hears_one_end) {
  fiber_side_t side;
  run_whole_session(side);
}

// The same over a link between two processes: the session process is this
// program started again, its end of the link in its own address space.
TEST_F(incoming_host_test, a_session_process_of_its_own_serves_the_admitted_peer) {
  child_side_t side(root_, prefix_);
  run_whole_session(side);
}

}  // namespace
}  // namespace app
