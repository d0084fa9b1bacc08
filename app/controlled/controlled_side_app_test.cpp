#include "app/controlled/controlled_side_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_test_util.h"
#include "platform/main_queue.h"

namespace app {
namespace {

// A backend that notes every session-owner call.
class test_backend_t : public controlled_side_app_t {
 public:
  explicit test_backend_t(platform::main_queue_t& queue) : controlled_side_app_t(queue) {}

  app_base_t& role_app() override { return note("role_app"), *this; }
  exec_context_t& exec_context() override { return note("exec_context"), context; }
  input_injector_t* input_injector() override { return note("input_injector"), nullptr; }
  user_identity_t own_identity() override {
    note("own_identity");
    return user_identity_t();
  }
  std::shared_ptr<session_acceptor_t> accept_session(incoming_session_t*) override {
    return note("accept_session"), nullptr;
  }
  void on_session_ended(incoming_session_t* session) override {
    note("on_session_ended");
    std::size_t left = 0;
    remove_session(session, &left);
    if (left == 0) note("last session ended");
  }
  std::int32_t on_session_ready(incoming_session_t*) override {
    return note("on_session_ready"), serve_later;
  }
  void on_session_stopping(incoming_session_t*) override { note("on_session_stopping"); }
  void on_vpn_request(incoming_session_t*) override { note("on_vpn_request"); }
  void on_vpn_stopped() override { note("on_vpn_stopped"); }
  whiteboard_overlay_t* whiteboard() override { return note("whiteboard"), nullptr; }
  bool supports_vpn() override { return note("supports_vpn"), false; }
  message_system_t* message_system() override { return note("message_system"), nullptr; }
  void on_session_monitor_changed(std::uint32_t session, std::uint8_t monitor) override {
    note("monitor " + std::to_string(session) + " " + std::to_string(monitor));
  }

  ipc_namespace_t* ipc_namespace() override { return nullptr; }
  ipc_endpoint_t* ipc_endpoint() override { return nullptr; }
  void on_network_result(const result_t&) override {}

  // From the base's interface only, so the test sees the base's answers.
  exec_context_t context;
  std::vector<std::string> calls;

 private:
  void note(const std::string& call) { calls.push_back(call); }
};

// What an incoming session asks of its owner over its life.
struct test_session_t {
  controlled_side_app_t& owner;

  incoming_session_t* self() { return reinterpret_cast<incoming_session_t*>(this); }
  std::vector<std::string> run() {
    std::vector<std::string> answers;
    owner.role_app();
    owner.exec_context();
    owner.input_injector();
    owner.own_identity();
    EXPECT_EQ(owner.accept_session(self()), nullptr);
    EXPECT_EQ(owner.on_session_ready(self()), controlled_side_app_t::serve_later);
    owner.on_session_started(nullptr);
    owner.on_vpn_request(self());
    owner.on_vpn_stopped();
    owner.whiteboard();
    for (bool supported :
         {owner.supports_vpn(), owner.supports_clipboard(), owner.supports_file_manager(),
          owner.supports_input(), owner.supports_lock_desk()}) {
      answers.push_back(supported ? "yes" : "no");
    }
    owner.message_system();
    answers.push_back(owner.invitation_store() == nullptr ? "no store" : "store");
    owner.on_session_monitor_changed(3, 1);
    owner.show_recording_frame(3, recording_frame_t{});
    owner.on_user_close();
    owner.on_recording_session();
    owner.end_all_sessions();
    owner.on_session_stopping(self());
    owner.on_session_detached(nullptr);
    owner.on_session_ended(self());
    return answers;
  }
};

class controlled_side_app_test : public test::ipc_test_t {
 protected:
  platform::main_queue_t queue_;
};

TEST_F(controlled_side_app_test, every_owner_slot_is_reachable_from_a_session) {
  test_backend_t backend(queue_);
  test_session_t first{backend};
  test_session_t second{backend};
  backend.add_session(first.self());
  backend.add_session(second.self());
  backend.add_session(nullptr);
  EXPECT_EQ(backend.sessions(), (std::vector<incoming_session_t*>{first.self(), second.self()}));

  const auto answers = first.run();
  EXPECT_EQ(answers, (std::vector<std::string>{"no", "yes", "yes", "yes", "yes", "no store"}));
  EXPECT_EQ(backend.calls, (std::vector<std::string>{
                               "role_app", "exec_context", "input_injector", "own_identity",
                               "accept_session", "on_session_ready", "on_vpn_request",
                               "on_vpn_stopped", "whiteboard", "supports_vpn", "message_system",
                               "monitor 3 1", "on_session_stopping", "on_session_ended"}));
  backend.calls.clear();
  second.run();
  EXPECT_EQ(backend.calls.back(), "last session ended");
  EXPECT_EQ(backend.session_count(), 0u);
  EXPECT_FALSE(backend.remove_session(second.self()));
}

TEST_F(controlled_side_app_test, the_session_list_stays_whole_under_concurrent_add_and_remove) {
  test_backend_t backend(queue_);
  constexpr int threads = 4;
  constexpr int rounds = 500;
  std::vector<std::vector<test_session_t>> sessions(threads);
  for (auto& own : sessions) {
    for (int i = 0; i < 8; ++i) own.push_back(test_session_t{backend});
  }
  std::atomic<bool> done{false};
  std::atomic<int> walks{0};
  // A walker, as the console-user change that notifies every session.
  std::thread walker([&] {
    while (!done.load()) {
      backend.for_each_session([&](incoming_session_t* session) {
        EXPECT_NE(session, nullptr);
        // The lock is recursive: a session may call back into the owner.
        backend.session_count();
      });
      walks.fetch_add(1);
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        for (auto& session : sessions[t]) backend.add_session(session.self());
        for (auto& session : sessions[t]) EXPECT_TRUE(backend.remove_session(session.self()));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  done.store(true);
  walker.join();
  EXPECT_EQ(backend.session_count(), 0u);
  EXPECT_GT(walks.load(), 0);
}

TEST_F(controlled_side_app_test, destruction_frees_the_list_and_leaves_the_sessions_alone) {
  auto backend = std::make_unique<test_backend_t>(queue_);
  test_session_t kept{*backend};
  backend->add_session(kept.self());
  backend.reset();
  // Nothing was asked of the session's owner on the way out.
  SUCCEED();
}

}  // namespace
}  // namespace app
