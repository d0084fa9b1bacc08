// The message handler between real processes: the service core in a forked
// child, clients in this process or in children of their own (other roles,
// other users).

#include "service/handler/message_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "app/ipc/ipc_role.h"
#include "app/platform/command_runner_test_util.h"
#include "app/platform/helper_commands.h"
#include "base/error/result_codes.h"
#include "channels/recording/screen_recording_service.h"
#include "config/locations/data_locations.h"
#include "platform/input/input_block_source.h"
#include "protocol/service/account_packets.h"
#include "protocol/service/discovery_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/message_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/roster_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/service/session_queue_packet.h"
#include "service/handler/message_handler_test_util.h"
#include "service/handler/roster_ops.h"

namespace app {
namespace {

using test::forked_client;
using test::forked_service_t;
using test::say_hello;
using test::service_link_t;

base::upid_t self() { return base::upid_t(base::current_pid()); }

// Nothing of type P within `ms`.
template <class P>
bool silent(service_link_t& link, std::uint32_t ms) {
  return !link.next<P>(ms);
}

class message_handler_test : public test::ipc_test_t {
 protected:
  // Runs `body` on a fiber of this process with the namespace opened and this
  // process registered as a frontend.
  template <class F>
  void as_frontend(bool system_wide, F body) {
    tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
      ipc_namespace_t ns;
      ASSERT_TRUE(ns.open(prefix_, system_wide));
      ASSERT_TRUE(ns.register_self(ipc_role_frontend, self()));
      body(ns);
      ns.unregister_self();
    });
  }
};

TEST_F(message_handler_test, a_new_control_client_hears_the_counts_the_key_table_then_settings) {
  forked_service_t service(prefix_, false, nullptr);
  ASSERT_TRUE(service.ready());
  auto client = forked_client(prefix_, false, ipc_role_control, [](service_link_t& link) {
    link.take<service_packet_1a_t>();
    link.take<key_table_packet_t>();
    link.take<service_packet_07_t>();
    if (!say_hello(link)) return false;
    auto counts = link.next<service_packet_1a_t>();
    auto keys = link.next<key_table_packet_t>();
    auto settings = link.next<service_packet_07_t>();
    return counts && counts->first_count == 0 && counts->second_count == 0 && keys &&
           keys->entries.empty() && settings && settings->value == 13;
  });
  EXPECT_TRUE(client->result());
}

// The key table keeps at most its bound of keys: a new key past it is
// refused and not forwarded, while a kept key still changes and an erased
// one makes room.
TEST_F(message_handler_test, the_key_table_refuses_new_keys_past_its_bound) {
  static constexpr std::uint32_t bound = 8;
  forked_service_t service(prefix_, false, [] {
    message_handler_options_t options;
    options.key_table_keys = bound;
    return options;
  });
  ASSERT_TRUE(service.ready());
  auto filler = forked_client(prefix_, false, ipc_role_control, [](service_link_t& link) {
    link.take<service_packet_6d_t>();
    if (!say_hello(link)) return false;
    const auto send = [&link](std::uint32_t kind, std::uint32_t key, std::uint8_t value) {
      return result_is_success(link.writer().send(service_packet_6d_t(kind, key, value)));
    };
    for (std::uint32_t key = 0; key <= bound; ++key) {
      if (!send(0, key, 1)) return false;
    }
    if (!send(0, 0, 2) || !send(1, 1, 0) || !send(0, bound + 1, 3)) return false;
    // Forwarded to this, its user's only control client, in order: all but
    // the key past the bound.
    for (std::uint32_t i = 0; i < bound + 3; ++i) {
      auto forwarded = link.next<service_packet_6d_t>();
      if (!forwarded || forwarded->key == bound) return false;
    }
    return true;
  });
  ASSERT_TRUE(filler->result());
  auto reader = forked_client(prefix_, false, ipc_role_control, [](service_link_t& link) {
    link.take<key_table_packet_t>();
    if (!say_hello(link)) return false;
    auto table = link.next<key_table_packet_t>();
    if (!table || table->entries.size() != bound) return false;
    std::map<std::uint32_t, std::uint8_t> keys;
    for (const auto& entry : table->entries) keys[entry.key] = entry.value;
    return keys[0] == 2 && !keys.contains(1) && !keys.contains(bound) && keys[bound + 1] == 3;
  });
  EXPECT_TRUE(reader->result());
}

TEST_F(message_handler_test, a_settings_change_reaches_every_other_client_but_not_its_sender) {
  forked_service_t service(prefix_, false, nullptr);
  ASSERT_TRUE(service.ready());
  as_frontend(false, [&](ipc_namespace_t& ns) {
    service_link_t a(ns, self());
    service_link_t b(ns, self());
    for (service_link_t* link : {&a, &b}) {
      link->take<service_packet_07_t>();
      ASSERT_TRUE(say_hello(*link));
      auto first = link->next<service_packet_07_t>();
      ASSERT_TRUE(first);
      EXPECT_EQ(first->value, 13u);
    }
    ASSERT_TRUE(result_is_success(a.writer().send(service_packet_07_t(6))));
    auto heard = b.next<service_packet_07_t>();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->value, 6u);
    EXPECT_TRUE(silent<service_packet_07_t>(a, 500));
  });
}

