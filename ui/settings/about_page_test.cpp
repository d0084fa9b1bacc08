// The About page, window and model on a real store.

#include "ui/settings/about_page.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QUrlQuery>

#include "base/logging/log_test_util.h"
#include "base/logging/logger.h"
#include "config/store/text_layer.h"
#include "ui/settings/settings_test_util.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class about_page_test : public testing::settings_store_test {
 protected:
  settings_context_t context() {
    settings_context_t c = store_context();
    c.can_be_uninstalled = [this] { return installed_; };
    c.report = [this](const char* event, const char* detail) {
      reports_.push_back(std::string(event) + "|" + detail);
    };
    c.open_file = [this](const std::string& path) { opened_.push_back(path); };
    c.send_mail = [this](const std::string& address, const std::string& subject, const std::string&,
                         const std::string& attachment) {
      mails_.push_back(address + "|" + subject + "|" + attachment);
      return true;
    };
    return c;
  }

  bool installed_ = false;
  std::vector<std::string> reports_;
  std::vector<std::string> opened_;
  std::vector<std::string> mails_;
};

TEST(about_model, build_numbers_and_fingerprint_groups) {
  EXPECT_EQ(about_model_t::build_number_of("9.0.0.123"), QString("123"));
  EXPECT_EQ(about_model_t::build_number_of("9.0.0"), QString("0"));
  EXPECT_EQ(about_model_t::group_fingerprint("0123456789abcdef01"),
            QString("0123 4567 89ab cdef 01"));
  EXPECT_EQ(about_model_t::group_fingerprint(""), QString());
}

TEST(about_model, the_licences_come_in_their_order_each_with_its_box) {
  const std::string text = about_model_t::third_party_text();
  std::size_t at = 0;
  for (const char* name : {"OpenSSL", "Opus", "OpenGL", "libvpx", "xxHash", "zlib", "Boost"}) {
    const std::string head = std::string("  = ") + name + " License";
    const std::size_t found = text.find(head, at);
    ASSERT_NE(found, std::string::npos) << name;
    const std::size_t line_end = text.find('\n', found);
    EXPECT_EQ(line_end - found, 70u) << name;
    at = found;
  }
}

TEST_F(about_page_test, version_commit_and_the_fingerprint_on_a_click) {
  system("tq.tqnet.fpr", "a94a8fe5ccb19ba61c4c0873d391e987982fbbd3");
  base::version_t version(9, 0, 0, 20260101120000ull, "0123456789abcdef", "", "", "");
  about_model_t model(&store_, texts_, version);
  EXPECT_EQ(model.version_text(), QString("9.0.0 (20260101120000)"));
  EXPECT_EQ(model.commit(), QString("01234567"));
  EXPECT_EQ(model.build_year(), QString("2026"));
  EXPECT_EQ(model.fingerprint(), QString("a94a 8fe5 ccb1 9ba6 1c4c 0873 d391 e987 982f bbd3"));

  about_page_t page(context());
  page.set_modifier_source([] { return Qt::KeyboardModifiers(); });
  page.load();
  page.show();
  EXPECT_TRUE(page.fingerprint_label()->isHidden());
  page.show_hide_fingerprint();
  EXPECT_FALSE(page.fingerprint_label()->isHidden());
  page.show_hide_fingerprint();
  EXPECT_TRUE(page.fingerprint_label()->isHidden());
  EXPECT_EQ(reports_, (std::vector<std::string>{"about_panel|detail=sp_about"}));
}

TEST_F(about_page_test, uninstall_shows_only_with_alt_held_on_an_installed_copy) {
  for (bool installed : {false, true}) {
    installed_ = installed;
    about_page_t page(context());
    page.load();
    page.show();
    page.modifiers_changed(Qt::AltModifier);
    EXPECT_EQ(page.uninstall_button()->isVisible(), installed);
    page.modifiers_changed(Qt::NoModifier);
    EXPECT_FALSE(page.uninstall_button()->isVisible());
  }
}

