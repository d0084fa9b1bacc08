// The Access page through its real widgets on a real store: what each
// control shows and writes, the minutes field, the two-factor group with
// the service's answer, the lock and the page without incoming sessions.

#include "ui/settings/access_page.h"

#include <QTest>

#include "config/store/config_location.h"
#include "ui/settings/page_test_util.h"
#include "ui/settings/settings_window.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

constexpr char two_factor_key[] = "000102030405060708090a0b0c0d0e";

class access_page_test : public testing::settings_store_test {
 protected:
  settings_context_t context() {
    settings_context_t c = store_context();
    c.global_service = [this] { return global_; };
    c.store_two_factor_key = [this](const base::auto_blob_t& key,
                                    std::function<void(bool)> answer) {
      sent_keys_.push_back(key.is_valid() ? std::string(key.to_hex().c_str()) : "");
      // As the service does it, when it stores.
      if (service_stores_) {
        service_file("tq.tqnet.two_factor_key",
                     key.size() != 0 ? std::string(key.to_hex().c_str()) : std::string());
      }
      answer(service_stores_);
      return true;
    };
    c.invalidate_logon_tokens = [this](std::function<void(bool)> answer) {
      ++invalidations_;
      answer(true);
      return true;
    };
    if (helper_) {
      c.autostart_enabled = [this] { return autostart_; };
      c.set_autostart = [this](bool on) { autostart_ = on; };
    }
    return c;
  }
  std::unique_ptr<access_page_t> page() {
    return testing::make_page<access_page_t>("tq.settings.sec", context());
  }
  std::string system_at(const char* key) { return at(config::config_location_system, key); }

  bool global_ = false;
  bool helper_ = true;
  bool autostart_ = false;
  bool service_stores_ = true;
  std::vector<std::string> sent_keys_;
  int invalidations_ = 0;
};

TEST_F(access_page_test, interactive_access_shows_zero_and_one_as_on_and_writes_zero_or_two) {
  const struct {
    const char* stored;
    bool on;
  } cases[] = {{"0", true}, {"1", true}, {"2", false}, {"7", false}};
  for (const auto& c : cases) {
    system("tq.security.interactive_access", c.stored);
    EXPECT_EQ(page()->allow_interactive()->isChecked(), c.on) << c.stored;
  }
  system("tq.security.interactive_access", "1");
  auto p = page();
  EXPECT_TRUE(p->preset_note()->isHidden());
  EXPECT_TRUE(p->change_password()->isEnabled());
  p->show();
  testing::keep_snapshot(*p, "settings_access");
  p->allow_interactive()->click();
  EXPECT_EQ(system_at("tq.security.interactive_access"), "2");
  p->allow_interactive()->click();
  EXPECT_EQ(system_at("tq.security.interactive_access"), "0");
  p->allow_tokens()->click();
  EXPECT_EQ(system_at("tq.security.allow_logon_token"), "false");
  p->clear_tokens()->click();
  EXPECT_EQ(invalidations_, 1);
  p->discovery()->click();
  EXPECT_EQ(system_at("tq.discovery.enabled"), "false");
  p->hidden()->click();
  EXPECT_EQ(system_at("tq.discovery.hidden"), "true");
}