TEST_F(message_handler_test, a_numbered_request_without_a_backend_is_answered_at_once) {
  forked_service_t service(prefix_, false, nullptr);
  ASSERT_TRUE(service.ready());
  as_frontend(false, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    link.take<session_packet_67_t>();
    ASSERT_TRUE(say_hello(link));
    service_packet_66_t request(4711, 1);
    request.items = {1, 2};
    ASSERT_TRUE(result_is_success(link.writer().send(request)));
    auto answer = link.next<session_packet_67_t>(2000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, 4711u);
  });
}

// The stored network configuration, for the hand-over; a start-over is
// noted as a line of the file `marker` when one is named.
class stored_config_t : public i_network_config_t {
 public:
  explicit stored_config_t(std::string marker = {}) : marker_(std::move(marker)) {}
  tqnet::const_config_packet_ref_t configuration() override {
    return tqnet::const_config_packet_ref_t(new tqnet::config_packet_t());
  }
  void start_over() override {
    if (!marker_.empty()) std::ofstream(marker_, std::ios::app) << "over\n";
  }

 private:
  std::string marker_;
};

class handover_test : public message_handler_test {
 protected:
  void SetUp() override {
    message_handler_test::SetUp();
    write("etc/korvane/system.conf", "tq.features.tqnet_config_layer=true\n");
  }
  static message_handler_options_t options() {
    message_handler_options_t o;
    o.network_config = std::make_shared<stored_config_t>();
    return o;
  }
};

TEST_F(handover_test, packets_before_the_acknowledgement_wait_and_keep_their_order) {
  forked_service_t service(prefix_, false, &handover_test::options);
  ASSERT_TRUE(service.ready());
  as_frontend(false, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    link.take<zaro_config_packet_t>();
    link.take<session_packet_67_t>();
    link.take<service_packet_07_t>();
    ASSERT_TRUE(say_hello(link));
    ASSERT_TRUE(link.next<zaro_config_packet_t>());
    for (std::uint32_t number : {5u, 6u}) {
      ASSERT_TRUE(result_is_success(link.writer().send(service_packet_66_t(number, 0))));
    }
    EXPECT_TRUE(silent<session_packet_67_t>(link, 500));
    ASSERT_TRUE(result_is_success(link.writer().send(config_merged_packet_t())));
    auto settings = link.next<service_packet_07_t>();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->value, 13u);
    for (std::uint32_t number : {5u, 6u}) {
      auto answer = link.next<session_packet_67_t>();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->value, number);
    }
  });
}

TEST_F(handover_test, a_quit_during_the_hand_over_skips_the_rest_of_the_set_up) {
  forked_service_t service(prefix_, false, &handover_test::options);
  ASSERT_TRUE(service.ready());
  as_frontend(false, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    link.take<zaro_config_packet_t>();
    link.take<service_packet_07_t>();
    ASSERT_TRUE(say_hello(link));
    ASSERT_TRUE(link.next<zaro_config_packet_t>());
    service.terminate();
    EXPECT_TRUE(silent<service_packet_07_t>(link, 1500));
  });
  EXPECT_TRUE(service.ends_within(20000));
}

TEST_F(message_handler_test, a_configuration_reset_drops_the_stored_network_configuration) {
  const std::filesystem::path conf = root_ / "etc/korvane/system.conf";
  const std::filesystem::path marker = root_ / "started-over";
  write("etc/korvane/system.conf", "tq.tncl.cached_config.v1=\ntq.general.kept=1\n");
  const auto file_text = [&conf] {
    std::ifstream in(conf);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  forked_service_t service(prefix_, true, [m = marker.string()] {
    // The settings files, as the service's start-up finds them.
    base::string_t failure;
    EXPECT_TRUE(data_locations::setup(prog_mode_t(prog_mode_t::system_service), failure, true));
    message_handler_options_t o;
    o.network_config = std::make_shared<stored_config_t>(m);
    return o;
  });
  ASSERT_TRUE(service.ready());
  as_frontend(true, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    link.take<zaro_config_packet_t>();
    ASSERT_TRUE(say_hello(link));
    ASSERT_TRUE(link.next<zaro_config_packet_t>());
    ASSERT_TRUE(result_is_success(link.writer().send(config_merged_packet_t())));
    ASSERT_TRUE(result_is_success(link.writer().send(service_packet_76_t())));
    for (int i = 0; i < 250 && !std::filesystem::exists(marker); ++i) fiber::sleep(20);
  });
  ASSERT_TRUE(std::filesystem::exists(marker));
  const std::string text = file_text();
  EXPECT_EQ(text.find("cached_config"), std::string::npos) << text;
  EXPECT_NE(text.find("tq.general.kept=1"), std::string::npos) << text;
}

