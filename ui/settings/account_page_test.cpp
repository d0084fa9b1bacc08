// The Account page on a real store and account client: the result texts,
// the one-time-code step and the clearing of what was typed, the signed-in
// view with its organisation line, sign-out, and the web login that comes
// back through a "korvane://account" link with its state, or times out.

#include "ui/settings/account_page.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include "config/store/config_location.h"
#include "ui/settings/page_test_util.h"
#include "ui/settings/register_sheet.h"
#include "ui/settings/reset_sheet.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class account_page_test : public testing::settings_store_test {
 protected:
  void SetUp() override {
    settings_store_test::SetUp();
    set(config::config_location_user, "tq.features.user_account", "true");
    client_ = std::make_unique<app::account_client_t>(&store_);
  }
  void TearDown() override {
    client_.reset();
    settings_store_test::TearDown();
  }
  settings_context_t context() {
    settings_context_t c = store_context();
    c.account = [this] { return client_.get(); };
    c.open_url = [this](const std::string& url) { opened_.push_back(url); };
    return c;
  }
  std::unique_ptr<account_page_t> page() {
    return testing::make_page<account_page_t>("tq.settings.account", context());
  }
  // The record as the service would store it.
  void record(uint8_t state, const char* organisation = "") {
    base::auto_acquire_t<app::account_info_store_t> writer(
        new app::account_info_store_t(&store_, nullptr));
    account::account_info_t info;
    info.state = state;
    info.account_name = "ann@example.org";
    info.first_name = "Ann";
    info.surname = "Lee";
    info.organization = organisation;
    writer->set_account_info(info);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client_->get_account_info().state == state; }, 5000));
  }

  std::unique_ptr<app::account_client_t> client_;
  std::vector<std::string> opened_;
};

TEST_F(account_page_test, each_result_code_shows_its_text) {
  const struct {
    result_t result;
    const char* text;  // null: the errors stay as they were
  } cases[] = {{{1, 1}, ""},
               {{0, 35}, ""},
               {{1, 2}, "tq.account.er.timeout"},
               {{1, 4}, "tq.account.er.timeout"},
               {{1, 16}, "tq.account.er.timeout"},
               {{1, 7}, "tq.account.er.internal_error"},
               {{1, 31}, nullptr},
               {{5, 32}, "tq.account.er.invalid_login"},
               {{1, 38}, "tq.account.er.email.unverified"},
               {{1, 41}, "tq.account.er.orga.invalid"}};
  for (const auto& c : cases) {
    const QString text = account_page_t::result_text(texts_, c.result);
    if (c.text == nullptr) {
      EXPECT_TRUE(text.isNull()) << c.result.code;
    } else {
      EXPECT_EQ(text.toStdString(), c.text) << c.result.code;
    }
  }
  // Any other: the generic text through the checked formatter, with the name.
  const QString other = account_page_t::result_text(texts_, {1, 9999});
  EXPECT_TRUE(other.startsWith(QStringLiteral("tq.account.er.generic: "))) << other.toStdString();
  // A code-31 result keeps what is shown and still ends the busy state.
  auto p = page();
  p->logged_in({1, 32});
  EXPECT_EQ(p->error()->text(), QStringLiteral("tq.account.er.invalid_login"));
  p->email()->setText(QStringLiteral("ann@example.org"));
  p->password()->setText(QStringLiteral("pw"));
  p->login_button()->click();
  EXPECT_TRUE(p->busy());
  p->logged_in({1, 31});
  EXPECT_FALSE(p->busy());
  EXPECT_TRUE(p->error()->text().isEmpty());
}