TEST_F(about_page_test, the_support_mail_needs_an_address_and_names_its_attachment) {
  about_page_t page(context());
  page.load();
  page.send_support_info();
  EXPECT_TRUE(mails_.empty());
  system("tq.ui.support_mail", "help@example.org");
  system("tq.tqnet.id", "123456789");
  const support_mail_t mail = page.model().support_mail();
  EXPECT_EQ(mail.subject, "Support request (Linux) from 123456789");
  EXPECT_EQ(mail.address, "help@example.org");
  page.open_connection_trace();
  const std::string trace = about_model_t::connection_trace_path(false);
  EXPECT_EQ(opened_, trace.empty() ? std::vector<std::string>{} : std::vector<std::string>{trace});
}

TEST_F(about_page_test, the_override_dump_logs_secret_keys_without_their_values) {
  auto layer = std::make_unique<config::config_text_layer_t>("", 0);
  layer->assign("tq.tqnet.pwd_hash", "deadbeefcafe");
  layer->assign("tq.account.token", "tok-9f8e7d");
  layer->assign("tq.ui.lang", "de");
  store_.add_layer(config::config_location_custom_overrides, std::move(layer));
  base::install_log_file(false);
  const base::string_t previous = base::log_path();
  const std::string path = dir_ / "dump.trace";
  base::set_log_path(base::string_t(path.c_str()));
  base::logger_t log("about");
  dump_custom_overrides(&store_, true, log);
  const std::string text = base::test::read_file(path);
  EXPECT_NE(text.find("tq.tqnet.pwd_hash"), std::string::npos);
  EXPECT_NE(text.find("tq.account.token"), std::string::npos);
  EXPECT_EQ(text.find("deadbeefcafe"), std::string::npos);
  EXPECT_EQ(text.find("tok-9f8e7d"), std::string::npos);
  EXPECT_NE(text.find("tq.ui.lang = de"), std::string::npos);
  dump_custom_overrides(&store_, false, log);
  EXPECT_NE(base::test::read_file(path).find("no custom settings"), std::string::npos);
  base::set_log_path(previous);
}

TEST_F(about_page_test, the_privacy_link_opens_the_policy_with_the_tracking_parameters) {
  testing::linked_texts_t linked{{"tq.about.ver.privacy.href", "https://k.example/privacy"}};
  settings_context_t c = context();
  c.texts = &linked;
  std::vector<std::string> urls;
  c.open_url = [&urls](const std::string& url) { urls.push_back(url); };
  about_page_t page(c);
  page.load();
  page.show();
  auto* privacy = page.findChild<link_label_t*>(QStringLiteral("tq.about.ver.privacy"));
  ASSERT_NE(privacy, nullptr);
  QTest::mouseClick(privacy, Qt::LeftButton);
  ASSERT_EQ(urls.size(), 1u);
  const QUrl url(QString::fromStdString(urls[0]));
  EXPECT_EQ(url.path(), QStringLiteral("/privacy"));
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("utm_medium")), QStringLiteral("app"));
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("utm_campaign")));
  // The tool tip names the page without them.
  EXPECT_EQ(privacy->toolTip(), QStringLiteral("https://k.example/privacy"));
}

TEST_F(about_page_test, the_about_window_starts_with_the_support_block_closed) {
  about_window_t window(context());
  window.show();
  EXPECT_TRUE(window.page()->support_expanded()->isHidden());
  EXPECT_TRUE(window.page()->support_toggle()->isVisible());
  window.page()->toggle_support_info();
  EXPECT_FALSE(window.page()->support_expanded()->isHidden());
  QDialog* sheet = window.page()->show_third_party_info();
  ASSERT_NE(sheet, nullptr);
  sheet->close();
  testing::keep_snapshot(window, "about_window");
}

}  // namespace
}  // namespace ui
