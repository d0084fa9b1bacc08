#include "ui/widgets/password_sheet.h"

#include <gtest/gtest.h>

#include <QTest>

#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

using sheet_t = ui::password_sheet_t;

// Accepts from 8 bytes with the score its table gives; "used-password-1"
// belongs to another profile.
ui::password_rules_t table_rules() {
  ui::password_rules_t rules;
  rules.rate = [](const std::string& password, double& score) {
    score = password.size() >= 8 ? (password.find('!') != std::string::npos ? 40 : 25) : 0;
    return password.size() >= 8;
  };
  rules.in_use = [](const std::string& password) { return password == "used-password-1"; };
  return rules;
}

class password_sheet_test : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet.changed = [this](const QString& password) { handed.push_back(password); };
    sheet.cancelled = [this] { ++cancels; };
    sheet.set_hand_over_delay_ms(1);
    sheet.show();
  }
  void type_first(const char* text) {
    sheet.first()->field()->clear();
    QTest::keyClicks(sheet.first()->field(), text);
  }

  ui::testing::table_texts_t texts;
  sheet_t sheet{texts, table_rules()};
  std::vector<QString> handed;
  int cancels = 0;
};

TEST_F(password_sheet_test, the_first_entry_is_rated_as_typed) {
  struct row_t {
    const char* password;
    sheet_t::info_t info;
    const char* text;
    bool confirmation_open;
  };
  const row_t rows[] = {
      {"", sheet_t::info_none, "", false},
      {"short", sheet_t::info_error, "tq.cfg.sec.strength.weak", false},
      // Accepted but under 10 bytes: medium whatever the score.
      {"nine!!!!!", sheet_t::info_warning, "tq.cfg.sec.strength.medium", true},
      {"ten-plain-x", sheet_t::info_warning, "tq.cfg.sec.strength.medium", true},
      {"ten-strong!", sheet_t::info_ok, "tq.cfg.sec.strength.safe", true},
      {"used-password-1", sheet_t::info_error, "tq.cfg.sec.strength.already_in_use", false},
  };
  for (const row_t& row : rows) {
    type_first(row.password);
    EXPECT_EQ(sheet.info(), row.info) << row.password;
    EXPECT_EQ(sheet.info_label()->text().toStdString(), row.text) << row.password;
    EXPECT_EQ(sheet.confirmation()->isEnabled(), row.confirmation_open) << row.password;
    EXPECT_FALSE(sheet.change_button()->isEnabled());
  }
}

TEST_F(password_sheet_test, return_moves_on_only_from_an_acceptable_password) {
  type_first("short");
  QTest::keyClick(sheet.first()->field(), Qt::Key_Return);
  EXPECT_TRUE(sheet.first()->field()->isEnabled());
  type_first("used-password-1");
  QTest::keyClick(sheet.first()->field(), Qt::Key_Tab);
  EXPECT_TRUE(sheet.first()->field()->isEnabled());
  type_first("ten-strong!");
  QTest::keyClick(sheet.first()->field(), Qt::Key_Tab);
  EXPECT_FALSE(sheet.first()->field()->isEnabled());
  EXPECT_EQ(sheet.focusWidget(), sheet.confirmation());
}

TEST_F(password_sheet_test, matching_entries_hand_the_password_on_once) {
  type_first("ten-strong!");
  QTest::keyClicks(sheet.confirmation(), "t");
  // The first keystroke of the confirmation closes the first entry.
  EXPECT_FALSE(sheet.first()->field()->isEnabled());
  EXPECT_EQ(sheet.info_label()->text(), QStringLiteral("tq.cfg.sec.access.not_matching"));
  QTest::keyClicks(sheet.confirmation(), "en-strong!");
  EXPECT_EQ(sheet.info(), sheet_t::info_none);
  ASSERT_TRUE(sheet.change_button()->isEnabled());
  QTest::mouseClick(sheet.change_button(), Qt::LeftButton);
  QTest::mouseClick(sheet.change_button(), Qt::LeftButton);
  EXPECT_EQ(sheet.info_label()->text(), QStringLiteral("tq.cfg.sec.password_updated"));
  ASSERT_TRUE(ui::testing::run_events_until([&] { return !handed.empty(); }));
  QTest::qWait(20);
  EXPECT_EQ(handed, std::vector<QString>{QStringLiteral("ten-strong!")});
  QTest::mouseClick(sheet.cancel_button(), Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
}

TEST(password_sheet_snapshot, the_sheet_rating_a_password) {
  ui::testing::table_texts_t texts({{"tq.cfg.sec.access.passwd", "Password"},
                                    {"tq.cfg.sec.access.conf_passwd", "Confirm the password"},
                                    {"tq.cfg.sec.password_cancel_btn", "Cancel"},
                                    {"tq.cfg.sec.password_change", "Change password"},
                                    {"tq.cfg.sec.strength.medium", "Acceptable password"}});
  sheet_t sheet(texts, table_rules());
  sheet.resize(420, 170);
  sheet.show();
  QTest::keyClicks(sheet.first()->field(), "ten-plain-x");
  ui::testing::keep_snapshot(sheet, "password_sheet");
}

}  // namespace