TEST_F(account_page_test, the_code_step_uses_what_was_typed_once_and_then_forgets_it) {
  auto p = page();
  EXPECT_EQ(p->current_view(), p->personal_view());
  EXPECT_FALSE(p->login_button()->isEnabled());
  QTest::keyClicks(p->email(), QStringLiteral("ann@example.org"));
  QTest::keyClicks(p->password(), QStringLiteral("pw of ann"));
  ASSERT_TRUE(p->login_button()->isEnabled());
  p->login_button()->click();
  EXPECT_TRUE(p->busy());
  EXPECT_TRUE(p->password()->text().isEmpty());
  EXPECT_TRUE(p->holds_credentials());
  EXPECT_EQ(client_->recent_user(), base::string_t("ann@example.org"));
  p->code_asked();
  EXPECT_FALSE(p->busy());
  EXPECT_EQ(p->current_view(), p->code_view());
  EXPECT_FALSE(p->code_login_button()->isEnabled());
  QTest::keyClicks(p->code(), QStringLiteral("123456"));
  p->code_login_button()->click();
  EXPECT_FALSE(p->holds_credentials());
  // A refused login forgets too, and back goes to the personal login.
  p->logged_in({1, 32});
  p->code_back_button()->click();
  EXPECT_EQ(p->current_view(), p->personal_view());
  p->password()->setText(QStringLiteral("again"));
  p->login_button()->click();
  EXPECT_TRUE(p->holds_credentials());
  p->logged_in({1, 32});
  EXPECT_FALSE(p->holds_credentials());
  p->show();
  testing::keep_snapshot(*p, "settings_account_signed_out");
}

TEST_F(account_page_test, a_signed_in_record_shows_the_account_and_sign_out_goes_back) {
  ASSERT_NO_FATAL_FAILURE(record(1, "Analytical Engines"));
  auto p = page();
  EXPECT_EQ(p->current_view(), p->info_view());
  EXPECT_EQ(p->full_name()->text(), QStringLiteral("Ann Lee"));
  EXPECT_EQ(p->account_name()->text(), QStringLiteral("ann@example.org"));
  EXPECT_EQ(p->org_name()->text(),
            QStringLiteral("tq.account.license.org_info: Analytical Engines"));
  p->show();
  testing::keep_snapshot(*p, "settings_account_signed_in");
  p->logout_button()->click();
  EXPECT_TRUE(p->busy());
  ASSERT_NO_FATAL_FAILURE(record(0));
  p->logged_out({1, 1});
  EXPECT_FALSE(p->busy());
  EXPECT_EQ(p->current_view(), p->personal_view());
  EXPECT_EQ(p->email()->text(), QStringLiteral(""));
  // The maker's own organisation shows no line.
  ASSERT_NO_FATAL_FAILURE(record(1, "mykorvane"));
  p->update_state();
  EXPECT_TRUE(p->org_name()->text().isEmpty());
}

TEST_F(account_page_test, the_signed_in_view_links_to_the_account_web_page_with_tracking) {
  ASSERT_NO_FATAL_FAILURE(record(1));
  testing::linked_texts_t linked{{"tq.my.korvane.href", "https://my.korvane.example/"}};
  settings_context_t c = context();
  c.texts = &linked;
  auto p = testing::make_page<account_page_t>("tq.settings.account", c);
  ASSERT_EQ(p->current_view(), p->info_view());
  ASSERT_NE(p->my_korvane(), nullptr);
  EXPECT_FALSE(p->my_korvane()->isHidden());
  EXPECT_EQ(p->my_korvane()->text(), QStringLiteral("my.korvane.example"));
  p->my_korvane()->click();
  ASSERT_EQ(opened_.size(), 1u);
  const QUrl opened(QString::fromStdString(opened_[0]));
  EXPECT_EQ(opened.host(), QStringLiteral("my.korvane.example"));
  const QUrlQuery query(opened);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("utm_medium")), QStringLiteral("app"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("utm_source")), QStringLiteral("tqmacos"));
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("utm_campaign")));
}

