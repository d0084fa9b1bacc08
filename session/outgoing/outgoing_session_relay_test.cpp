// The outgoing session of a frontend against two real services through the
// loopback test relay: the calling service connects to the peer and relays
// the dialogue; the session answers the password prompt through its
// headless user interface and starts when the peer accepts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "service/host/relay_pair_test_util.h"
#include "session/outgoing/headless_screen.h"
#include "session/outgoing/headless_ui.h"
#include "session/outgoing/outgoing_session.h"
#include "session/outgoing/session_out_test_util.h"

namespace app {
namespace {

class outgoing_session_relay_test : public test::relay_pair_test_t {};

// True once `done` holds, checked every 10 ms for at most `ms`.
bool within(int ms, const std::function<bool()>& done) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    ::usleep(10000);
  }
  return done();
}

TEST_F(outgoing_session_relay_test, a_session_logs_on_with_its_password_and_starts) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  ipc_namespace_t ns;
  ASSERT_TRUE(join_as_frontend(ns));
  base::event_dispatcher_t dispatcher{2};
  dispatcher.start();
  headless_ui_t ui;
  ui.set_password(vector_.password.c_str());
  headless_screen_t screen(&dispatcher, (root_ / "tmp").string());

  outgoing_session_config_t config;
  config.typed_address = base::string_t::format("%u", peer_id_);
  config.own_identity.alias = "caller";
  config.token_directory = (root_ / "tokens").string();
  config.control_loop = dispatcher.poster();
  config.dispatcher = &dispatcher;
  service_address_t address;
  address.dispatcher = &dispatcher;
  address.scope = ns.scope();
  address.self = base::upid_t(base::current_pid());
  address.service = ns.find(ipc_role_service, ipc_process_table_t::any_user);
  auto session = std::make_unique<outgoing_session_t>(config, address, &ui, screen.factory());
  ui.attach(session.get());
  base::test::on_control_thread(dispatcher, [&] { session->start(); });

  EXPECT_TRUE(within(20000, [&] { return session->running(); })) << caller_->log();
  // Asked once (the peer allows logon tokens: flag 1), answered (dialog 3).
  const std::vector<std::string> calls = ui.calls();
  EXPECT_EQ(std::count_if(
                calls.begin(), calls.end(),
                [](const std::string& call) { return call.rfind("password dialog 1 ", 0) == 0; }),
            1);
  EXPECT_TRUE(ui.called("dialog 3 0/1"));
  EXPECT_TRUE(peer_->log_shows("The peer proved the password of profile _unattended_access"))
      << peer_->log();
  EXPECT_TRUE(caller_->log_shows("The peer accepted the session")) << caller_->log();
  // The peer's service hands the session to the backend it started, which
  // keeps it running.
  EXPECT_TRUE(peer_->log_shows("session link accepted")) << peer_->log();
  EXPECT_TRUE(session->running());

  base::test::on_control_thread(dispatcher, [&] { session->close(false, true); });
  session.reset();
  dispatcher.stop();
  ns.unregister_self();
  // The session's end reaches the peer's backend, which then ends.
  EXPECT_TRUE(peer_->log_shows("backend shutting down", 20000)) << peer_->log();
}

TEST_F(outgoing_session_relay_test, a_session_asked_to_be_recorded_gets_a_recorder_in_its_folder) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  ipc_namespace_t ns;
  ASSERT_TRUE(join_as_frontend(ns));
  base::event_dispatcher_t dispatcher{2};
  dispatcher.start();
  headless_ui_t ui;
  ui.set_password(vector_.password.c_str());
  headless_screen_t screen(&dispatcher, (root_ / "tmp").string());
  const std::filesystem::path folder = root_ / "recordings" / "mine";
  test::settings_provider_t settings;
  settings.set_user("tq.features.sess_record", "true");
  settings.set_user("tq.recording.auto_start.outgoing", "1");
  settings.set_user("tq.recording.path_cfg", "2");
  settings.set_user("tq.recording.path", folder.string().c_str());

  outgoing_session_config_t config;
  config.typed_address = base::string_t::format("%u", peer_id_);
  config.own_identity.alias = "caller";
  config.token_directory = (root_ / "tokens").string();
  config.control_loop = dispatcher.poster();
  config.dispatcher = &dispatcher;
  config.settings = settings.provider.get();
  service_address_t address;
  address.dispatcher = &dispatcher;
  address.scope = ns.scope();
  address.self = base::upid_t(base::current_pid());
  address.service = ns.find(ipc_role_service, ipc_process_table_t::any_user);
  auto session = std::make_unique<outgoing_session_t>(config, address, &ui, screen.factory());
  ui.attach(session.get());
  base::test::on_control_thread(dispatcher, [&] { session->start(); });

  EXPECT_TRUE(within(20000, [&] { return session->running(); })) << caller_->log();
  // The frontend's ready answer asked for the recording: the calling
  // service made the folder and records once the permission allows it.
  EXPECT_TRUE(caller_->log_shows("The session is recorded when the permission allows it"))
      << caller_->log();
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  base::test::on_control_thread(dispatcher, [&] { session->close(false, true); });
  session.reset();
  dispatcher.stop();
  ns.unregister_self();
}

}  // namespace
}  // namespace app