TEST_F(access_page_test, minutes_are_shown_whole_and_only_a_positive_number_is_stored) {
  system("tq.security.auto_disconnect.timeout", "90");
  auto p = page();
  EXPECT_EQ(p->minutes()->text(), QStringLiteral("1"));
  // Mode off: field and label greyed.
  EXPECT_FALSE(p->minutes()->isEnabled());
  EXPECT_FALSE(p->timeout_label()->isEnabled());
  p->auto_disconnect()->click();
  EXPECT_EQ(system_at("tq.security.auto_disconnect.mode"), "1");
  ASSERT_TRUE(p->minutes()->isEnabled());
  const struct {
    const char* typed;
    bool apply;
    const char* stored;
    const char* shown;
  } cases[] = {{"2", true, "120", "2"},         {"0", true, "120", "2"},
               {"-3", false, "120", "2"},       {"abc", false, "120", "2"},
               {"71582789", false, "120", "2"}, {"71582788", true, "4294967280", "71582788"}};
  for (const auto& c : cases) {
    p->minutes()->clear();
    QTest::keyClicks(p->minutes(), QString::fromUtf8(c.typed));
    if (std::string(c.typed) != "abc") {
      EXPECT_EQ(p->apply()->isEnabled(), c.apply) << c.typed;
    } else {
      // The field takes no letters at all.
      EXPECT_EQ(p->minutes()->text(), QString()) << c.typed;
    }
    p->minutes_done();
    EXPECT_EQ(system_at("tq.security.auto_disconnect.timeout"), c.stored) << c.typed;
    EXPECT_EQ(p->minutes()->text(), QString::fromUtf8(c.shown)) << c.typed;
    EXPECT_FALSE(p->apply()->isEnabled()) << c.typed;
    if (std::string(c.typed) == "2") {
      // Apply is the same path as the end of editing.
      p->minutes()->clear();
      QTest::keyClicks(p->minutes(), QStringLiteral("2"));
      EXPECT_FALSE(p->apply()->isEnabled());
    }
  }
}

TEST_F(access_page_test, two_factor_off_removes_the_key_through_the_service_and_keeps_the_flags) {
  service_file("tq.tqnet.two_factor_key", two_factor_key);
  system("tq.security.two_factor_auth_flags", "3");
  auto p = page();
  EXPECT_TRUE(p->two_factor()->isChecked());
  EXPECT_TRUE(p->permanent_token()->isChecked());
  EXPECT_TRUE(p->volatile_token()->isEnabled());
  p->permanent_token()->click();
  EXPECT_EQ(system_at("tq.security.two_factor_auth_flags"), "2");
  p->permanent_token()->click();
  EXPECT_EQ(system_at("tq.security.two_factor_auth_flags"), "3");
  p->two_factor()->click();
  EXPECT_EQ(sent_keys_, std::vector<std::string>{""});
  EXPECT_FALSE(p->two_factor()->isChecked());
  EXPECT_FALSE(p->permanent_token()->isEnabled());
  EXPECT_FALSE(p->volatile_token()->isEnabled());
  EXPECT_EQ(system_at("tq.security.two_factor_auth_flags"), "3");
  EXPECT_TRUE(p->permanent_token()->isChecked());
  EXPECT_TRUE(p->volatile_token()->isChecked());
  // Checking it again opens the enrolment; a cancel leaves it off.
  p->two_factor()->click();
  ASSERT_NE(p->enrolment(), nullptr);
  EXPECT_TRUE(p->two_factor()->isChecked());
  p->enrolment()->cancel_button()->click();
  EXPECT_FALSE(p->two_factor()->isChecked());
  EXPECT_EQ(sent_keys_.size(), 1u);
}

// Under the system-wide service this process cannot read the key's file:
// the box follows the service's answer, and a stored key opens no sheet.
TEST_F(access_page_test, the_service_says_whether_a_key_is_stored_where_its_file_is_unreadable) {
  std::vector<std::function<void(bool)>> questions;
  settings_context_t c = context();
  c.two_factor_stored = [&](std::function<void(bool)> answer) {
    questions.push_back(std::move(answer));
    return true;
  };
  auto p = testing::make_page<access_page_t>("tq.settings.sec", c);
  ASSERT_FALSE(questions.empty());
  EXPECT_FALSE(p->two_factor()->isChecked());
  const std::size_t asked = questions.size();
  for (std::size_t i = 0; i < asked; ++i) questions[i](true);
  EXPECT_TRUE(p->two_factor()->isChecked());
  EXPECT_TRUE(p->permanent_token()->isEnabled());
  // Unchecked: the removal goes to the service, which is asked again.
  p->two_factor()->click();
  EXPECT_EQ(p->enrolment(), nullptr);
  EXPECT_EQ(sent_keys_, std::vector<std::string>{""});
  ASSERT_GT(questions.size(), asked);
  questions.back()(false);
  EXPECT_FALSE(p->two_factor()->isChecked());
  // An answer that comes while the enrolment sheet shows keeps the box on.
  p->two_factor()->click();
  ASSERT_NE(p->enrolment(), nullptr);
  questions.back()(false);
  EXPECT_TRUE(p->two_factor()->isChecked());
}