// The blocker's devices: a file in the test root says the grab started.
class marker_source_t : public platform::i_input_block_source_t {
 public:
  explicit marker_source_t(std::string path) : path_(std::move(path)) {}
  bool start() override {
    std::ofstream(path_) << "grabbed\n";
    return true;
  }
  bool next(platform::input_block_event_t&, int timeout_ms) override {
    ::usleep(static_cast<useconds_t>(timeout_ms) * 1000u);
    return false;
  }
  void stop() override {}

 private:
  std::string path_;
};

// Other users at the machine: the console user (as root's test stand-in
// other_uid) and a second user who is not at the console.
constexpr std::uint32_t console_uid = test::other_uid;
constexpr std::uint32_t stranger_uid = test::other_uid - 1;

class policy_test : public message_handler_test {
 protected:
  message_handler_options_t options() const {
    message_handler_options_t o;
    const std::string marker = (root_ / "grabbed").string();
    o.input_source = [marker] { return std::make_unique<marker_source_t>(marker); };
    return o;
  }
  // Sends `packet` from a client of `role` and `uid`; true when the client
  // linked and sent it.
  bool send_from(std::uint32_t role, std::optional<std::uint32_t> uid,
                 const std::function<void(service_link_t&)>& send) {
    auto client = forked_client(
        prefix_, true, role,
        [send](service_link_t& link) {
          if (!say_hello(link)) return false;
          send(link);
          // Lets the packet reach the service before the link closes.
          fiber::sleep(300);
          return true;
        },
        uid);
    return client->result();
  }
  std::filesystem::path marker(const char* name) const { return root_ / "tmp" / name; }
  // A frontend of the console user that sends `locked`, then waits for the
  // unlock and sends `unlocked`.
  std::unique_ptr<test::child_t> unlocked_client(std::function<void(service_link_t&)> locked,
                                                 std::function<void(service_link_t&)> unlocked) {
    std::filesystem::remove(marker("locked-sent"));
    std::filesystem::remove(marker("granted"));
    auto client = forked_client(
        prefix_, true, ipc_role_frontend,
        [=, sent = marker("locked-sent"), granted = marker("granted")](service_link_t& link) {
          if (!say_hello(link)) return false;
          locked(link);
          fiber::sleep(300);
          std::ofstream(sent) << "sent\n";
          for (int i = 0; i < 500 && !std::filesystem::exists(granted); ++i) fiber::sleep(20);
          if (!std::filesystem::exists(granted)) return false;
          unlocked(link);
          fiber::sleep(300);
          return true;
        },
        console_uid);
    for (int i = 0; i < 500 && !std::filesystem::exists(marker("locked-sent")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return client;
  }
  // The privileged helper's unlock for the client, as pkexec runs it for
  // its caller.
  bool unlock(const test::child_t& client) {
    testing::recording_runner_t runner;
    helper_tool_t helper(runner, console_uid);
    const bool done = helper.check_global_settings(client.pid()) == helper_status_t::done;
    std::ofstream(marker("granted")) << "granted\n";
    return done;
  }
  // The key table a fresh control client of root receives.
  std::size_t key_table_size() {
    std::size_t size = 99;
    auto reader = forked_client(prefix_, true, ipc_role_control, [&size](service_link_t& link) {
      link.take<key_table_packet_t>();
      if (!say_hello(link)) return false;
      auto table = link.next<key_table_packet_t>();
      return table && table->entries.size() == 1;
    });
    size = reader->result() ? 1 : 0;
    return size;
  }
};

TEST_F(policy_test, machine_rows_are_refused_to_other_users_and_wrong_roles_and_serve_the_rest) {
  forked_service_t service(
      prefix_, true, [this] { return options(); }, console_uid);
  ASSERT_TRUE(service.ready());
  const auto key = [](service_link_t& link) { link.writer().send(service_packet_6d_t(0, 7, 1)); };
  const auto stop = [](service_link_t& link) { link.writer().send(service_packet_12_t(0)); };
  const auto block = [](service_link_t& link) { link.writer().send(session_packet_45_t(1)); };

  // A user who is not at the console, and the console user's wrong role.
  ASSERT_TRUE(send_from(ipc_role_frontend, stranger_uid, key));
  ASSERT_TRUE(send_from(ipc_role_backend, console_uid, key));
  EXPECT_EQ(key_table_size(), 0u);
  ASSERT_TRUE(send_from(ipc_role_frontend, stranger_uid, stop));
  ASSERT_TRUE(send_from(ipc_role_backend, console_uid, stop));
  // No session runs: not even the console user's backend blocks input.
  ASSERT_TRUE(send_from(ipc_role_backend, console_uid, block));
  ASSERT_TRUE(send_from(ipc_role_frontend, console_uid, block));
  EXPECT_TRUE(service.running());
  EXPECT_FALSE(std::filesystem::exists(root_ / "grabbed"));

  // The console user's frontend is admitted once an administrator
  // unlocked its settings; its stop does not end a service that another
  // process (this test) started, which still serves.
  auto unlocked = unlocked_client(key, key);
  EXPECT_EQ(key_table_size(), 0u);
  ASSERT_TRUE(unlock(*unlocked));
  ASSERT_TRUE(unlocked->result());
  EXPECT_EQ(key_table_size(), 1u);
  ASSERT_TRUE(send_from(ipc_role_frontend, console_uid, stop));
  EXPECT_EQ(key_table_size(), 1u);
  EXPECT_TRUE(service.running());
  // The process that started it, as its frontend, ends it.
  as_frontend(true, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    ASSERT_TRUE(say_hello(link));
    stop(link);
    EXPECT_TRUE(service.ends_within(20000));
  });
  EXPECT_EQ(service.release(), 0);
}

// The console user's changes of what the service does for every user wait
// for an administrator's unlock of the sending process: the two-factor key
// and the logon tokens are answered only once admitted. Whether a key is
// stored is answered while locked; an unlock of another process, or of a
// process that ended, unlocks nobody.
TEST_F(policy_test, machine_wide_changes_of_the_console_user_wait_for_the_unlock) {
  forked_service_t service(
      prefix_, true, [this] { return options(); }, console_uid);
  ASSERT_TRUE(service.ready());
  const std::string answers = (root_ / "tmp" / "answers").string();
  // One line per 0x7e sent: the answer's sequence, or "-" for none.
  const auto ask = [answers](std::uint32_t sequence, std::uint8_t kind) {
    return [=](service_link_t& link) {
      link.take<access_secret_reply_packet_t>();
      const std::uint8_t key[15] = {1, 2, 3};
      link.writer().send(access_secret_packet_t(sequence, kind,
                                                kind == access_secret_packet_t::store_two_factor_key
                                                    ? base::auto_blob_t(key, sizeof key)
                                                    : base::auto_blob_t()));
      auto answer = link.next<access_secret_reply_packet_t>(1000);
      std::ofstream(answers, std::ios::app)
          << (answer ? std::to_string(answer->sequence) : std::string("-")) << "\n";
    };
  };
  const auto locked = [&](service_link_t& link) {
    ask(1, access_secret_packet_t::ask_two_factor_state)(link);
    ask(2, access_secret_packet_t::store_two_factor_key)(link);
    ask(3, access_secret_packet_t::invalidate_tokens)(link);
  };
  const auto unlocked = [&](service_link_t& link) {
    ask(4, access_secret_packet_t::store_two_factor_key)(link);
    ask(5, access_secret_packet_t::invalidate_tokens)(link);
  };
  // Root's unlock of a process of another user is no unlock.
  {
    testing::recording_runner_t runner;
    helper_tool_t helper(runner, stranger_uid);
    EXPECT_EQ(helper.check_global_settings(static_cast<std::uint32_t>(::getpid())),
              helper_status_t::failed);
  }
  auto client = unlocked_client(locked, unlocked);
  ASSERT_TRUE(unlock(*client));
  ASSERT_TRUE(client->result());
  std::ifstream in(answers);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1\n-\n-\n4\n5\n");
  // A later process of the same user holds no unlock.
  std::filesystem::remove(answers);
  auto later = unlocked_client(unlocked, [](service_link_t&) {});
  std::ofstream(marker("granted")) << "granted\n";
  ASSERT_TRUE(later->result());
  std::ifstream again(answers);
  std::stringstream later_text;
  later_text << again.rdbuf();
  EXPECT_EQ(later_text.str(), "-\n-\n");
  EXPECT_TRUE(service.running());
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Accepts every request; the runner writes "<mode> <user>" into a file.
class accepting_recording_t : public i_screen_recording_t {
 public:
  void on_process_connected(std::uint32_t) override {}
  bool accept(const tqnet::packet_t&, std::uint32_t) override { return true; }
  void on_session_ended(std::uint32_t) override {}
};
class file_runner_t : public i_recording_session_runner_t {
 public:
  explicit file_runner_t(std::string path) : path_(std::move(path)) {}
  void run_recording(service_core_t& core, session_entry_t& host, std::uint32_t mode,
                     std::uint32_t user) override {
    // Listed while it runs.
    bool listed = false;
    for (const session_entry_t* session : core.sessions()) listed |= session == &host;
    std::ofstream(path_, std::ios::app) << mode << " " << user << " " << host.session_kind << " "
                                        << (listed ? "listed" : "unlisted") << "\n";
  }

 private:
  std::string path_;
};

TEST_F(message_handler_test,
       a_recording_session_runs_for_the_links_user_whatever_the_packet_names) {
  const std::string record = (root_ / "recorded").string();
  struct case_t {
    bool flag;
    const char* expected;
  };
  // The flag: the requester's own session (mode 2); otherwise the per-user
  // service's mode 1 for the console user.
  const case_t cases[] = {{true, "2 0 273 listed\n"}, {false, "1 65534 273 listed\n"}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.expected);
    std::filesystem::remove(record);
    forked_service_t service(
        prefix_, false,
        [record] {
          message_handler_options_t o;
          o.screen_recording = std::make_shared<accepting_recording_t>();
          o.recording_runner = std::make_shared<file_runner_t>(record);
          return o;
        },
        test::other_uid);
    ASSERT_TRUE(service.ready());
    as_frontend(false, [&](ipc_namespace_t& ns) {
      service_link_t link(ns, self());
      ASSERT_TRUE(say_hello(link));
      screen_recording_packet_t request(1);
      request.user = 4242;
      request.flag = c.flag;
      ASSERT_TRUE(result_is_success(link.writer().send(request)));
      for (int i = 0; i < 250 && !std::filesystem::exists(record); ++i) fiber::sleep(20);
    });
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), c.expected);
  }
}

