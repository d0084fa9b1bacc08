#include "session/incoming/platform_answers.h"

#include <gtest/gtest.h>

#include "app/ipc/ipc_test_util.h"
#include "platform/main_queue.h"
#include "protocol/records/permission.h"

namespace app {
namespace {

// A backend whose answers the test sets; the rest of the owner does nothing.
class answering_backend_t : public controlled_side_app_t {
 public:
  explicit answering_backend_t(platform::main_queue_t& queue) : controlled_side_app_t(queue) {}

  app_base_t& role_app() override { return *this; }
  exec_context_t& exec_context() override { return context; }
  input_injector_t* input_injector() override { return nullptr; }
  user_identity_t own_identity() override { return user_identity_t(); }
  std::shared_ptr<session_acceptor_t> accept_session(incoming_session_t*) override {
    return nullptr;
  }
  void on_session_ended(incoming_session_t*) override {}
  std::int32_t on_session_ready(incoming_session_t*) override { return serve_later; }
  void on_session_stopping(incoming_session_t*) override {}
  void on_vpn_request(incoming_session_t*) override {}
  void on_vpn_stopped() override {}
  whiteboard_overlay_t* whiteboard() override { return nullptr; }
  bool supports_vpn() override { return vpn; }
  bool supports_clipboard() override { return clipboard; }
  message_system_t* message_system() override { return nullptr; }
  void on_session_monitor_changed(std::uint32_t, std::uint8_t) override {}
  ipc_namespace_t* ipc_namespace() override { return nullptr; }
  ipc_endpoint_t* ipc_endpoint() override { return nullptr; }
  void on_network_result(const result_t&) override {}

  exec_context_t context;
  bool vpn = false;
  bool clipboard = true;
};

class platform_answers_test : public test::ipc_test_t {
 protected:
  platform::main_queue_t queue_;
};

TEST_F(platform_answers_test, the_application_answers_for_its_permissions) {
  answering_backend_t backend(queue_);
  app_platform_answers_t answers(&backend);
  struct row_t {
    std::uint32_t permission;
    bool supported;
  } rows[] = {{permission_input, true},        {permission_clipboard, true},
              {permission_file_manager, true}, {permission_lock_desk, true},
              {permission_whiteboard, false},  {permission_vpn, false},
              {permission_audio, false}};
  for (const row_t& row : rows) EXPECT_EQ(answers.supports(row.permission), row.supported);
  backend.vpn = true;
  backend.clipboard = false;
  EXPECT_TRUE(answers.supports(permission_vpn));
  EXPECT_FALSE(answers.supports(permission_clipboard));
}

}  // namespace
}  // namespace app
