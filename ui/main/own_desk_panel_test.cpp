#include "ui/main/own_desk_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <thread>

#include "config/store/config_provider.h"
#include "config/store/config_test_util.h"
#include "platform/main_queue.h"
#include "ui/main/link_button.h"
#include "ui/widgets/client_config.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

// A table whose invitation link is set, as the built-in link table has it.
class invitation_texts_t : public ui::testing::table_texts_t {
 public:
  using table_texts_t::table_texts_t;
  base::url_t link(const char* name) override {
    if (std::string(name) == "tq.connect.share.invitation.href")
      return base::url_t("https://example.org/join");
    if (std::string(name) == "tq.connect.share.help.href")
      return base::url_t("https://example.org/help?from=app");
    return {};
  }
};

app::user_identity_t identity(std::uint32_t id, const char* alias, std::uint8_t flags = 0) {
  app::user_identity_t raw;
  raw.client_id = id;
  raw.alias = alias;
  raw.flags = flags;
  return raw;
}

TEST(own_user_test, the_id_is_grouped_and_the_address_falls_back_to_the_id_and_a_dash) {
  const struct {
    std::uint32_t id;
    const char* alias;
    const char* formatted;
    const char* shown_alias;
    const char* address;
  } rows[] = {
      {123456789, "", "123 456 789", "", "123456789"},
      {1000000, "", "1 000 000", "", "1000000"},
      {999999, "", "999999", "", "999999"},
      // An alias text that is the id itself is no alias.
      {555, "555", "555", "", "555"},
      {7, "desk@tq", "7", "desk@tq", "desk@tq"},
      {0, "", "0", "", "-"},
      {5, "-", "5", "", "5"},
  };
  for (const auto& row : rows) {
    const ui::own_user_t me(identity(row.id, row.alias));
    EXPECT_EQ(me.formatted_cid(), row.formatted) << row.id;
    EXPECT_EQ(me.alias(), row.shown_alias) << row.id;
    EXPECT_EQ(me.address(), row.address) << row.id;
    EXPECT_EQ(me.cid(), row.id);
  }
  EXPECT_TRUE(ui::own_user_t(identity(1, "", 4)).is_verified());
  EXPECT_FALSE(ui::own_user_t(identity(1, "", 0)).is_verified());
}

class own_desk_panel_test : public ::testing::Test {
 protected:
  std::unique_ptr<ui::own_desk_panel_t> make(std::map<std::string, std::string> keys,
                                             std::map<std::string, std::string> forced = {}) {
    settings_ = std::make_unique<config::config_provider_t>();
    settings_->add_layer(config::config_location_user,
                         std::make_unique<config_test::memory_layer_t>());
    settings_->add_layer(config::config_location_custom_overrides,
                         std::make_unique<config_test::memory_layer_t>());
    // The built-in defaults hold an empty alias.
    settings_->set(config::config_location_user, "tq.tqnet.alias", "");
    for (const auto& [k, v] : keys)
      settings_->set(config::config_location_user, k.c_str(), base::string_t(v.c_str()));
    for (const auto& [k, v] : forced)
      settings_->set(config::config_location_custom_overrides, k.c_str(),
                     base::string_t(v.c_str()));
    config_ = std::make_unique<ui::client_config_t>(settings_.get(), std::string_view());
    ui::own_desk_panel_t::hooks_t hooks;
    hooks.identity = [this] {
      std::lock_guard<std::mutex> guard(lock_);
      return me_;
    };
    hooks.password_preset = [this] { return preset_; };
    hooks.permissions_granted = [this] { return granted_; };
    hooks.show_permissions = [this] { ++permission_windows_; };
    hooks.support_button_enabled = [this] { return help_button_; };
    hooks.request_support = [this] { ++support_requests_; };
    hooks.choose_alias = [this] { ++alias_sheets_; };
    hooks.installed_copy = [this] { return installed_; };
    hooks.copy_text = [this](const QString& text) { copied_.push_back(text); };
    hooks.open_url = [this](const QUrl& url) {
      opened_.push_back(url);
      return mail_works_;
    };
    hooks.alert = [this](const QString& text) { alerts_.push_back(text); };
    hooks.install = [this] { ++installs_; };
    return std::make_unique<ui::own_desk_panel_t>(texts_, *config_, settings_.get(), queue_,
                                                  std::move(hooks));
  }
  static std::map<std::string, std::string> incoming() { return {{"tq.features.accept", "1"}}; }

  invitation_texts_t texts_{{{"tq.connect.share.invitation.text", "Reach me at %s, see %s"},
                             {"tq.connect.share.password_preset", "Password preset"},
                             {"tq.connect.share.invitation.error", "No mail"},
                             {"tq.connect.share.invitation.subject", "Join me"}}};
  platform::main_queue_t queue_;
  ui::main_queue_pump_t pump_{queue_};
  std::unique_ptr<config::config_provider_t> settings_;
  std::unique_ptr<ui::client_config_t> config_;
  std::mutex lock_;
  app::user_identity_t me_ = identity(123456789, "");
  bool preset_ = false;
  bool granted_ = true;
  bool help_button_ = true;
  bool mail_works_ = true;
  bool installed_ = true;
  int permission_windows_ = 0;
  int support_requests_ = 0;
  int alias_sheets_ = 0;
  int installs_ = 0;
  std::vector<QString> copied_;
  std::vector<QUrl> opened_;
  std::vector<QString> alerts_;
};

