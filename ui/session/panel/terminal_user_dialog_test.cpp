#include "ui/session/panel/terminal_user_dialog.h"

#include <gtest/gtest.h>

#include <QTest>

#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::terminal_user_dialog_t;

app::terminal_user_t user_of(const char* domain, const char* name, std::uint32_t flags,
                             std::uint32_t number = 0xffffffffu) {
  app::terminal_user_t user;
  user.set_domain(domain);
  user.set_user(name);
  user.set_console_flag(flags);
  user.set_number(number);
  return user;
}

struct answer_t {
  std::uint32_t button = 0;
  app::terminal_user_t user{0};
};

class terminal_user_dialog_test : public ::testing::Test {
 protected:
  std::unique_ptr<terminal_user_dialog_t> make(
      std::vector<app::terminal_user_t> users, std::uint32_t error = 0,
      const app::terminal_user_t& current = app::terminal_user_t()) {
    return std::make_unique<terminal_user_dialog_t>(
        texts, std::move(users), error, current,
        [this](std::uint32_t button, const app::terminal_user_t& user) {
          answers.push_back(answer_t{button, user});
        });
  }
  std::vector<QString> entries(const terminal_user_dialog_t& dialog) {
    std::vector<QString> out;
    for (int i = 0; i < dialog.user_list()->count(); ++i)
      out.push_back(dialog.user_list()->itemText(i));
    return out;
  }

  ui::testing::table_texts_t texts{{{"tq.dlg.terminal.console", "Console"},
                                    {"tq.dlg.terminal.console.active", "active"},
                                    {"tq.dlg.terminal.console.inactive", "inactive"},
                                    {"tq.dlg.terminal.other_user", "Other user"},
                                    {"tq.dlg.terminal.error.text", "Failed: %s"}}};
  std::vector<answer_t> answers;
};

TEST_F(terminal_user_dialog_test, a_list_without_offered_records_gives_the_standard_layout) {
  auto dialog = make({user_of("CORP", "bob", 0)});
  EXPECT_FALSE(dialog->list_layout());
  EXPECT_TRUE(dialog->console_choice()->isChecked());
  EXPECT_FALSE(dialog->account_field()->isEnabled());
  EXPECT_TRUE(dialog->connect_button()->isEnabled());
  EXPECT_TRUE(dialog->error_label()->isHidden());
  dialog->press(6);
  // One answer per dialog.
  dialog->press(1);
  EXPECT_EQ(answers.size(), 1u);
  dialog = make({user_of("CORP", "bob", 0, 9)});
  dialog->account_choice()->click();
  EXPECT_FALSE(dialog->connect_button()->isEnabled());
  QTest::keyClicks(dialog->account_field(), "CORP\\bob");
  EXPECT_TRUE(dialog->connect_button()->isEnabled());
  dialog->press(6);
  make({})->press(1);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].user.console_flag(), 1u);
  EXPECT_TRUE(answers[0].user.user().empty());
  // The typed name matches the listed record, which is handed back as sent.
  EXPECT_EQ(answers[1].button, 6u);
  EXPECT_STREQ(answers[1].user.domain().c_str(), "CORP");
  EXPECT_STREQ(answers[1].user.user().c_str(), "bob");
  EXPECT_EQ(answers[1].user.number(), 9u);
  // Cancel: an empty record.
  EXPECT_EQ(answers[2].button, 1u);
  EXPECT_TRUE(answers[2].user.user().empty());
  EXPECT_EQ(answers[2].user.number(), 0xffffffffu);
}

TEST_F(terminal_user_dialog_test, typed_names_split_at_their_last_separator) {
  struct row_t {
    const char* typed;
    const char* domain;
    const char* user;
  };
  const row_t rows[] = {
      {"CORP\\alice", "CORP", "alice"},
      {"alice", "", "alice"},
      {"/alice", "", "alice"},
      {"a/b\\carol", "a/b", "carol"},
  };
  for (const row_t& row : rows) {
    answers.clear();
    auto dialog = make({});
    dialog->account_choice()->click();
    QTest::keyClicks(dialog->account_field(), row.typed);
    dialog->press(6);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_STREQ(answers[0].user.domain().c_str(), row.domain) << row.typed;
    EXPECT_STREQ(answers[0].user.user().c_str(), row.user) << row.typed;
    EXPECT_EQ(answers[0].user.console_flag(), 0u);
  }
}

TEST_F(terminal_user_dialog_test,
       the_list_shows_the_preselected_user_once_then_console_then_users) {
  auto dialog =
      make({user_of("CORP", "ann", 4, 3), user_of("", "zed", 5), user_of("X", "hidden", 0)}, 2,
           user_of("CORP", "ann", 0));
  ASSERT_TRUE(dialog->list_layout());
  EXPECT_EQ(dialog->error_label()->text(),
            QStringLiteral("Failed: tq.dlg.terminal.error.user_ambiguous"));
  EXPECT_EQ(entries(*dialog),
            (std::vector<QString>{"CORP/ann", "Console (active)", "zed (Console)"}));
  // The preselected text is the listed one's name: the listed record, with
  // its flags and number.
  dialog->press(6);
  auto console = make({user_of("", "zed", 5)});
  console->user_list()->setCurrentIndex(1);
  console->press(6);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].user.number(), 3u);
  EXPECT_EQ(answers[0].user.console_flag(), 4u);
  EXPECT_EQ(answers[1].user.console_flag(), 1u);
  EXPECT_TRUE(answers[1].user.qualified_name().empty());

  // Nobody preselected: the other-user text, kept as the name when left.
  answers.clear();
  auto other = make({user_of("", "zed", 4)});
  EXPECT_EQ(entries(*other), (std::vector<QString>{"Other user", "Console (inactive)", "zed"}));
  other->press(6);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_STREQ(answers[0].user.user().c_str(), "Other user");
}

// Escape and the window's close answer as Cancel: a sheet gone without an
// answer would leave the session waiting for the choice.
TEST_F(terminal_user_dialog_test, escape_or_closing_answers_cancel) {
  for (const bool by_escape : {true, false}) {
    answers.clear();
    auto dialog = make({user_of("CORP", "bob", 0)});
    dialog->show();
    if (by_escape) {
      QTest::keyClick(dialog.get(), Qt::Key_Escape);
    } else {
      dialog->close();
    }
    ASSERT_EQ(answers.size(), 1u) << by_escape;
    EXPECT_EQ(answers[0].button, 1u);
  }
}

}  // namespace