TEST_F(message_handler_test, the_cores_recording_service_runs_a_request_for_its_links_user_only) {
  const std::string record = (root_ / "recorded").string();
  forked_service_t service(
      prefix_, true,
      [record] {
        message_handler_options_t o;
        o.recording_runner = std::make_shared<file_runner_t>(record);
        return o;
      },
      test::other_uid, [](service_options_t& o) { o.screen_recording = true; });
  ASSERT_TRUE(service.ready());
  constexpr std::uint32_t uid = test::other_uid;
  auto client = forked_client(
      prefix_, true, ipc_role_frontend,
      [record](service_link_t& link) {
        link.take<recording_record_packet_t>();
        link.take<backend_process_packet_t>();
        if (!say_hello(link)) return false;
        // A start for root from this user's link: refused, no state report.
        screen_recording_packet_t foreign(screen_recording_service_t::kind_start);
        foreign.user = 0;
        foreign.flag = true;
        link.writer().send(foreign);
        if (link.next<recording_record_packet_t>(500)) return false;
        screen_recording_packet_t own(screen_recording_service_t::kind_start);
        own.user = uid;
        own.flag = true;
        link.writer().send(own);
        auto report = link.next<recording_record_packet_t>(30000);
        if (!report || (report->value & screen_recording_service_t::flag_recording) == 0) {
          return false;
        }
        // The run asks this frontend whether it shows a session before it
        // starts; the answer spares its wait for a silent frontend.
        auto asked = link.next<backend_process_packet_t>(30000);
        if (!asked) return false;
        link.writer().send(backend_process_packet_t(asked->user, base::upid_t(), base::upid_t(),
                                                    false, asked->kind));
        // The link stays until the run has taken the answer and written.
        for (int i = 0; i < 1500 && !std::filesystem::exists(record); ++i) fiber::sleep(20);
        return true;
      },
      uid);
  EXPECT_TRUE(client->result());
  for (int i = 0; i < 1500 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  // One run, the requester's own session.
  EXPECT_EQ(text.str(), "2 65534 273 listed\n");
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Takes every change and never answers.
class silent_roster_t : public i_roster_client_t {
 public:
  std::uint32_t send_request(const roster_items_packet_t&) override { return ++next_; }
  std::uint32_t send_change(const roster_change_t&) override { return ++next_; }
  base::auto_acquire_t<roster_reply_packet_t> answer_of(const tqnet::packet_ref_t&) override {
    return {};
  }

 private:
  std::uint32_t next_ = 0;
};

TEST_F(message_handler_test, a_batch_without_replies_gets_its_answer_after_ten_seconds) {
  forked_service_t service(prefix_, false, [] {
    message_handler_options_t o;
    o.roster = std::make_shared<silent_roster_t>();
    return o;
  });
  ASSERT_TRUE(service.ready());
  as_frontend(false, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    link.take<roster_reply_packet_t>();
    ASSERT_TRUE(say_hello(link));
    roster_items_packet_t batch(req_roster_batch_o);
    roster_change_t change;
    change.kind = 2;
    change.first.name = "book";
    batch.changes = {change};
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(result_is_success(link.writer().send(batch)));
    auto answer = link.next<roster_reply_packet_t>(15000);
    const auto waited = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->req_type, req_roster_batch_o);
    EXPECT_EQ(answer->changes.size(), 1u);
    EXPECT_GE(waited, std::chrono::milliseconds(9500));
    EXPECT_LE(waited, std::chrono::milliseconds(13000));
  });
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(message_handler_test, a_new_backend_learns_the_entries_of_earlier_requests) {
  forked_service_t service(prefix_, false, nullptr);
  ASSERT_TRUE(service.ready());
  as_frontend(false, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    link.take<session_packet_67_t>();
    ASSERT_TRUE(say_hello(link));
    service_packet_66_t request(3, 1);
    request.items = {11, 12, 11};
    ASSERT_TRUE(result_is_success(link.writer().send(request)));
    ASSERT_TRUE(link.next<session_packet_67_t>());
  });
  auto backend = forked_client(prefix_, false, ipc_role_backend, [](service_link_t& link) {
    link.take<service_packet_66_t>();
    if (!say_hello(link)) return false;
    auto entries = link.next<service_packet_66_t>();
    return entries && entries->items == std::vector<std::uint64_t>{11, 12};
  });
  EXPECT_TRUE(backend->result());
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST_F(message_handler_test, a_control_clients_answer_goes_back_to_the_requester) {
  forked_service_t service(prefix_, false, nullptr);
  ASSERT_TRUE(service.ready());
  auto control = forked_client(prefix_, false, ipc_role_control, [](service_link_t& link) {
    link.take<service_packet_6a_t>();
    if (!say_hello(link)) return false;
    auto request = link.next<service_packet_6a_t>(15000);
    if (!request) return false;
    link.writer().send(service_packet_6b_t(request->value, 1, true));
    fiber::sleep(300);
    return true;
  });
  as_frontend(false, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    link.take<service_packet_6b_t>();
    ASSERT_TRUE(say_hello(link));
    base::auto_acquire_t<service_packet_6b_t> answer;
    // Until the control client is linked the service answers itself (mode 2, no flag).
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(result_is_success(link.writer().send(service_packet_6a_t(77, 2))));
      answer = link.next<service_packet_6b_t>(3000);
      ASSERT_TRUE(answer);
      if (answer->mode == 1) break;
      EXPECT_EQ(answer->value, 77u);
      fiber::sleep(50);
    }
    EXPECT_EQ(answer->value, 77u);
    EXPECT_EQ(answer->mode, 1u);
    EXPECT_TRUE(answer->flag);
  });
  EXPECT_TRUE(control->result());
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Components that note each call in a file and answer as running ones do.
class noting_discovery_t : public i_discovery_t {
 public:
  explicit noting_discovery_t(std::string path) : path_(std::move(path)) {}
  std::uint32_t state() override { return discovery_state_packet_t::running; }
  std::vector<discovery_host_t> hosts() override {
    discovery_host_t host;
    host.comp_name = "lan-host";
    return {host};
  }
  void switch_on() override { note("on"); }
  void switch_off() override { note("off"); }
  void subscribe(std::uint32_t) override {}
  void take_identity(const user_identity_t& identity) override {
    note("identity " + std::string(identity.display_name.c_str()));
  }

