// Pages on the calling frontend's own settings, then an outgoing session
// against two real services through the loopback test relay: the automatic
// recording asked for on the Recording page goes to the folder chosen
// there, which the calling service makes for it, and the view mode chosen
// on the Display page is the one the session starts with.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/ipc/ipc_namespace.h"
#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"
#include "service/host/relay_pair_test_util.h"
#include "session/outgoing/headless_screen.h"
#include "session/outgoing/headless_ui.h"
#include "session/outgoing/outgoing_session.h"
#include "session/outgoing/session_out_test_util.h"
#include "session/outgoing/session_settings.h"
#include "ui/settings/display_page.h"
#include "ui/settings/page_table.h"
#include "ui/settings/recording_page.h"
#include "ui/widgets/qt_app_test_util.h"

namespace app::test {
namespace {

class page_relay_test : public relay_pair_test_t {
 protected:
  // Starts the session of `settings` to the peer; null when it did not run.
  std::unique_ptr<outgoing_session_t> start_session(config::config_provider_t* settings) {
    if (!join_as_frontend(ns_)) return nullptr;
    dispatcher_.start();
    ui_.set_password(vector_.password.c_str());
    screen_ = std::make_unique<headless_screen_t>(&dispatcher_, (root_ / "tmp").string());
    outgoing_session_config_t config;
    config.typed_address = base::string_t::format("%u", peer_id_);
    config.own_identity.alias = "caller";
    config.token_directory = (root_ / "tokens").string();
    config.control_loop = dispatcher_.poster();
    config.dispatcher = &dispatcher_;
    config.settings = settings;
    service_address_t address;
    address.dispatcher = &dispatcher_;
    address.scope = ns_.scope();
    address.self = base::upid_t(base::current_pid());
    address.service = ns_.find(ipc_role_service, ipc_process_table_t::any_user);
    auto session = std::make_unique<outgoing_session_t>(config, address, &ui_, screen_->factory());
    ui_.attach(session.get());
    base::test::on_control_thread(dispatcher_, [&] { session->start(); });
    return session;
  }
  void end_session(std::unique_ptr<outgoing_session_t> session) {
    base::test::on_control_thread(dispatcher_, [&] { session->close(false, true); });
    session.reset();
    dispatcher_.stop();
    ns_.unregister_self();
  }
  ui::settings_context_t context(config::config_provider_t* settings) {
    ui::settings_context_t c;
    c.provider = settings;
    c.texts = &texts_;
    c.global_service = [] { return false; };
    return c;
  }

  ipc_namespace_t ns_;
  base::event_dispatcher_t dispatcher_{2};
  headless_ui_t ui_;
  std::unique_ptr<headless_screen_t> screen_;
  ui::testing::table_texts_t texts_;
};

bool within(int ms, const std::function<bool()>& done) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    ::usleep(10000);
  }
  return done();
}

const ui::page_row_t& row_of(const char* id) {
  for (const ui::page_row_t& row : ui::settings_page_rows()) {
    if (!row.group && std::string(row.id) == id) return row;
  }
  return ui::settings_page_rows().front();
}

TEST_F(page_relay_test, the_folder_chosen_on_the_page_gets_the_next_automatic_recording) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  settings_provider_t settings;
  settings.set_user("tq.features.sess_record", "true");
  const std::filesystem::path folder = root_ / "recordings" / "chosen";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  {
    ui::recording_page_t page(context(settings.provider.get()), row_of("tq.settings.recording"));
    page.chooser = [&](QWidget*, const QString&, bool, const QString&) {
      return QString::fromStdString(folder.string());
    };
    page.load();
    page.autostart_outgoing()->click();
    page.custom_path()->click();
  }
  EXPECT_EQ(settings.user_value("tq.recording.auto_start.outgoing"), "1");
  EXPECT_EQ(settings.user_value("tq.recording.path"), folder.string());
  // Gone again: only the calling service's recorder makes it now.
  std::filesystem::remove(folder);

  auto session = start_session(settings.provider.get());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(within(20000, [&] { return session->running(); })) << caller_->log();
  EXPECT_TRUE(caller_->log_shows("The session is recorded when the permission allows it"))
      << caller_->log();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  end_session(std::move(session));
}

TEST_F(page_relay_test, the_view_mode_chosen_on_the_page_is_the_next_sessions) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  settings_provider_t settings;
  {
    ui::display_page_t page(context(settings.provider.get()), row_of("tq.settings.video"));
    page.load();
    page.view_mode().button(2)->click();
  }
  EXPECT_EQ(settings.user_value("tq.image.viewmode"), "2");
  auto session = start_session(settings.provider.get());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(within(20000, [&] { return session->running(); })) << caller_->log();
  // Stretched, not the default shrink (nor 0 before the remote image exists).
  const std::uint32_t wanted = image_view_mode(2);
  ASSERT_NE(wanted, image_view_mode(1));
  std::uint32_t shown = 0;
  EXPECT_TRUE(within(20000, [&] {
    base::test::on_control_thread(dispatcher_, [&] {
      session_settings_t* current = session->session_settings();
      shown = current != nullptr ? current->image_view_mode() : 0;
    });
    return shown == wanted;
  })) << shown;
  end_session(std::move(session));
}

}  // namespace
}  // namespace app::test
