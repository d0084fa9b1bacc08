// The General page through its real widgets on a real store.

#include "ui/settings/general_page.h"

#include <QDir>
#include <QFile>

#include "config/locations/data_locations.h"
#include "ui/settings/page_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

class general_page_test : public testing::settings_root_test {
 protected:
  settings_context_t context() {
    settings_context_t c = store_context();
    c.telemetry_consent = [this] { return consent_; };
    c.set_telemetry_consent = [this](uint32_t value) { consent_ = value; };
    c.restart = [this] { ++restarts_; };
    c.open_file = [this](const std::string& path) { opened_.push_back(path); };
    c.accessibility_granted = accessibility_;
    return c;
  }
  std::unique_ptr<general_page_t> page() {
    auto p = testing::make_page<general_page_t>("tq.settings.general", context());
    for (folder_choice_t* f : {&p->screenshots(), &p->chat_logs()}) {
      f->chooser = [this](QWidget*, const QString& start, bool folders, const QString&) {
        starts_.push_back(start);
        last_folders_ = folders;
        return answer_;
      };
    }
    return p;
  }
  std::string user(const char* key) { return at(config::config_location_user, key); }

  uint32_t consent_ = 0;
  int restarts_ = 0;
  bool accessibility_ = true;
  std::vector<std::string> opened_;
  std::vector<QString> starts_;
  bool last_folders_ = false;
  QString answer_;
};