 private:
  void note(const std::string& line) { std::ofstream(path_, std::ios::app) << line << "\n"; }
  std::string path_;
};

class answering_wol_t : public i_wol_service_t {
 public:
  explicit answering_wol_t(std::string path) : path_(std::move(path)) {}
  void post_request(const tqnet::packet_ref_t& request, const fiber::fiber_ref_t& reply) override {
    const auto* asked = static_cast<const wol_request_packet_t*>(request.get());
    std::ofstream(path_, std::ios::app) << "wol " << unsigned{asked->kind} << "\n";
    fiber::post(
        reply.get(),
        fiber::msg_ref_t(new handle_packet_rsp_t(tqnet::packet_ref_t(new wol_reply_packet_t(
            asked->kind, asked->clients, false, result_t::from_tqnet_code(tqnet_success))))));
  }

 private:
  std::string path_;
};

// Reports a quit first, then every asked id online.
class reporting_monitor_t : public i_online_monitor_t {
 public:
  explicit reporting_monitor_t(const fiber::fiber_ref_t& link) : link_(link) {}
  void query(const std::vector<std::uint32_t>& ids, std::uint64_t) override {
    std::vector<online_state_t> states;
    for (std::uint32_t id : ids) states.push_back({id, 1});
    fiber::post(link_.get(), fiber::msg_ref_t(new state_update_msg_t(
                                 result_t::from_result_code(result_quit), states)));
    fiber::post(link_.get(), fiber::msg_ref_t(new state_update_msg_t(
                                 result_t::from_tqnet_code(tqnet_success), states)));
  }