TEST_F(account_page_test, a_web_login_ends_by_its_own_link_only_or_by_its_time_out) {
  auto p = page();
  p->web_login(QStringLiteral("https://idp.example.invalid/authorize?client=k"));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(p->busy());
  const QUrl opened(QString::fromStdString(opened_[0]));
  const QString state = QUrlQuery(opened).queryItemValue(QStringLiteral("state"));
  EXPECT_EQ(state.size(), 32);
  EXPECT_EQ(QUrlQuery(opened).queryItemValue(QStringLiteral("client")), QStringLiteral("k"));
  EXPECT_FALSE(p->complete_web_login(QStringLiteral("korvane://account/oauth?state=wrong")));
  EXPECT_FALSE(p->complete_web_login(QStringLiteral("korvane://123456789?state=") + state));
  EXPECT_TRUE(p->busy());
  EXPECT_TRUE(p->complete_web_login(QStringLiteral("korvane://account/oauth?state=") + state));
  EXPECT_FALSE(p->busy());
  EXPECT_FALSE(p->web_login_pending());
  // The same link again finds nothing waiting.
  EXPECT_FALSE(p->complete_web_login(QStringLiteral("korvane://account/oauth?state=") + state));

  p->set_web_login_timeout_ms(50);
  p->web_login(QStringLiteral("https://idp.example.invalid/authorize"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p->web_login_pending(); }, 5000));
  EXPECT_FALSE(p->busy());
  EXPECT_EQ(p->error()->text(), QStringLiteral("tq.account.er.timeout"));
  // Only a web address is opened.
  p->web_login(QStringLiteral("file:///etc/passwd"));
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_FALSE(p->busy());
}

TEST_F(account_page_test, the_sheets_open_from_the_page_and_a_waiting_record_asks_for_the_mail) {
  auto p = page();
  p->register_button()->click();
  ASSERT_NE(p->register_sheet(), nullptr);
  EXPECT_NE(p->register_sheet()->views()->currentWidget(), p->register_sheet()->verify_view());
  p->forgot_button()->click();
  ASSERT_NE(p->reset_sheet(), nullptr);
  p->register_sheet()->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->register_sheet() == nullptr; }, 2000));
  ASSERT_NO_FATAL_FAILURE(record(2));
  p->update_state();
  ASSERT_NE(p->register_sheet(), nullptr);
  EXPECT_EQ(p->register_sheet()->views()->currentWidget(), p->register_sheet()->verify_view());
}

TEST_F(account_page_test, an_organisation_signs_on_in_the_page_or_through_its_provider) {
  auto p = page();
  p->sso_button()->click();
  EXPECT_EQ(p->current_view(), p->organisation_view());
  EXPECT_FALSE(p->next_button()->isEnabled());
  QTest::keyClicks(p->organisation(), QStringLiteral("engines"));
  p->next_button()->click();
  EXPECT_TRUE(p->busy());
  // Basic sign-on: e-mail and password in the page.
  p->login_info({1, 1}, 22, QStringLiteral("Basic"), QStringLiteral("engines"));
  EXPECT_FALSE(p->busy());
  EXPECT_EQ(p->current_view(), p->sign_on_view());
  // An unknown method says "not supported" and stays.
  p->login_info({1, 1}, 99, QString(), QStringLiteral("engines"));
  EXPECT_TRUE(p->error()->text().startsWith(QStringLiteral("tq.account.er.generic: ")));
  // A refused look-up shows only its text.
  p->login_info({1, 41}, 22, QString(), QStringLiteral("engines"));
  EXPECT_EQ(p->error()->text(), QStringLiteral("tq.account.er.orga.invalid"));
  // Provider: the page asks to sign in and waits for the web login.
  p->login_info({1, 31}, 23, QStringLiteral("IdP"), QStringLiteral("engines"));
  EXPECT_TRUE(p->busy());
  p->web_login(QStringLiteral("https://idp.example.invalid/authorize"));
  EXPECT_TRUE(p->web_login_pending());
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(account_page_test, without_an_account_service_a_request_ends_at_once) {
  settings_context_t c = context();
  c.account = [] { return static_cast<app::account_client_t*>(nullptr); };
  auto p = testing::make_page<account_page_t>("tq.settings.account", c);
  p->email()->setText(QStringLiteral("ann@example.org"));
  p->password()->setText(QStringLiteral("pw"));
  p->login_button()->click();
  EXPECT_FALSE(p->busy());
  EXPECT_FALSE(p->holds_credentials());
  EXPECT_TRUE(p->error()->text().startsWith(QStringLiteral("tq.account.er.generic: ")));
}

}  // namespace
}  // namespace ui
