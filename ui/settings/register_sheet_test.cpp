// The registration and password-reset sheets: the form's checks in their
// order, the purpose's business fields, the register result's texts and
// the verify-mail view, and the reset sheet's address check and sent view.

#include "ui/settings/register_sheet.h"

#include <QTest>
#include <QUrlQuery>

#include "config/store/config_location.h"

#include "ui/settings/reset_sheet.h"
#include "ui/settings/settings_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui {
namespace {

registration_form_t valid_private() {
  registration_form_t f;
  f.purpose = 2;
  f.email = QStringLiteral("ada@example.org");
  f.password = f.repeated = QStringLiteral("Sleepy-Owl-77");
  f.terms = true;
  return f;
}

registration_form_t valid_business() {
  registration_form_t f = valid_private();
  f.purpose = 4;
  f.company = QStringLiteral("Analytical Engines");
  f.country = 3;
  f.phone = QStringLiteral("+44 (20) 7946 0958");
  f.users = 2;
  f.first_name = QStringLiteral("Ada");
  f.surname = QStringLiteral("Lovelace");
  return f;
}

TEST(check_registration, the_first_problem_is_named_with_its_control) {
  using edit_t = void (*)(registration_form_t&);
  const struct {
    bool business;
    edit_t edit;
    const char* key;
    const char* control;
  } cases[] = {
      {false, [](registration_form_t&) {}, nullptr, nullptr},
      {true, [](registration_form_t&) {}, nullptr, nullptr},
      {false, [](registration_form_t& f) { f.purpose = 0; }, "tq.account.er.purpose.required",
       "purpose"},
      {true, [](registration_form_t& f) { f.company.clear(); },
       "tq.account.er.company_name.required", "company"},
      {true, [](registration_form_t& f) { f.country = 0; }, "tq.account.er.country.required",
       "country"},
      {true, [](registration_form_t& f) { f.phone = QStringLiteral("12+3456789"); },
       "tq.account.register.phone_invalid", "phone"},
      {true, [](registration_form_t& f) { f.phone = QStringLiteral("1234567"); },
       "tq.account.register.phone_invalid", "phone"},
      {true, [](registration_form_t& f) { f.phone = QString(21, u'1'); },
       "tq.account.register.phone_invalid", "phone"},
      {true, [](registration_form_t& f) { f.users = 0; }, "tq.account.er.required", "users"},
      {true, [](registration_form_t& f) { f.first_name.clear(); },
       "tq.account.er.first_name.required", "first_name"},
      {true, [](registration_form_t& f) { f.surname.clear(); }, "tq.account.er.surname.required",
       "surname"},
      // Private: empty names pass, digits never do.
      {false, [](registration_form_t& f) { f.first_name = QStringLiteral("Ada2"); },
       "tq.account.register.first_name_invalid", "first_name"},
      {true, [](registration_form_t& f) { f.surname = QStringLiteral("L0velace"); },
       "tq.account.register.last_name_invalid", "surname"},
      {false, [](registration_form_t& f) { f.email = QStringLiteral("ada@example.o"); },
       "tq.account.er.email.required", "email"},
      {false, [](registration_form_t& f) { f.email = QStringLiteral("ada@example"); },
       "tq.account.er.email.required", "email"},
      {false, [](registration_form_t& f) { f.password.clear(); }, "tq.account.er.pw.required",
       "password"},
      {false,
       [](registration_form_t& f) { f.password = f.repeated = QStringLiteral("ada@example.org"); },
       "tq.account.er.pw.same_as_user", "password"},
      // The comparison with the e-mail is case-sensitive.
      {false,
       [](registration_form_t& f) { f.password = f.repeated = QStringLiteral("ADA@example.org"); },
       nullptr, nullptr},
      {false, [](registration_form_t& f) { f.repeated = QStringLiteral("other"); },
       "tq.account.er.pw.mismatch", "password"},
      {false, [](registration_form_t& f) { f.terms = false; }, "tq.account.er.tos_not_accepted",
       "terms"},
  };
  int row = 0;
  for (const auto& c : cases) {
    registration_form_t f = c.business ? valid_business() : valid_private();
    c.edit(f);
    const registration_problem_t problem = check_registration(f);
    EXPECT_STREQ(problem.key, c.key) << "row " << row;
    EXPECT_STREQ(problem.control, c.control) << "row " << row;
    ++row;
  }
  // Sixteen characters of a plus sign first, digits, blanks and brackets.
  EXPECT_TRUE(valid_phone(QStringLiteral("+49 (30) 1234 56")));
  EXPECT_TRUE(valid_email(QStringLiteral("a@b.co")));
  EXPECT_FALSE(valid_email(QStringLiteral("@b.co")));
}

class register_sheet_test : public testing::settings_store_test {};

TEST_F(register_sheet_test, the_purpose_shows_the_business_fields_and_problems_are_marked) {
  register_sheet_t sheet(store_context());
  EXPECT_FALSE(sheet.business_shown());
  sheet.purpose()->setCurrentIndex(3);
  EXPECT_TRUE(sheet.business_shown());
  EXPECT_FALSE(sheet.submit());
  EXPECT_EQ(sheet.error()->text(), QStringLiteral("tq.account.er.company_name.required"));
  EXPECT_EQ(sheet.highlighted(), sheet.company());
  // Any edit clears the text and the mark.
  QTest::keyClicks(sheet.email(), QStringLiteral("a"));
  EXPECT_TRUE(sheet.error()->text().isEmpty());
  EXPECT_EQ(sheet.highlighted(), nullptr);
  sheet.purpose()->setCurrentIndex(1);
  EXPECT_FALSE(sheet.business_shown());
  EXPECT_FALSE(sheet.submit());
  EXPECT_EQ(sheet.highlighted(), sheet.email());
  // The terms' text goes through the checked formatter.
  sheet.email()->setText(QStringLiteral("ada@example.org"));
  sheet.password()->setText(QStringLiteral("pw"));
  sheet.repeated()->setText(QStringLiteral("pw"));
  EXPECT_FALSE(sheet.submit());
  EXPECT_EQ(sheet.highlighted(), sheet.terms());
  EXPECT_TRUE(sheet.error()->text().startsWith(QStringLiteral("tq.account.er.tos_not_accepted")));
  sheet.resize(460, 640);
  sheet.show();
  testing::keep_snapshot(sheet, "settings_registration");
}

TEST_F(register_sheet_test, the_required_marks_follow_the_purpose_and_the_links_open_tracked) {
  testing::linked_texts_t linked{{"tq.register.privacy_policy.href", "https://k.example/privacy"},
                                 {"tq.inst.eula.href", "https://k.example/terms"},
                                 {"tq.account.verify.resend.href", "https://k.example/resend"}};
  std::vector<std::string> opened;
  settings_context_t c = store_context();
  c.texts = &linked;
  c.open_url = [&opened](const std::string& url) { opened.push_back(url); };
  register_sheet_t sheet(c);
  const struct {
    const char* key;
    bool personal;
    bool business;
  } labels[] = {{"tq.account.register.purpose", true, true},
                {"tq.account.register.company", false, true},
                {"tq.account.register.country", false, true},
                {"tq.account.register.phone", false, true},
                {"tq.account.register.number_users", false, true},
                {"tq.account.register.job", false, false},
                {"tq.account.first_name", false, true},
                {"tq.account.surname", false, true},
                {"tq.account.register.passwd", true, true},
                {"tq.account.register.passwd_repeat", true, true}};
  for (int purpose : {1, 3, 2}) {
    sheet.purpose()->setCurrentIndex(purpose);
    const bool business = is_business_purpose(purpose);
    for (const auto& l : labels) {
      const bool marked = business ? l.business : l.personal;
      EXPECT_EQ(sheet.label_text(l.key),
                QString::fromLatin1(l.key) + (marked ? QStringLiteral(" *") : QString()))
          << l.key << " purpose " << purpose;
    }
  }
  for (QPushButton* link : {sheet.privacy_link(), sheet.terms_link(), sheet.resend_link()}) {
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->font().underline());
    link->click();
  }
  ASSERT_EQ(opened.size(), 3u);
  const char* const hosts_paths[] = {"/privacy", "/terms", "/resend"};
  for (std::size_t i = 0; i < opened.size(); ++i) {
    const QUrl url(QString::fromStdString(opened[i]));
    EXPECT_EQ(url.path(), QString::fromLatin1(hosts_paths[i]));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("utm_medium")), QStringLiteral("app"));
  }
  EXPECT_EQ(sheet.terms_link()->text(), QStringLiteral("tq.account.register.tos *"));
}