 private:
  fiber::fiber_ref_t link_;
};

TEST_F(policy_test, component_rows_act_for_the_machine_only_for_its_console_user) {
  const std::string notes = (root_ / "notes").string();
  forked_service_t service(
      prefix_, true,
      [notes] {
        message_handler_options_t o;
        o.discovery = std::make_shared<noting_discovery_t>(notes);
        o.wol = std::make_shared<answering_wol_t>(notes);
        o.online_monitor = [](const fiber::fiber_ref_t& link) {
          return std::make_unique<reporting_monitor_t>(link);
        };
        return o;
      },
      console_uid);
  ASSERT_TRUE(service.ready());
  // Every frontend hears the discovery state at set-up and gets the list
  // for itself; only the console user's switches discovery or wakes.
  const auto script = [](bool console) {
    return [console](service_link_t& link) {
      link.take<discovery_state_packet_t>();
      link.take<discovery_hosts_packet_t>();
      link.take<wol_reply_packet_t>();
      link.take<online_status_packet_t>();
      if (!say_hello(link)) return false;
      auto state = link.next<discovery_state_packet_t>();
      if (!state || state->state != discovery_state_packet_t::running) return false;
      link.writer().send(discovery_subscribe_packet_t());
      auto hosts = link.next<discovery_hosts_packet_t>();
      if (!hosts || hosts->hosts.size() != 1 || hosts->hosts[0].comp_name != "lan-host") {
        return false;
      }
      client_identity_packet_t identity;
      identity.identity.display_name = console ? "console" : "stranger";
      link.writer().send(identity);
      link.writer().send(discovery_enable_packet_t());
      link.writer().send(discovery_disable_packet_t());
      link.writer().send(wol_request_packet_t(3, {}, {7}, 0, false));
      if (link.next<wol_reply_packet_t>(console ? 5000 : 500).get() == nullptr) return !console;
      if (!console) return false;
      // A quit of the monitor goes out as "closed", without entries.
      link.writer().send(online_status_query_packet_t({7}, 1));
      auto quit = link.next<online_status_packet_t>();
      auto online = link.next<online_status_packet_t>();
      return quit && quit->result == result_t::from_tqnet_code(tqnet_closed) &&
             quit->states.empty() && online && online->states.size() == 1 &&
             online->states[0] == online_state_t{7, 1};
    };
  };
  EXPECT_TRUE(
      forked_client(prefix_, true, ipc_role_frontend, script(false), stranger_uid)->result());
  EXPECT_TRUE(forked_client(prefix_, true, ipc_role_frontend, script(true), console_uid)->result());
  std::ifstream in(notes);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "identity console\non\noff\nwol 3\n");
}