TEST_F(own_desk_panel_test, a_click_copies_the_grouped_id_and_the_menu_copies_the_invitation) {
  auto panel = make(incoming());
  EXPECT_EQ(panel->address_field()->text(), "123 456 789");
  EXPECT_EQ(panel->alias_field()->text(), "");
  QTest::mouseClick(panel->address_field(), Qt::LeftButton);
  // The copied id keeps its blanks.
  ASSERT_EQ(copied_, (std::vector<QString>{"123 456 789"}));

  EXPECT_EQ(panel->invitation_text(), "123456789 (korvane://123456789)");
  ASSERT_NE(panel->address_menu(), nullptr);
  QStringList names;
  for (QAction* action : panel->address_menu()->actions()) names << action->objectName();
  EXPECT_EQ(names,
            (QStringList{"copyId:", "copyInvitation:", "changeAlias:", "sendInvitationEmail:"}));
  panel->address_menu()->actions()[1]->trigger();
  ASSERT_EQ(copied_.size(), 2u);
  EXPECT_EQ(copied_[1],
            "Reach me at 123456789 (korvane://123456789), see https://example.org/join");
}

TEST_F(own_desk_panel_test, an_alias_is_what_the_invitation_names) {
  me_ = identity(42, "desk@tq");
  auto panel = make(incoming());
  EXPECT_EQ(panel->alias_field()->text(), "desk@tq");
  EXPECT_EQ(panel->invitation_text(), "desk@tq (korvane://desk@tq)");
}

TEST_F(own_desk_panel_test, the_invitation_mail_carries_subject_and_body_or_an_alert) {
  auto panel = make(incoming());
  panel->send_invitation_email();
  ASSERT_EQ(opened_.size(), 1u);
  const QUrl mail = opened_[0];
  EXPECT_EQ(mail.scheme(), "mailto");
  const QUrlQuery query(mail);
  EXPECT_EQ(QUrl::fromPercentEncoding(query.queryItemValue("subject").toUtf8()), "Join me");
  EXPECT_TRUE(QUrl::fromPercentEncoding(query.queryItemValue("body").toUtf8())
                  .startsWith("Reach me at 123456789 (korvane://123456789)"));
  EXPECT_TRUE(alerts_.empty());
  mail_works_ = false;
  panel->send_invitation_email();
  EXPECT_EQ(alerts_, (std::vector<QString>{"No mail"}));
}

TEST_F(own_desk_panel_test, the_permission_warning_follows_the_probes_and_incoming_sessions) {
  const struct {
    bool incoming;
    bool granted;
    bool shown;
  } rows[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const auto& row : rows) {
    granted_ = row.granted;
    auto panel = make(row.incoming ? incoming() : std::map<std::string, std::string>{});
    panel->show();
    EXPECT_EQ(panel->permission_button()->isVisible(), row.shown) << row.incoming << row.granted;
    if (row.shown) {
      QTest::mouseClick(panel->permission_button(), Qt::LeftButton);
      EXPECT_EQ(permission_windows_, 1);
    }
    // A grant while the panel shows is seen at the next refresh.
    granted_ = true;
    panel->refresh_permission_status();
    EXPECT_FALSE(panel->permission_button()->isVisible());
  }
  // Each time its window becomes active again (back from the desktop's
  // settings) the warning is looked at anew.
  granted_ = false;
  auto panel = make(incoming());
  panel->show();
  ASSERT_TRUE(panel->permission_button()->isVisible());
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  granted_ = true;
  panel->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
  EXPECT_FALSE(panel->permission_button()->isVisible());
}

TEST_F(own_desk_panel_test, the_support_button_needs_both_switches_and_trims_its_custom_text) {
  const std::map<std::string, std::string> both = {{"tq.features.accept", "1"},
                                                   {"tq.features.session_queue", "1"}};
  const struct {
    const char* name;
    std::map<std::string, std::string> keys;
    std::map<std::string, std::string> forced;
    bool help_button;
    bool shown;
    const char* text;
  } rows[] = {
      {"default text", both, {}, true, true, "tq.connect.feature.session_queue.request_support"},
      {"custom text",
       both,
       {{"tq.session_queue.help_button.text", "  Call us\n"}},
       true,
       true,
       "Call us"},
      {"blanks only", both, {{"tq.session_queue.help_button.text", "   "}}, true, true, ""},
      {"no help button", both, {}, false, false, ""},
      {"no queue", incoming(), {}, true, false, ""},
  };
  for (const auto& row : rows) {
    help_button_ = row.help_button;
    auto panel = make(row.keys, row.forced);
    panel->show();
    EXPECT_EQ(panel->support_button()->isVisible(), row.shown) << row.name;
    if (!row.shown) continue;
    EXPECT_EQ(panel->support_button()->text(), row.text) << row.name;
    EXPECT_EQ(panel->support_button()->toolTip(), row.text) << row.name;
  }
  help_button_ = true;
  auto panel = make(both);
  panel->show();
  QTest::mouseClick(panel->support_button(), Qt::LeftButton);
  EXPECT_EQ(support_requests_, 1);
}

