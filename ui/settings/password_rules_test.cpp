// The password sheet's rules on a real settings store: the strength rule of
// profile passwords and the profiles' own passwords.

#include "ui/settings/password_rules.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "service/security/permission_profiles.h"
#include "service/security/security_test_util.h"

namespace {

class password_rules_test : public app::test::security_store_test {};

TEST_F(password_rules_test, rates_by_the_profile_rule_and_refuses_a_profiles_password) {
  app::permission_profiles_t profiles(&store_);
  ASSERT_TRUE(profiles.set_password("_default", "Correct-Horse-9"));
  const ui::password_rules_t rules = ui::profile_password_rules(store_);
  double score = 1;
  EXPECT_FALSE(rules.rate("password123", score));
  EXPECT_EQ(score, 0);
  EXPECT_TRUE(rules.rate("Tangled-Violet-Kite-42", score));
  EXPECT_GT(score, 0);
  EXPECT_TRUE(rules.in_use("Correct-Horse-9"));
  EXPECT_FALSE(rules.in_use("Tangled-Violet-Kite-42"));

  // Through the sheet (the binary's application runs on its own X server):
  // the profile's password shows as in use, another as rated.
  if (QApplication::instance() == nullptr) GTEST_SKIP() << "no X server for the sheet";
  struct key_texts_t : app::i_ui_texts_t {
    base::string_t translate(const char* key) override { return key; }
    base::url_t link(const char*) override { return {}; }
    const base::string_t& language() const override { return language_; }
    base::string_t language_ = "en";
  } texts;
  ui::password_sheet_t sheet(texts, rules);
  QTest::keyClicks(sheet.first()->field(), "Correct-Horse-9");
  EXPECT_EQ(sheet.info_label()->text(), QStringLiteral("tq.cfg.sec.strength.already_in_use"));
  EXPECT_FALSE(sheet.confirmation()->isEnabled());
  sheet.first()->field()->clear();
  QTest::keyClicks(sheet.first()->field(), "Tangled-Violet-Kite-42");
  EXPECT_TRUE(sheet.confirmation()->isEnabled());
  EXPECT_NE(sheet.info(), ui::password_sheet_t::info_error);
}

}  // namespace
