// The backend's windows through a logout: logind's notice opens the logout
// window, and a stop asked then is the local user's to confirm or cancel.

#include "ui/accept/backend_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <optional>

#include "platform/permission_probe.h"
#include "protocol/records/permission.h"
#include "ui/accept/accept_test_util.h"

namespace ui {
namespace {

class backend_window_test : public app::test::security_store_test {
 protected:
  void SetUp() override {
    app::test::security_store_test::SetUp();
    // The host asks only that a display be named; no bus answers there.
    named_display_ = std::getenv("DISPLAY") == nullptr;
    if (named_display_) ::setenv("DISPLAY", ":nowhere", 1);
    host_ = backend_window_host_t::open(queue_, "unix:path=/nonexistent/bus");
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // The session goes before the windows, as in the backend.
    acceptor_.reset();
    host_.reset();
    if (named_display_) ::unsetenv("DISPLAY");
    app::test::security_store_test::TearDown();
  }
  // The accept window, made by a session reaching the backend.
  void session_arrives(bool global_service = false) {
    app::acceptor_env_t env;
    env.settings = &store_;
    env.global_service = global_service;
    env.texts = &texts_;
    session_.remote.client_id = 5;
    session_.remote.display_name = "Ada";
    acceptor_ = host_->make_acceptor(session_, env);
    ASSERT_NE(host_->window(), nullptr);
  }
  static QAbstractButton* button(QMessageBox& box, const char* key) {
    for (QAbstractButton* b : box.buttons())
      if (b->text() == QString::fromLatin1(key)) return b;
    return nullptr;
  }

  platform::main_queue_t queue_;
  testing::table_texts_t texts_;
  testing::fake_accept_session_t session_;
  std::shared_ptr<app::session_acceptor_t> acceptor_;
  std::unique_ptr<backend_window_host_t> host_;
  bool named_display_ = false;
};

TEST_F(backend_window_test, a_stop_in_the_logout_window_is_confirmed_or_cancelled) {
  EXPECT_FALSE(host_->in_logout());
  host_->power_notice(platform::power_notice_t::sleep);
  EXPECT_FALSE(host_->in_logout());
  // No window yet: nothing to ask, the stop goes ahead.
  std::optional<bool> answer;
  host_->ask_logout(false, [&](bool quit) { answer = quit; });
  EXPECT_EQ(answer, true);

  ASSERT_NO_FATAL_FAILURE(session_arrives());
  host_->power_notice(platform::power_notice_t::shutdown);
  EXPECT_TRUE(host_->in_logout());
  // Under a user's own service the warning asks; cancel calls the logout off.
  answer.reset();
  host_->ask_logout(false, [&](bool quit) { answer = quit; });
  ASSERT_NE(host_->logout_warning(), nullptr);
  EXPECT_EQ(host_->logout_warning()->text(), QStringLiteral("Logging Out..."));
  EXPECT_FALSE(answer);
  QAbstractButton* cancel = button(*host_->logout_warning(), "tq.dlg.cancel");
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  EXPECT_EQ(answer, false);
  EXPECT_FALSE(host_->in_logout());
  // Another notice, and the quit this time.
  host_->power_notice(platform::power_notice_t::shutdown);
  answer.reset();
  host_->ask_logout(false, [&](bool quit) { answer = quit; });
  ASSERT_NE(host_->logout_warning(), nullptr);
  QAbstractButton* quit = button(*host_->logout_warning(), "tq.menu.osx_quit");
  ASSERT_NE(quit, nullptr);
  quit->click();
  EXPECT_EQ(answer, true);
  EXPECT_TRUE(host_->in_logout());
}

// The texts of a backend whose link table names the support page.
class linked_texts_t : public testing::table_texts_t {
 public:
  base::url_t link(const char* key) override {
    if (std::string_view(key) != "tq.about.support.web.href") return {};
    return base::url_t(base::string_t("https://help.example/support"));
  }
};

// The menu's Help item reaches this page (the bar itself stays empty for
// root, as the tests run).
TEST_F(backend_window_test, the_help_menu_opens_the_support_page) {
  linked_texts_t linked;
  app::acceptor_env_t env;
  env.settings = &store_;
  env.texts = &linked;
  acceptor_ = host_->make_acceptor(session_, env);
  ASSERT_NE(host_->menu(), nullptr);
  std::vector<std::string> opened;
  host_->open_url = [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
  ASSERT_TRUE(host_->menu()->help_page);
  host_->menu()->help_page();
  EXPECT_EQ(opened, std::vector<std::string>{"https://help.example/support"});
}

// The backend's accept window asks the machine's own grants: with no
// display to grab the screen from, the accept button warns; its warning
// button's window is the system-permissions window.
TEST_F(backend_window_test, the_accept_window_warns_of_the_machines_missing_grants) {
  const char* was = std::getenv("DISPLAY");
  const std::string display = was != nullptr ? was : "";
  ::setenv("DISPLAY", ":nowhere", 1);
  ASSERT_FALSE(
      platform::system_permission_probe().granted(platform::permission_t::screen_recording));
  ASSERT_NO_FATAL_FAILURE(session_arrives());
  acceptor_->on_state_event(app::session_acceptor_t::event_request, false);
  QCoreApplication::processEvents();
  ::setenv("DISPLAY", display.c_str(), 1);
  connection_view_t& view = *host_->window()->connection_view();
  EXPECT_TRUE(view.accept_button()->text().startsWith(QString::fromUtf8("\u26a0")));
  EXPECT_FALSE(view.accept_button()->toolTip().isEmpty());
  EXPECT_EQ(host_->permissions_window(), nullptr);
  host_->show_permissions();
  ASSERT_NE(host_->permissions_window(), nullptr);
  EXPECT_TRUE(host_->permissions_window()->isVisible());
}

// Block input, VPN and restart need the system-wide service.
TEST_F(backend_window_test, the_boxes_needing_the_system_wide_service_follow_the_backends_service) {
  for (const bool global : {false, true}) {
    SCOPED_TRACE(global);
    ASSERT_NO_FATAL_FAILURE(session_arrives(global));
    acceptor_->on_state_event(app::session_acceptor_t::event_request, false);
    acceptor_->notify_profiles({"_default", "_full_access"});
    acceptor_->notify_selected_profile("_full_access");
    QCoreApplication::processEvents();
    connection_view_t& view = *host_->window()->connection_view();
    ASSERT_EQ(view.connection(), host_->window()->connections().back().get());
    for (const std::uint32_t p :
         {app::permission_block_input, app::permission_vpn, app::permission_restart}) {
      QCheckBox* box = view.permission_boxes()->checkbox_for(p);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->isEnabled(), global) << p;
    }
    acceptor_.reset();
    host_.reset();
    host_ = backend_window_host_t::open(queue_, "unix:path=/nonexistent/bus");
    ASSERT_NE(host_, nullptr);
  }
}

}  // namespace
}  // namespace ui