TEST(general_page_language, the_language_in_effect_falls_back_to_its_base) {
  const std::vector<std::string> codes = {"en", "pt", "zh-hant"};
  const struct {
    const char* chosen;
    const char* system;
    const char* expected;
  } cases[] = {{"", "pt-br", "pt"}, {"", "pt_BR", "pt"}, {"", "zh-hant-tw", "zh-hant"},
               {"en", "pt", "en"},  {"", "de", ""},      {"fr", "de-at", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(general_page_t::app_language(codes, c.chosen, c.system), c.expected)
        << c.chosen << "/" << c.system;
  }
}

TEST_F(general_page_test, choosing_a_language_writes_it_and_offers_the_restart) {
  auto p = page();
  ASSERT_GE(p->language()->count(), 2);
  EXPECT_FALSE(p->restart_button()->isVisibleTo(p.get()));
  p->language()->setCurrentIndex(1);
  emit p->language()->activated(1);
  EXPECT_EQ(user("tq.ui.lang"), "en");
  EXPECT_EQ(user("tq.ui.lang.auto"), "false");
  EXPECT_TRUE(p->restart_button()->isVisibleTo(p.get()));
  p->restart_button()->click();
  EXPECT_EQ(restarts_, 1);
  auto again = page();
  EXPECT_EQ(again->language()->currentIndex(), 1);
  emit again->language()->activated(0);
  EXPECT_EQ(user("tq.ui.lang"), "");
  EXPECT_EQ(user("tq.ui.lang.auto"), "true");
  policy("tq.ui.lang", "en");
  EXPECT_FALSE(page()->language()->isEnabled());
}

TEST_F(general_page_test, switches_write_their_keys_and_follow_policy_and_build) {
  auto p = page();
  const struct {
    QCheckBox* box;
    const char* key;
    int32_t location;
    const char* after_click;
  } cases[] = {
      {p->comment_session(), "tq.ui.comment_session", config::config_location_user, "false"},
      {p->address_book_on_start(), "tq.ui.abook_on_startup", config::config_location_user, "true"},
      {p->original_resolution(), "tq.image.mac_retina", config::config_location_system, "false"},
      {p->no_display_sleep(), "tq.ui.cfg_no_display_sleep", config::config_location_user, "false"},
      {p->host_key(), "tq.image.enable_hostkey", config::config_location_user, "false"},
      {p->transmit_shortcuts(), "tq.image.suppress_keys", config::config_location_user, "false"},
      // Off until set: a remote user's desktop shortcuts stay away.
      {p->system_shortcuts(), "tq.ui.enable_system_shortcuts", config::config_location_user,
       "true"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.box, nullptr) << c.key;
    EXPECT_TRUE(c.box->isEnabled()) << c.key;
    c.box->click();
    EXPECT_EQ(at(c.location, c.key), c.after_click) << c.key;
  }
  // Shortcuts off: the host key keeps its value but cannot be changed.
  EXPECT_FALSE(p->host_key()->isEnabled());
  EXPECT_FALSE(p->host_key()->isChecked());
  EXPECT_EQ(user("tq.image.enable_hostkey"), "false");

  // The online status: 1000 (no choice yet) is on; clicks store 0 then 1.
  EXPECT_TRUE(p->online_status()->isChecked());
  p->online_status()->click();
  EXPECT_EQ(user("tq.general.online_status.remote_client"), "0");
  p->online_status()->click();
  EXPECT_EQ(user("tq.general.online_status.remote_client"), "1");
  EXPECT_FALSE(p->consent()->isChecked());
  p->consent()->click();
  EXPECT_EQ(consent_, 1u);

  EXPECT_TRUE(page()->system_shortcuts()->isChecked());
  policy("tq.ui.comment_session", "true");
  policy("tq.general.online_status.remote_client", "0");
  policy("tq.ui.enable_system_shortcuts", "false");
  system("tq.features.address_book", "false");
  auto forced = page();
  EXPECT_FALSE(forced->comment_session()->isEnabled());
  EXPECT_FALSE(forced->online_status()->isEnabled());
  EXPECT_FALSE(forced->online_status()->isChecked());
  EXPECT_FALSE(forced->system_shortcuts()->isEnabled());
  EXPECT_FALSE(forced->system_shortcuts()->isChecked());
  // Without the address book its switch shows the value, disabled.
  EXPECT_FALSE(forced->address_book_on_start()->isEnabled());
  EXPECT_TRUE(forced->address_book_on_start()->isChecked());
  forced->show();
  testing::keep_snapshot(*forced, "settings_general_forced");

  system("tq.features.connect", "false");
  auto no_outgoing = page();
  EXPECT_EQ(no_outgoing->transmit_shortcuts(), nullptr);
  EXPECT_EQ(no_outgoing->comment_session(), nullptr);
  EXPECT_TRUE(no_outgoing->screenshots().box()->isHidden());
  EXPECT_NE(no_outgoing->original_resolution(), nullptr);
  EXPECT_NE(no_outgoing->system_shortcuts(), nullptr);
  EXPECT_FALSE(no_outgoing->system_shortcuts()->parentWidget()->isHidden());

  // The switch is about incoming sessions; without either kind the box goes.
  system("tq.features.accept", "false");
  auto neither = page();
  EXPECT_EQ(neither->system_shortcuts(), nullptr);
  EXPECT_EQ(neither->original_resolution(), nullptr);
}

TEST_F(general_page_test, the_shortcut_boxes_explain_themselves_and_warn_without_accessibility) {
  const QString host_tip = QStringLiteral(
      "Whis this option enabled shortcuts entered with Right Command key will be executed locally");
  auto trusted = page();
  EXPECT_EQ(trusted->transmit_shortcuts()->text(),
            QStringLiteral("tq.cfg.ui.osx_transmit_shortcuts"));
  EXPECT_EQ(trusted->transmit_shortcuts()->toolTip(),
            QStringLiteral("tq.cfg.ui.tooltip.osx_transmit_shortcuts"));
  EXPECT_EQ(trusted->host_key()->toolTip(), host_tip);
  accessibility_ = false;
  auto p = page();
  EXPECT_TRUE(p->transmit_shortcuts()->text().endsWith(QStringLiteral("\u26A0\uFE0F")));
  EXPECT_EQ(
      p->transmit_shortcuts()->toolTip(),
      QStringLiteral(
          "Shourtcuts transfer might not work properly without \"Accessibility\" permission"));
  EXPECT_EQ(p->host_key()->toolTip(), host_tip);
}

TEST_F(general_page_test, the_restart_offer_goes_when_the_page_is_shown_again) {
  auto p = page();
  p->show();
  emit p->language()->activated(1);
  EXPECT_TRUE(p->restart_button()->isVisible());
  // Another page shown, then this one again: the controls are read anew.
  p->hide();
  p->show();
  EXPECT_FALSE(p->restart_button()->isVisible());
  EXPECT_EQ(p->language()->currentIndex(), 1);
}

TEST_F(general_page_test, the_consent_box_links_to_the_privacy_policy) {
  testing::linked_texts_t linked{{"tq.about.ver.privacy.href", "https://korvane.example/privacy"}};
  std::vector<std::string> opened;
  settings_context_t c = context();
  c.texts = &linked;
  c.open_url = [&opened](const std::string& url) { opened.push_back(url); };
  auto p = testing::make_page<general_page_t>("tq.settings.general", c);
  ASSERT_NE(p->consent_link(), nullptr);
  EXPECT_EQ(p->consent_link()->text(), QStringLiteral("tq.telemetry.consent_learn_more"));
  EXPECT_TRUE(p->consent_link()->font().underline());
  p->consent_link()->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://korvane.example/privacy");
}

TEST_F(general_page_test, the_folder_chooser_says_ok_and_the_file_browser_does_not) {
  set(config::config_location_user, "tq.privacy.chat.path_cfg", "2");
  set(config::config_location_user, "tq.privacy.chat.path", root_.home().c_str());
  // The page's own chooser, the desktop's dialog.
  auto p = testing::make_page<general_page_t>("tq.settings.general", context());
  folder_choice_t& logs = p->chat_logs();
  ASSERT_TRUE(logs.choose()->isEnabled());
  EXPECT_EQ(testing::accept_label_of_dialog([&] { logs.choose()->click(); }),
            QStringLiteral("tq.dlg.ok"));
  // Cancelled: back to the default folder.
  EXPECT_EQ(user("tq.privacy.chat.path_cfg"), "1");
  const QString browse = testing::accept_label_of_dialog([&] { logs.path_link()->click(); });
  EXPECT_FALSE(browse.isEmpty());
  EXPECT_NE(browse, QStringLiteral("tq.dlg.ok"));
}

TEST_F(general_page_test, chat_log_folder_modes_and_the_chooser) {
  const QString chat = qtext(app::data_locations::user_data_path("chat"));
  set(config::config_location_user, "tq.privacy.chat.path_cfg", "0");
  auto p = page();
  folder_choice_t& logs = p->chat_logs();
  EXPECT_TRUE(logs.none()->isChecked());
  EXPECT_EQ(logs.path_link()->text(), chat);
  EXPECT_FALSE(logs.path_link()->isEnabled());
  EXPECT_FALSE(logs.choose()->isEnabled());

  const QString folder = QString::fromStdString(root_.home()) + QStringLiteral("/logs");
  ASSERT_TRUE(QDir().mkpath(folder));
  answer_ = folder;
  logs.custom()->click();
  EXPECT_TRUE(starts_.back().isEmpty());
  EXPECT_EQ(user("tq.privacy.chat.path_cfg"), "2");
  EXPECT_EQ(user("tq.privacy.chat.path"), folder.toStdString());
  EXPECT_TRUE(logs.choose()->isEnabled());
  // Choose, then cancel: back to the default folder.
  answer_.clear();
  logs.choose()->click();
  EXPECT_EQ(starts_.back(), qtext(app::data_locations::desktop_path()));
  EXPECT_EQ(user("tq.privacy.chat.path_cfg"), "1");
  EXPECT_EQ(logs.path_link()->text(), chat);
  // The path text opens a stored file and keeps the mode on a cancel.
  ASSERT_TRUE(QDir().mkpath(chat));
  answer_ = chat + QStringLiteral("/x.txt");
  QFile made(answer_);
  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  made.close();
  logs.path_link()->click();
  EXPECT_FALSE(last_folders_);
  ASSERT_EQ(opened_.size(), 1u);
  answer_.clear();
  logs.path_link()->click();
  EXPECT_EQ(user("tq.privacy.chat.path_cfg"), "1");

  p->screenshots().automatic()->click();
  EXPECT_EQ(user("tq.privacy.scrshot.path_cfg"), "1");
  EXPECT_EQ(p->screenshots().path_link()->text(), qtext(app::data_locations::desktop_path()));
  policy("tq.privacy.chat.path_cfg", "1");
  auto forced = page();
  for (QWidget* w : {static_cast<QWidget*>(forced->chat_logs().none()),
                     static_cast<QWidget*>(forced->chat_logs().automatic()),
                     static_cast<QWidget*>(forced->chat_logs().custom()),
                     static_cast<QWidget*>(forced->chat_logs().choose()),
                     static_cast<QWidget*>(forced->chat_logs().path_link())}) {
    EXPECT_FALSE(w->isEnabled());
  }
}

}  // namespace
}  // namespace ui
