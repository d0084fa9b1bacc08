// The Account page as a sheet of its own and in the settings window, its
// account client linked to a scripted service over a real IPC link: a
// required login given up by Escape ends the program, a login the program
// asked for closes the sheet and opens the address book, a sign-out where
// a login is required starts the program again, a running web login is
// cancelled at the service when the page is closed, and the install action.

#include "ui/settings/account_window.h"

#include <QTest>

#include "app/client/account_client.h"
#include "app/client/service_link_test_util.h"
#include "protocol/service/account_packets.h"
#include "ui/settings/page_test_util.h"
#include "ui/settings/settings_window.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

struct store_t : testing::settings_store_test {
  using settings_store_test::set;
  using settings_store_test::store_;
  using settings_store_test::store_context;
  void start() { SetUp(); }
  void stop() { TearDown(); }
  void TestBody() override {}
};

class account_window_test : public app::test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    store_.start();
    store_.set(config::config_location_user, "tq.features.user_account", "true");
    client_ = std::make_unique<app::account_client_t>(&store_.store_);
    end_ = std::make_unique<app::test::service_end_t>();
    link_ = std::make_unique<app::test::scripted_service_link_t>(
        prefix_,
        [this](app::ipc_endpoint_t& service) {
          end_->record<app::account_request_packet_t>(service);
        },
        [this](app::ipc_endpoint_t& client) { client_->set_endpoint(&client); });
  }
  void TearDown() override {
    client_->set_endpoint(nullptr);
    link_.reset();
    client_.reset();
    store_.stop();
    ipc_test_t::TearDown();
  }
  settings_context_t context() {
    settings_context_t c = store_.store_context();
    c.account = [this] { return client_.get(); };
    c.pre_forced_login = [this] { return forced_; };
    c.open_url = [](const std::string&) {};
    c.quit = [this] { calls_.push_back("quit"); };
    c.restart = [this] { calls_.push_back("restart"); };
    c.show_address_book = [this] { calls_.push_back("address book"); };
    c.close_address_book = [this] { calls_.push_back("address book closed"); };
    c.reset_settings_window = [this] { calls_.push_back("settings anew"); };
    return c;
  }
  // The record as the service stores it.
  void record(uint8_t state) {
    base::auto_acquire_t<app::account_info_store_t> writer(
        new app::account_info_store_t(&store_.store_, nullptr));
    account::account_info_t info;
    info.state = state;
    info.account_name = "ann@example.org";
    writer->set_account_info(info);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client_->get_account_info().state == state; }, 5000));
  }
  // How many requests of `kind` the service got once `count` came in all.
  int requests_of(uint8_t kind, int count) {
    if (!end_->wait_for(count)) return -1;
    int found = 0;
    for (int i = 0; i < count; ++i) {
      auto* request = end_->at<app::account_request_packet_t>(static_cast<size_t>(i));
      if (request != nullptr && request->kind == kind) ++found;
    }
    return found;
  }

  store_t store_;
  std::unique_ptr<app::account_client_t> client_;
  std::unique_ptr<app::test::service_end_t> end_;
  std::unique_ptr<app::test::scripted_service_link_t> link_;
  bool forced_ = false;
  std::vector<std::string> calls_;
};

TEST_F(account_window_test, escape_ends_the_program_while_the_required_login_is_missing) {
  const struct {
    bool forced, signed_in;
    std::vector<std::string> calls;
    bool still_shown;
  } cases[] = {
      {true, false, {"quit"}, true},
      {false, false, {}, false},
      {true, true, {}, false},
  };
  for (const auto& c : cases) {
    forced_ = c.forced;
    calls_.clear();
    ASSERT_NO_FATAL_FAILURE(record(c.signed_in ? 1 : 0));
    account_window_t window(context());
    window.open_for(false);
    EXPECT_TRUE(window.page()->close_button()->isVisible());
    QTest::keyClick(window.page()->email(), Qt::Key_Escape);
    EXPECT_EQ(calls_, c.calls) << c.forced << c.signed_in;
    EXPECT_EQ(window.isVisible(), c.still_shown) << c.forced << c.signed_in;
  }
}