TEST_F(message_handler_test, missing_components_answer_refused_or_stay_silent_and_the_link_stays) {
  forked_service_t service(prefix_, false, nullptr);
  ASSERT_TRUE(service.ready());
  as_frontend(false, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    link.take<online_status_packet_t>();
    link.take<account_packet_65_t>();
    ASSERT_TRUE(say_hello(link));
    // The link's online monitor has no relay to ask here.
    link.writer().send(online_status_query_packet_t({5, 6}, 1));
    auto states = link.next<online_status_packet_t>();
    ASSERT_TRUE(states);
    EXPECT_EQ(states->result, result_t::from_tqnet_code(tqnet_closed));
    EXPECT_TRUE(states->states.empty());
    // An empty list only ends the reports.
    link.writer().send(online_status_query_packet_t({}, 1));
    EXPECT_TRUE(silent<online_status_packet_t>(link, 300));
    // The user's account adapter has no relay to sign in at.
    account_request_packet_t login(account_request_packet_t::kind_login);
    login.value = 12;
    link.writer().send(login);
    auto refused = link.next<account_packet_65_t>();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, account_request_packet_t::kind_login);
    EXPECT_EQ(refused->value, 12u);
    EXPECT_EQ(refused->result, result_t::from_result_code(result_invalid_state));
    // Rows of components that do not exist only log.
    link.writer().send(wol_request_packet_t(3, {}, {7}, 0, false));
    link.writer().send(message_event_packet_t(0, 1, "m", "t", "u"));
    link.writer().send(session_queue_packet_t(1));
    link.writer().send(discovery_enable_packet_t());
    link.writer().send(online_status_query_packet_t({5}, 2));
    EXPECT_TRUE(link.next<online_status_packet_t>());
  });
  EXPECT_TRUE(service.running());
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Waits (bounded) until `path` exists.
bool appears(const std::filesystem::path& path) {
  for (int i = 0; i < 500; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A backend of `uid` that is served (it heard the settings notice), marks
// `ready`, and reports whether it stayed without a 0x66 for `ms`.
std::unique_ptr<test::child_t> quiet_backend(const base::string_t& prefix, std::uint32_t uid,
                                             const std::string& ready, std::uint32_t ms) {
  return forked_client(
      prefix, true, ipc_role_backend,
      [ready, ms](service_link_t& link) {
        link.take<service_packet_66_t>();
        link.take<service_packet_07_t>();
        if (!say_hello(link) || !link.next<service_packet_07_t>()) return false;
        std::ofstream(ready) << "ready\n";
        return !link.next<service_packet_66_t>(ms);
      },
      uid);
}

// Another user's numbered request is answered at once when that user has no
// backend; it never reaches the console user's backend, nor do its entries.
TEST_F(policy_test, a_numbered_request_reaches_only_a_backend_of_the_senders_user) {
  forked_service_t service(
      prefix_, true, [this] { return options(); }, console_uid);
  ASSERT_TRUE(service.ready());
  const std::filesystem::path ready = root_ / "tmp" / "backend-ready";
  auto backend = quiet_backend(prefix_, console_uid, ready.string(), 3000);
  ASSERT_TRUE(appears(ready));
  auto stranger = forked_client(
      prefix_, true, ipc_role_frontend,
      [](service_link_t& link) {
        link.take<session_packet_67_t>();
        if (!say_hello(link)) return false;
        service_packet_66_t request(5, 1);
        request.items = {21, 22};
        link.writer().send(request);
        auto answer = link.next<session_packet_67_t>(2000);
        return answer && answer->value == 5u;
      },
      stranger_uid);
  EXPECT_TRUE(stranger->result());
  EXPECT_TRUE(backend->result());
  // A backend that starts later learns none of the stranger's entries.
  auto later = quiet_backend(prefix_, console_uid, (root_ / "tmp" / "later-ready").string(), 1000);
  EXPECT_TRUE(later->result());
  EXPECT_TRUE(service.running());
}

// A client's settings are its user's files: a change it reports reaches the
// processes of its user only; root's change reaches every user's.
TEST_F(policy_test, a_settings_change_reaches_the_processes_of_the_senders_user_only) {
  forked_service_t service(
      prefix_, true, [this] { return options(); }, console_uid);
  ASSERT_TRUE(service.ready());
  // Linked, told of every location, marked ready; then the location of
  // the next change it hears.
  const auto listener = [this](std::uint32_t uid, std::uint32_t expected) {
    const std::string ready = (root_ / "tmp" / ("ready-" + std::to_string(uid))).string();
    return forked_client(
        prefix_, true, ipc_role_frontend,
        [ready, expected](service_link_t& link) {
          link.take<service_packet_07_t>();
          if (!say_hello(link) || !link.next<service_packet_07_t>()) return false;
          std::ofstream(ready) << "ready\n";
          auto heard = link.next<service_packet_07_t>(20000);
          return heard && heard->value == expected;
        },
        uid);
  };
  auto stranger = listener(stranger_uid, 7);
  auto console = listener(console_uid, 6);
  for (const std::uint32_t uid : {stranger_uid, console_uid}) {
    const std::filesystem::path ready = root_ / "tmp" / ("ready-" + std::to_string(uid));
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::filesystem::exists(ready));
  }
  const auto changed = [](std::uint32_t location) {
    return [location](service_link_t& link) { link.writer().send(service_packet_07_t(location)); };
  };
  ASSERT_TRUE(send_from(ipc_role_frontend, stranger_uid, changed(7)));
  EXPECT_TRUE(stranger->result());
  ASSERT_TRUE(send_from(ipc_role_frontend, std::nullopt, changed(6)));
  EXPECT_TRUE(console->result());
}

// A request with more entries than a request may name is refused at once,
// and the service goes on answering others.
TEST_F(policy_test, an_oversized_numbered_request_is_refused_and_the_service_stays_responsive) {
  constexpr std::uint32_t refusal_ms = 10000;
  forked_service_t service(
      prefix_, true, [this] { return options(); }, console_uid);
  ASSERT_TRUE(service.ready());
  auto stranger = forked_client(
      prefix_, true, ipc_role_frontend,
      [](service_link_t& link) {
        link.take<session_packet_67_t>();
        if (!say_hello(link)) return false;
        // About 2 MB of distinct entries.
        service_packet_66_t request(6, 1);
        for (std::uint64_t i = 0; i < 262144; ++i) request.items.push_back(i * 7919);
        if (!result_is_success(link.writer().send(request))) return false;
        // Far below the half minute a search over every entry took, and
        // far above a loaded sanitizer build's parse of 2 MB.
        auto answer = link.next<session_packet_67_t>(refusal_ms);
        return answer && answer->value == 6u;
      },
      stranger_uid);
  EXPECT_TRUE(stranger->result(2 * refusal_ms));
  auto other = forked_client(
      prefix_, true, ipc_role_frontend,
      [](service_link_t& link) {
        link.take<session_packet_67_t>();
        if (!say_hello(link)) return false;
        link.writer().send(service_packet_66_t(7, 1));
        auto answer = link.next<session_packet_67_t>(refusal_ms);
        return answer && answer->value == 7u;
      },
      console_uid);
  EXPECT_TRUE(other->result(2 * refusal_ms));
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Requests a backend never answers wait in the service; one link keeps at
// most 256 of them, and each one past that is answered at once.
TEST_F(message_handler_test, a_link_keeps_at_most_256_numbered_requests_waiting) {
  forked_service_t service(prefix_, false, nullptr);
  ASSERT_TRUE(service.ready());
  const std::filesystem::path ready = root_ / "tmp" / "silent-backend";
  auto backend = forked_client(prefix_, false, ipc_role_backend, [ready](service_link_t& link) {
    link.take<service_packet_07_t>();
    if (!say_hello(link) || !link.next<service_packet_07_t>()) return false;
    std::ofstream(ready) << "ready\n";
    // Holds the link without answering while the requests come.
    fiber::sleep(8000);
    return true;
  });
  for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(ready));
  as_frontend(false, [&](ipc_namespace_t& ns) {
    service_link_t link(ns, self());
    link.take<session_packet_67_t>();
    ASSERT_TRUE(say_hello(link));
    for (std::uint32_t number = 1; number <= 260; ++number) {
      ASSERT_TRUE(result_is_success(link.writer().send(service_packet_66_t(number, 1))));
    }
    for (std::uint32_t number = 257; number <= 260; ++number) {
      auto answer = link.next<session_packet_67_t>(3000);
      ASSERT_TRUE(answer) << number;
      EXPECT_EQ(answer->value, number);
    }
    EXPECT_TRUE(silent<session_packet_67_t>(link, 300));
  });
}

}  // namespace
}  // namespace app