TEST_F(register_sheet_test, results_show_their_texts_and_success_the_verify_mail_view) {
  register_sheet_t sheet(store_context());
  const struct {
    result_t result;
    const char* text;
    bool email_marked;
  } cases[] = {{{0, 1}, "", false},
               {{1, 16}, "tq.account.er.timeout", false},
               {{1, 7}, "tq.account.er.internal_error", false},
               {{1, 8}, "tq.account.er.email.in_use", true},
               {{1, 39}, "tq.account.er.pw.too_weak", false}};
  for (const auto& c : cases) {
    sheet.registered(c.result);
    EXPECT_EQ(sheet.error()->text().toStdString(), c.text);
    EXPECT_EQ(sheet.highlighted() == sheet.email(), c.email_marked) << c.text;
    EXPECT_NE(sheet.views()->currentWidget(), sheet.verify_view());
  }
  set(config::config_location_user, "tq.register.data", "ada@example.org");
  sheet.registered({1, 1});
  EXPECT_EQ(sheet.views()->currentWidget(), sheet.verify_view());
  EXPECT_EQ(sheet.verify_text()->text(),
            QStringLiteral("tq.account.verify.email_sent: ada@example.org"));
}

TEST_F(register_sheet_test, the_buttons_back_to_the_login_carry_the_go_back_image) {
  register_sheet_t registration(store_context());
  reset_sheet_t reset(store_context());
  int found = 0;
  for (QDialog* sheet : {static_cast<QDialog*>(&registration), static_cast<QDialog*>(&reset)}) {
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
      if (button->text() != QStringLiteral("tq.account.register.login")) continue;
      ++found;
      EXPECT_FALSE(button->icon().isNull()) << sheet->objectName().toStdString();
    }
  }
  // The form's and the second view's of each sheet.
  EXPECT_EQ(found, 4);
}