TEST_F(access_page_test, a_removal_the_service_refuses_is_said_and_the_key_stays_shown) {
  service_file("tq.tqnet.two_factor_key", two_factor_key);
  service_stores_ = false;
  auto p = page();
  p->two_factor()->click();
  EXPECT_TRUE(p->two_factor()->isChecked());
  EXPECT_EQ(p->message()->text(), QStringLiteral("tq.cfg.sec.not_stored"));
}

TEST_F(access_page_test, without_the_feature_switch_two_factor_is_not_offered) {
  service_file("tq.tqnet.two_factor_key", two_factor_key);
  policy("tq.features.two_factor_auth", "false");
  auto p = page();
  EXPECT_FALSE(p->two_factor()->isEnabled());
  EXPECT_FALSE(p->permanent_token()->isEnabled());
  EXPECT_FALSE(p->volatile_token()->isEnabled());
}

TEST_F(access_page_test, autostart_needs_the_system_wide_service_and_the_helper) {
  const struct {
    bool global, helper, enabled;
    const char* tip;
  } cases[] = {{false, true, false, "tq.connect.svc_osx.tooltip"},
               {true, false, false, "tq.cfg.sec.access.no_helper"},
               {true, true, true, ""}};
  for (const auto& c : cases) {
    global_ = c.global;
    helper_ = c.helper;
    auto p = page();
    EXPECT_EQ(p->autostart()->isEnabled(), c.enabled) << c.tip;
    EXPECT_EQ(p->autostart()->toolTip().toStdString(), c.tip);
    EXPECT_FALSE(p->autostart()->isChecked());
    if (c.enabled) {
      p->autostart()->click();
      EXPECT_TRUE(autostart_);
      EXPECT_TRUE(p->autostart()->isChecked());
    }
  }
}

TEST_F(access_page_test, the_lock_disables_every_control_which_still_shows_its_value) {
  system("tq.discovery.hidden", "true");
  system("tq.security.auto_disconnect.mode", "1");
  global_ = true;
  settings_window_t window(context());
  auto p = page();
  p->set_presenter(&window);
  p->update_locked_state();
  for (QAbstractButton* w : p->findChildren<QAbstractButton*>()) {
    EXPECT_FALSE(w->isEnabled()) << w->text().toStdString();
  }
  EXPECT_FALSE(p->minutes()->isEnabled());
  EXPECT_TRUE(p->hidden()->isChecked());
  EXPECT_TRUE(p->auto_disconnect()->isChecked());
  p->set_presenter(nullptr);
}

TEST_F(access_page_test, a_preset_password_shows_its_note_and_keeps_the_button_off) {
  system("tq.security.permission_profiles._full_access.salt", "00112233445566778899aabbccddeeff");
  policy("tq.security.permission_profiles._full_access.pwd", std::string(64, 'e').c_str());
  auto p = page();
  EXPECT_FALSE(p->preset_note()->isHidden());
  EXPECT_FALSE(p->change_password()->isEnabled());
}

TEST_F(access_page_test, without_incoming_sessions_only_discovery_is_left) {
  policy("tq.features.accept", "false");
  auto p = page();
  EXPECT_TRUE(p->interactive_box()->isHidden());
  EXPECT_TRUE(p->unattended_box()->isHidden());
  EXPECT_TRUE(p->acl_box()->isHidden());
  EXPECT_TRUE(p->disconnect_box()->isHidden());
  EXPECT_FALSE(p->discovery_box()->isHidden());
}

}  // namespace
}  // namespace ui