TEST_F(own_desk_panel_test, without_incoming_sessions_the_menu_help_and_password_are_gone) {
  auto panel = make({{"tq.features.connect", "1"}});
  panel->show();
  EXPECT_EQ(panel->address_menu(), nullptr);
  EXPECT_FALSE(panel->info_button()->isVisible());
  EXPECT_FALSE(panel->password_button()->isVisible());
  // A right-click shows nothing and does not copy.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
  QCoreApplication::sendEvent(panel->address_field(), &menu);
  EXPECT_TRUE(copied_.empty());
}

TEST_F(own_desk_panel_test, a_copy_that_only_accepts_links_to_its_installation) {
  struct case_t {
    const char* connect;
    const char* install;
    bool installed;
    bool shown;
  };
  for (const case_t& c : {case_t{"0", "1", false, true},
                          {"1", "1", false, false},
                          {"0", "0", false, false},
                          {"0", "1", true, false}}) {
    installed_ = c.installed;
    auto panel = make({{"tq.features.accept", "1"},
                       {"tq.features.connect", c.connect},
                       {"tq.features.install", c.install}});
    panel->show();
    SCOPED_TRACE(std::string(c.connect) + c.install + (c.installed ? " installed" : ""));
    EXPECT_EQ(panel->install_link()->isVisible(), c.shown);
  }
  installed_ = false;
  auto panel = make(
      {{"tq.features.accept", "1"}, {"tq.features.connect", "0"}, {"tq.features.install", "1"}});
  panel->show();
  ASSERT_TRUE(panel->install_link()->isVisible());
  QTest::mouseClick(panel->install_link(), Qt::LeftButton);
  EXPECT_EQ(installs_, 1);
}

TEST_F(own_desk_panel_test, the_alias_entry_is_disabled_once_an_alias_is_claimed) {
  auto panel = make(incoming());
  panel->update_menu();
  QAction* alias = panel->address_menu()->actions()[2];
  EXPECT_TRUE(alias->isEnabled());
  // Only the installed copy claims one.
  installed_ = false;
  panel->update_menu();
  EXPECT_FALSE(alias->isEnabled());
  installed_ = true;
  settings_->set(config::config_location_user, "tq.tqnet.alias", "desk@tq");
  panel->update_menu();
  EXPECT_FALSE(alias->isEnabled());
  panel->change_alias();
  EXPECT_EQ(alias_sheets_, 1);
}

TEST_F(own_desk_panel_test, a_preset_password_shows_its_warning) {
  auto plain = make(incoming());
  EXPECT_EQ(plain->password_warning()->text(), "");
  preset_ = true;
  auto panel = make(incoming());
  EXPECT_EQ(panel->password_warning()->text(), QString::fromUtf8("\u26a0\ufe0fPassword preset"));
  EXPECT_EQ(panel->password_button()->toolTip(), "Password preset");
}

TEST_F(own_desk_panel_test, the_help_button_is_a_link_and_the_identity_follows_changes) {
  auto panel = make(incoming());
  EXPECT_EQ(panel->info_button()->url(), QUrl("https://example.org/help?from=app"));
  EXPECT_EQ(panel->info_button()->toolTip(), "https://example.org/help");
  // Opened, it says nothing; not opened (no browser), it says where the
  // page is.
  panel->info_button()->click();
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(alerts_.empty());
  mail_works_ = false;
  panel->info_button()->click();
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_TRUE(alerts_[0].contains("https://example.org/help?from=app")) << alerts_[0].toStdString();
  mail_works_ = true;
  alerts_.clear();

  // A change notice from another thread refreshes on the main queue.
  std::thread notifier([&] {
    {
      std::lock_guard<std::mutex> guard(lock_);
      me_ = identity(987, "new@tq");
    }
    panel->refresh_identity_later();
  });
  notifier.join();
  EXPECT_TRUE(ui::testing::run_events_until([&] { return panel->me().cid() == 987; }));
  EXPECT_EQ(panel->address_field()->text(), "987");
  EXPECT_EQ(panel->alias_field()->text(), "new@tq");
  panel->alias_registered("other@tq");
  EXPECT_EQ(panel->alias_field()->text(), "other@tq");
  panel->alias_registered("");
  EXPECT_EQ(panel->alias_field()->text(), "other@tq");
}

}  // namespace