TEST_F(account_window_test, a_login_the_program_asked_for_goes_on_to_the_address_book) {
  forced_ = true;
  account_window_t window(context());
  window.open_for(true);
  ASSERT_TRUE(window.isVisible());
  ASSERT_NO_FATAL_FAILURE(record(1));
  window.page()->logged_in({1, 1});
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(calls_, (std::vector<std::string>{"address book", "settings anew"}));

  // Signed out where a login is required: the program starts again.
  calls_.clear();
  window.open_for(false);
  ASSERT_NO_FATAL_FAILURE(record(0));
  window.page()->logged_out({1, 1});
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(calls_, std::vector<std::string>{"restart"});
}

TEST_F(account_window_test, in_the_settings_window_a_sign_out_only_closes_the_address_book) {
  ASSERT_NO_FATAL_FAILURE(record(1));
  auto page = testing::make_page<account_page_t>("tq.settings.account", context());
  EXPECT_FALSE(page->close_button()->isVisibleTo(page.get()));
  EXPECT_FALSE(page->install_button()->isVisibleTo(page.get()));
  page->logged_in({1, 1});
  EXPECT_TRUE(calls_.empty());
  ASSERT_NO_FATAL_FAILURE(record(0));
  page->logged_out({1, 1});
  EXPECT_EQ(calls_, std::vector<std::string>{"address book closed"});
}

TEST_F(account_window_test, a_running_web_login_is_cancelled_when_its_page_closes) {
  constexpr uint8_t cancel = app::account_request_packet_t::kind_cancel;
  int sent = 0;
  {
    // Escape in the settings window's page: cancelled, and the page stays.
    auto page = testing::make_page<account_page_t>("tq.settings.account", context());
    page->web_login(QStringLiteral("https://idp.example.invalid/authorize"));
    ASSERT_TRUE(page->web_login_pending());
    QTest::keyClick(page->email(), Qt::Key_Escape);
    EXPECT_FALSE(page->web_login_pending());
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(requests_of(cancel, ++sent), 1);
    EXPECT_TRUE(calls_.empty());
  }
  {
    // The window closed while the browser is out.
    account_window_t window(context());
    window.open_for(false);
    window.page()->web_login(QStringLiteral("https://idp.example.invalid/authorize"));
    window.close();
    EXPECT_FALSE(window.page()->web_login_pending());
    EXPECT_FALSE(window.page()->busy());
    EXPECT_EQ(requests_of(cancel, ++sent), 2);
  }
  {
    // The page destroyed with the settings window.
    auto page = testing::make_page<account_page_t>("tq.settings.account", context());
    page->web_login(QStringLiteral("https://idp.example.invalid/authorize"));
  }
  EXPECT_EQ(requests_of(cancel, ++sent), 3);
  // Nothing running: nothing to cancel; the next request on the link is
  // the one sent after.
  {
    account_window_t window(context());
    window.open_for(false);
    window.close();
  }
  client_->refresh_token();
  EXPECT_EQ(requests_of(app::account_request_packet_t::kind_refresh_token, sent + 1), 1);
  EXPECT_EQ(end_->received().size(), static_cast<size_t>(sent + 1));
}

TEST_F(account_window_test, the_install_action_reports_its_panel_and_opens_the_installer) {
  std::vector<std::string> reports;
  int installs = 0;
  settings_context_t c = context();
  c.report = [&](const char* event, const char* detail) {
    reports.push_back(std::string(event) + "|" + detail);
  };
  c.open_install = [&] { ++installs; };
  account_window_t window(c);
  window.open_for(false);
  ASSERT_TRUE(window.page()->install_button()->isVisible());
  testing::keep_snapshot(window, "account_sheet");
  window.page()->install_button()->click();
  EXPECT_EQ(reports, std::vector<std::string>{"install_panel|"});
  EXPECT_EQ(installs, 1);
}

}  // namespace
}  // namespace ui