TEST_F(register_sheet_test, the_reset_sheet_takes_a_plausible_address_and_shows_it_as_typed) {
  reset_sheet_t sheet(store_context());
  EXPECT_FALSE(sheet.reset_button()->isEnabled());
  QTest::keyClicks(sheet.email(), QStringLiteral("ada@example"));
  EXPECT_FALSE(sheet.reset_button()->isEnabled());
  QTest::keyClicks(sheet.email(), QStringLiteral(".org"));
  EXPECT_TRUE(sheet.reset_button()->isEnabled());
  sheet.resize(380, 260);
  sheet.show();
  testing::keep_snapshot(sheet, "settings_password_reset");
  sheet.reset_button()->click();
  EXPECT_EQ(sheet.views()->currentWidget(), sheet.sent_view());
  EXPECT_EQ(sheet.sent_text()->text(),
            QStringLiteral("tq.account.password_reset.email_sent.1\nada@example.org"));
  // A malformed address sends nothing and still shows what was typed.
  reset_sheet_t other(store_context());
  other.email()->setText(QStringLiteral("nope"));
  other.reset_password();
  EXPECT_EQ(other.views()->currentWidget(), other.sent_view());
  EXPECT_TRUE(other.sent_text()->text().endsWith(QStringLiteral("\nnope")));
}

}  // namespace
}  // namespace ui
