/*
 * Drives the dialog page, mostly inside a real panel, and checks what each set-up shows, what a
 * press answers and which dialog goes when another comes. The fixture's texts answer most keys
 * with the key itself, so titles and messages are compared as keys. Its hooks read a settings map
 * and record their calls, and handlers from recorder() append to one answer list, so answers can
 * be followed across dialogs. A set-up usually makes a new dialog, so the tests fetch it again
 * through dialog() afterwards.
 */
#include "ui/session/panel/dialog_view.h"

#include <gtest/gtest.h>

#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "ui/session/panel/content_stack.h"
#include "ui/session/panel/panel_view.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::dialog_answer_t;
using ui::session_dialog_t;

// Keys answer themselves, a few with values; the help links of the tables
// exist.
class link_texts_t : public ui::testing::table_texts_t {
 public:
  // The entries with %s take a value, so a test can see what was put in: "Restart %s?" with host-a
  // reads "Restart host-a?".
  link_texts_t()
      : table_texts_t({{"tq.dlg.closed.msg", "Ended: %s"},
                       {"tq.dlg.closed.status_message", "Status: %s"},
                       {"tq.dlg.switch_sides.msg", "Switch with %s?"},
                       {"tq.dlg.switch_sides.remote_user", "the partner"},
                       {"tq.dlg.restart.warning_text", "Restart %s?"},
                       {"tq.dlg.session_queue.session_end.message", "Request %s ended."}}) {}
  // Other keys get an empty link, so a help link in a dialog means that the view asked with a key
  // ending in .href.
  base::url_t link(const char* key) override {
    return std::string(key).ends_with(".href") ? base::url_t("https://help.example/x")
                                               : base::url_t();
  }
};

// The buttons of a dialog as shown: kinds at the right, left and
// first-left places; 99 for a hidden place.
std::vector<std::uint32_t> shown_buttons(const session_dialog_t& dialog) {
  std::vector<std::uint32_t> kinds;
  for (QPushButton* b : {dialog.right_button(), dialog.left_button(), dialog.first_left_button()}) {
    // isHidden() is true only for a widget that was hidden itself, so this also works for a dialog
    // that was never put on screen. isVisible() would be false for all its buttons.
    kinds.push_back(b->isHidden() ? 99u : b->property("kind").toUInt());
  }
  return kinds;
}

class dialog_view_test : public ::testing::Test {
 protected:
  // The view is visible and in dialog mode before a test starts, so dialogs show at once unless
  // the test hides the window.
  void SetUp() override {
    view.resize(640, 400);
    view.show();
    view.dialog().set_hooks(hooks());
    view.stack().push(ui::content_mode_t::dialog);
  }
  ui::dialog_hooks_t hooks() {
    ui::dialog_hooks_t h;
    // A key not yet in the map is added as false, so a setting is off until a test turns it on.
    h.setting_on = [this](const char* key) { return settings[key]; };
    h.force_close = [this] { ++force_closes; };
    h.shown = [this](const std::string& layout, const std::string& title) {
      // Each dialog shown adds one entry, layout first and title key after it. A size that has not
      // changed thus means that nothing was built.
      shown.push_back(layout + " " + title);
    };
    h.show_chat = [] {};
    // Chat exists here but is not available, so the button shows, but disabled and with this tip.
    h.chat_available = [](QString& tip) {
      tip = "no chat now";
      return false;
    };
    return h;
  }
  ui::dialog_handler_t recorder() {
    return [this](const dialog_answer_t& a) { answers.push_back(a); };
  }
  ui::dialog_view_t& host() { return view.dialog(); }
  session_dialog_t& dialog() {
    session_dialog_t* d = host().current();
    EXPECT_NE(d, nullptr);
    return *d;
  }

  // Declared before the view, which is built with a reference to it. Members are destroyed in
  // reverse order, so the texts outlive the view.
  link_texts_t texts;
  ui::panel_view_t view{texts};
  std::map<std::string, bool> settings;
  std::vector<std::string> shown;
  std::vector<dialog_answer_t> answers;
  int force_closes = 0;
};

// The value shown_buttons() gives for a hidden place. Expected lists below have the same order:
// right, left, first left.
constexpr std::uint32_t hidden = 99;

TEST_F(dialog_view_test, error_kinds_give_their_texts_buttons_and_presentation) {
  struct row_t {
    std::int32_t kind;
    const char* title;  // null: nothing shown
    std::vector<std::uint32_t> buttons;
    bool sheet;
  };
  const row_t rows[] = {
      {1, "tq.dlg.closed.out_of_mem.title", {ui::button_ok, hidden, hidden}, true},
      {2, "tq.dlg.closed.desk_access_denied.title", {ui::button_retry, hidden, hidden}, true},
      {4, "tq.dlg.closed.backend_fault.title", {ui::button_cancel, hidden, hidden}, false},
      {7, "tq.dlg.elevation.incorrect_credentials.title", {ui::button_ok, hidden, hidden}, true},
      {9,
       "tq.dlg.closed.restart_no_elevation.title",
       {ui::button_ok, ui::button_retry, hidden},
       true},
      {12, "tq.dlg.elevation.wait_for_auth.title", {ui::button_cancel, hidden, hidden}, false},
      {17, "tq.dlg.restart.incorrect_credentials.title", {ui::button_ok, hidden, hidden}, true},
      {11, nullptr, {}, false},
      {13, nullptr, {}, false},
      {18, nullptr, {}, false},
  };
  for (const row_t& row : rows) {
    answers.clear();
    // Puts a dialog up before each kind is tried, so the rows without a title prove that it is
    // removed even when nothing replaces it. Kind 3 sends no notice, so the answers counted below
    // come from the second set-up alone.
    host().setup_error(3, recorder());
    host().setup_error(row.kind, recorder());
    // The shown dialog always goes first.
    if (row.title == nullptr) {
      EXPECT_EQ(host().shown_count(), 0u) << row.kind;
      continue;
    }
    EXPECT_EQ(host().shown_count(), 1u) << row.kind;
    EXPECT_EQ(dialog().title_label()->text().toStdString(), row.title) << row.kind;
    EXPECT_EQ(dialog().request().type, ui::dialog_plain);
    EXPECT_EQ(shown_buttons(dialog()), row.buttons) << row.kind;
    EXPECT_EQ(host().sheet() != nullptr, row.sheet) << row.kind;
    EXPECT_TRUE(dialog().progress()->isHidden());
    // Memory: the handler hears of it before the dialog is built.
    EXPECT_EQ(answers.size(), row.kind == 1 ? 1u : 0u);
    if (row.kind == 1) {
      EXPECT_EQ(answers[0].button, ui::notice_out_of_memory);
    }
  }
}

TEST_F(dialog_view_test, connection_states_give_progress_chat_help_and_repeat_once) {
  struct row_t {
    std::int32_t raw_type;
    const char* title;
    std::uint32_t right;
    bool progress;
    bool chat;
    bool help;
    bool sheet;
  };
  const row_t rows[] = {
      {1, "tq.dlg.connect.title", ui::button_cancel, true, false, false, false},
      {2, "tq.dlg.connect.title", ui::button_cancel, false, false, false, false},
      {3, "tq.dlg.connect.title", ui::button_cancel, false, false, false, false},
      {4, "tq.dlg.deprecated.title", ui::button_ok, false, false, false, true},
      {5, "tq.dlg.wait_for_accept.title", ui::button_cancel, false, true, false, false},
      {7, "tq.dlg.closed.restarting.title", ui::button_cancel, true, false, false, false},
      {8, "tq.dlg.wait_for_image.title", ui::button_cancel, false, false, true, false},
      {9, "tq.dlg.bandwidth_limit.title", ui::button_ok, false, false, false, true},
  };
  for (const row_t& row : rows) {
    // The raw type differs in each row, so the shared result code 7 does not make any of them a
    // repeat.
    host().setup_raw_type(row.raw_type, result_t::from_result_code(7), recorder());
    EXPECT_EQ(dialog().title_label()->text().toStdString(), row.title) << row.raw_type;
    EXPECT_EQ(dialog().request().type, ui::dialog_status);
    EXPECT_EQ(shown_buttons(dialog()), (std::vector<std::uint32_t>{row.right, hidden, hidden}));
    EXPECT_EQ(!dialog().progress()->isHidden(), row.progress) << row.raw_type;
    EXPECT_EQ(!dialog().chat_button()->isHidden(), row.chat) << row.raw_type;
    EXPECT_EQ(!dialog().help_button()->isHidden(), row.help) << row.raw_type;
    EXPECT_EQ(host().sheet() != nullptr, row.sheet) << row.raw_type;
    if (row.chat) {
      // As available as the panel says.
      EXPECT_FALSE(dialog().chat_button()->isEnabled());
      EXPECT_EQ(dialog().chat_button()->toolTip(), QStringLiteral("no chat now"));
    }
    if (row.help) {
      QUrl opened;
      // Catches the link the dialog asks to open, to compare it with the one link() gives.
      dialog().help_request = [&opened](const QUrl& link) { opened = link; };
      QTest::mouseClick(dialog().help_button(), Qt::LeftButton);
      EXPECT_EQ(opened, QUrl("https://help.example/x"));
      // The result in words, not its name.
      EXPECT_EQ(dialog().status_label()->text(), QStringLiteral("Status: Invalid argument"));
    }
  }
  // The same state and result again builds nothing; another result does.
  const std::size_t built = shown.size();
  // Type 9 with code 7 was the last row of the table, so this is an exact repeat.
  host().setup_raw_type(9, result_t::from_result_code(7), recorder());
  EXPECT_EQ(shown.size(), built);
  host().setup_raw_type(9, result_t::from_result_code(8), recorder());
  EXPECT_EQ(shown.size(), built + 1);
  // Types without a row show nothing but are remembered.
  host().setup_raw_type(10, result_t::from_result_code(8), recorder());
  // The old dialog is taken down before the table is asked, so the count falls to 0 although
  // nothing new is built.
  EXPECT_EQ(host().shown_count(), 0u);
  EXPECT_EQ(shown.size(), built + 1);
}

TEST_F(dialog_view_test, session_results_pick_the_first_matching_row) {
  struct row_t {
    result_t result;
    const char* title;
    std::vector<std::uint32_t> buttons;
    std::uint32_t type;
    bool progress;
    bool help;
  };
  const row_t rows[] = {
      {{7, 1},
       "tq.dlg.closed.invalid_addr.title",
       {ui::button_ok, hidden, hidden},
       0,
       false,
       false},
      {{0, 12},
       "tq.dlg.closed.client_offline.title",
       {ui::button_ok, ui::button_retry, ui::button_wake},
       0,
       false,
       false},
      {{0, 21},
       "tq.dlg.closed.wol_waking.title",
       {ui::button_cancel, hidden, hidden},
       0,
       true,
       false},
      {{5, 3}, "tq.dlg.closed.auth_failed.title", {ui::button_ok, hidden, hidden}, 0, false, false},
      {{5, 4},
       "tq.dlg.closed.user_close.title",
       {ui::button_ok, ui::button_retry, hidden},
       0,
       false,
       false},
      {{1, 14},
       "tq.dlg.closed.conn_limit.title",
       {ui::button_close, ui::button_reconnect, ui::button_kill_session},
       ui::dialog_open_sessions,
       false,
       false},
      {{5, 0},
       "tq.dlg.closed.session_ended",
       {ui::button_ok, ui::button_reconnect, hidden},
       0,
       false,
       true},
      {{1, 25},
       "tq.dlg.closed.admin_close.title",
       {ui::button_ok, hidden, hidden},
       0,
       false,
       false},
      {{2, 5}, "tq.dlg.closed.title", {ui::button_ok, hidden, hidden}, 0, false, false},
  };
  for (const row_t& row : rows) {
    // Type 6 hands the result on to setup_disconnected(). The results all differ, so no row is
    // skipped as a repeat. In the type column 0 is the status layout.
    host().setup_raw_type(6, row.result, recorder());
    const std::string name = result_to_string(row.result).c_str();
    EXPECT_EQ(dialog().title_label()->text().toStdString(), row.title) << name;
    // For {1, 14} the order of places reads as Close at the right, Reconnect at the left and Kill
    // session at the first left.
    EXPECT_EQ(shown_buttons(dialog()), row.buttons) << name;
    EXPECT_EQ(dialog().request().type, row.type) << name;
    EXPECT_EQ(!dialog().progress()->isHidden(), row.progress) << name;
    EXPECT_EQ(!dialog().help_button()->isHidden(), row.help) << name;
  }
  // The last row names the result in its message.
  EXPECT_EQ(dialog().message_label()->text(), QStringLiteral("Ended: Win32 5"));
  // Open sessions: the close button shows as well.
  host().setup_raw_type(6, {1, 14}, recorder());
  EXPECT_FALSE(dialog().close_button()->isHidden());
}

TEST_F(dialog_view_test, comments_two_factor_and_played_files_follow_their_settings) {
  host().setup_raw_type(6, {5, 4}, recorder());
  EXPECT_EQ(dialog().request().type, ui::dialog_status);
  settings["tq.ui.comment_session"] = true;
  // Another state must come in between: type 6 with {5, 4} again would be a repeat, and the old
  // dialog would stay up with the new setting unread.
  host().setup_raw_type(1, {}, recorder());
  host().setup_raw_type(6, {5, 4}, recorder());
  EXPECT_EQ(dialog().request().type, ui::dialog_comment);
  EXPECT_EQ(shown_buttons(dialog()),
            (std::vector<std::uint32_t>{ui::button_ok, ui::button_retry, hidden}));

  // The two-factor setting is still off, so this result gives a dialog without texts. Once it is
  // on, the same result gets its title.
  host().setup_raw_type(6, {5, 23}, recorder());
  EXPECT_TRUE(dialog().title_label()->text().isEmpty());
  EXPECT_TRUE(dialog().message_label()->text().isEmpty());
  settings["tq.features.two_factor_auth"] = true;
  host().setup_raw_type(1, {}, recorder());
  host().setup_raw_type(6, {5, 23}, recorder());
  EXPECT_EQ(dialog().title_label()->text(),
            QStringLiteral("tq.dlg.closed.two_factor_auth_failed.title"));

  EXPECT_EQ(force_closes, 0);
  // The hook runs during the set-up itself, with no press needed. The count of 0 just before shows
  // that none of the earlier results ran it.
  host().setup_raw_type(6, {5, 16}, recorder());
  EXPECT_EQ(force_closes, 1);
}

TEST_F(dialog_view_test, a_press_answers_once_and_the_next_closes_the_dialog) {
  host().setup_error(9, recorder());
  // Kind 9 has OK at the right and Retry at the left. The first press answers and drops the
  // dialog's handler, but leaves the dialog up.
  QTest::mouseClick(dialog().left_button(), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].button, ui::button_retry);
  EXPECT_FALSE(dialog().has_handler());
  // With no handler left, a press removes the dialog instead, and nothing is added to the answers.
  QTest::mouseClick(dialog().right_button(), Qt::LeftButton);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(host().shown_count(), 0u);
  EXPECT_EQ(host().current(), nullptr);
}

TEST_F(dialog_view_test, button_lists_fill_three_places_at_most) {
  struct row_t {
    std::vector<std::uint32_t> kinds;
    bool progress;
    std::vector<std::uint32_t> shown;
    bool close_button;
  };
  const row_t rows[] = {
      {{ui::button_ok}, false, {ui::button_ok, hidden, hidden}, false},
      {{ui::button_ok, ui::button_retry}, false, {ui::button_ok, ui::button_retry, hidden}, false},
      {{ui::button_none, ui::button_ok}, true, {hidden, hidden, hidden}, false},
      {{}, false, {hidden, hidden, hidden}, false},
      {{ui::button_ok, ui::button_retry, ui::button_wake, ui::button_close},
       false,
       {ui::button_ok, ui::button_retry, ui::button_wake},
       true},
      // A 14 anywhere hides the right button, and what follows is not read.
      {{ui::button_ok, ui::button_none, ui::button_close}, false, {hidden, hidden, hidden}, false},
  };
  for (const row_t& row : rows) {
    ui::dialog_request_t request;
    request.buttons = row.kinds;
    request.progress = row.progress;
    // Built without a page or a handler, as only the mapping from list to places is tested. The
    // first three kinds go right, left and first left; a close kind in fourth position has no
    // place among them and shows the separate close button.
    session_dialog_t dialog(texts, request, nullptr);
    EXPECT_EQ(shown_buttons(dialog), row.shown);
    EXPECT_EQ(!dialog.close_button()->isHidden(), row.close_button);
  }
}

// In the pairs 0x00 and 0x20, and 0x0d and 0x2d, only the bit 0x20 differs, and with it the ending
// tq or user. Adding 0x08 to 0x05 turns the confirm text back into the plain one and puts the
// remark on a second line.
TEST_F(dialog_view_test, password_messages_by_flags_and_the_remember_box) {
  struct row_t {
    std::uint32_t flags;
    const char* message;
  };
  const row_t rows[] = {
      {0x00, "tq.dlg.passwd.msg.pwd_required.tq"},
      {0x20, "tq.dlg.passwd.msg.pwd_required.user"},
      {0x21, "tq.dlg.passwd.msg.pwd_or_confirm.user"},
      {0x05, "tq.dlg.passwd.msg.pwd_or_confirm.tq"},
      {0x0d, "tq.dlg.passwd.msg.pwd_required.tq\ntq.dlg.passwd.msg.foreground"},
      {0x2d, "tq.dlg.passwd.msg.pwd_required.user\ntq.dlg.passwd.msg.foreground"},
  };
  for (const row_t& row : rows) {
    host().setup_password(row.flags, true, false, recorder());
    EXPECT_EQ(dialog().message_label()->text().toStdString(), row.message) << row.flags;
    // Compares the list with as many copies of one string, so each set-up so far must have
    // reported the same layout and title.
    EXPECT_EQ(shown,
              std::vector<std::string>(shown.size(), std::string("TQSessionPasswordDialogsView "
                                                                 "tq.dlg.passwd.title")));
  }
  // Six set-ups leave one dialog, as each dismisses the one before it.
  EXPECT_EQ(host().shown_count(), 1u);
  EXPECT_TRUE(dialog().remember_box()->isEnabled());
  EXPECT_FALSE(dialog().chat_button()->isHidden());
  // Without remembered passwords the box is off and stays as it is.
  host().setup_password(0, false, false, recorder());
  EXPECT_FALSE(dialog().remember_box()->isEnabled());
  // The spaces inside and at the end must come through, as the password is handed over untrimmed.
  QTest::keyClicks(dialog().password_input()->field(), "pa ss ");
  // Return answers as OK, with the text as typed, and the field is emptied.
  QTest::keyClick(dialog().password_input()->field(), Qt::Key_Return);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].button, ui::button_ok);
  EXPECT_EQ(answers[0].password, QStringLiteral("pa ss "));
  EXPECT_FALSE(answers[0].remember);
  EXPECT_TRUE(dialog().password_input()->text().isEmpty());
  // Cancel hands no text.
  host().setup_password(0, true, true, recorder());
  EXPECT_TRUE(
      dialog().message_label()->text().startsWith(QStringLiteral("tq.dlg.passwd.refused\n")));
  QTest::keyClicks(dialog().password_input()->field(), "secret");
  // Cancel is the second kind in the password dialog's list and so sits at the left.
  QTest::mouseClick(dialog().left_button(), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].button, ui::button_cancel);
  EXPECT_TRUE(answers[1].password.isEmpty());
  // The test never touched the box, so it starts checked when remembering is supported. The dialog
  // before, without support, answered false.
  EXPECT_TRUE(answers[1].remember);
  EXPECT_TRUE(dialog().password_input()->text().isEmpty());
}

TEST_F(dialog_view_test, the_reveal_button_shows_the_password_only_while_held) {
  host().setup_password(0, false, false, recorder());
  QLineEdit* field = dialog().password_input()->field();
  QToolButton* reveal = dialog().password_input()->reveal_button();
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  // Press and release are sent apart, as a click would do both before the mode could be read.
  QTest::mousePress(reveal, Qt::LeftButton);
  EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
  QTest::mouseRelease(reveal, Qt::LeftButton);
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

TEST_F(dialog_view_test, elevation_choices_enable_fields_and_return_needs_ok_enabled) {
  host().setup_elevation(recorder());
  session_dialog_t& d = dialog();
  EXPECT_TRUE(d.ask_choice()->isChecked());
  EXPECT_TRUE(d.right_button()->isEnabled());
  EXPECT_FALSE(d.user_field()->isEnabled());
  d.transmit_choice()->click();
  EXPECT_FALSE(d.ask_choice()->isChecked());
  EXPECT_TRUE(d.user_field()->isEnabled());
  // OK needs both fields here: after the user name alone it is still off, and the password turns
  // it on.
  EXPECT_FALSE(d.right_button()->isEnabled());
  QTest::keyClicks(d.user_field(), "admin");
  // Return with OK disabled does nothing.
  QTest::keyClick(d.user_field(), Qt::Key_Return);
  EXPECT_TRUE(answers.empty());
  QTest::keyClicks(d.password_input()->field(), "pw");
  EXPECT_TRUE(d.right_button()->isEnabled());
  QTest::keyClick(d.password_input()->field(), Qt::Key_Return);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].button, ui::button_ok);
  EXPECT_EQ(answers[0].text, QStringLiteral("admin"));
  EXPECT_EQ(answers[0].password, QStringLiteral("pw"));
  EXPECT_TRUE(answers[0].transmit_now);
  // The ask choice again: OK on, fields off.
  host().setup_elevation(recorder());
  // `d` still refers to the answered dialog, which the second set-up dismissed, so the new one is
  // reached through dialog().
  dialog().transmit_choice()->click();
  dialog().ask_choice()->click();
  EXPECT_TRUE(dialog().right_button()->isEnabled());
  EXPECT_FALSE(dialog().password_input()->isEnabled());
}

TEST_F(dialog_view_test, restart_two_factor_switch_sides_and_support_queue_answers) {
  // Without credentials the dialog offers the restart modes and has no user field; with them it
  // has the fields and no modes. The accessors give null for the part that is not there.
  host().setup_remote_restart("host-a", false, recorder());
  EXPECT_EQ(dialog().message_label()->text(), QStringLiteral("Restart host-a?"));
  EXPECT_TRUE(dialog().normal_restart()->isChecked());
  EXPECT_EQ(dialog().user_field(), nullptr);
  dialog().safe_mode_restart()->click();
  QTest::mouseClick(dialog().right_button(), Qt::LeftButton);
  // Nothing is dismissed by this set-up: the answered dialog stays hidden beneath, and dialog()
  // already gives the new one.
  host().setup_remote_restart("host-a", true, recorder());
  EXPECT_EQ(dialog().normal_restart(), nullptr);
  QTest::keyClicks(dialog().user_field(), "root");
  EXPECT_FALSE(dialog().right_button()->isEnabled());
  QTest::keyClicks(dialog().password_input()->field(), "pw");
  QTest::mouseClick(dialog().right_button(), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].safe_mode);
  EXPECT_FALSE(answers[0].credentials);
  EXPECT_TRUE(answers[1].credentials);
  EXPECT_FALSE(answers[1].safe_mode);
  EXPECT_EQ(answers[1].text, QStringLiteral("root"));

  host().setup_two_factor(recorder());
  EXPECT_EQ(shown_buttons(dialog()),
            (std::vector<std::uint32_t>{ui::button_connect, ui::button_cancel, hidden}));
  // The code is handed over as typed, with its spaces, just as a password is.
  QTest::keyClicks(dialog().code_field(), " 12 34");
  QTest::mouseClick(dialog().right_button(), Qt::LeftButton);
  EXPECT_EQ(answers.back().text, QStringLiteral(" 12 34"));
  EXPECT_EQ(answers.back().button, ui::button_connect);

  // An empty alias is replaced by the text of the remote_user key, which this fixture gives as
  // "the partner".
  host().setup_switch_sides("", recorder());
  EXPECT_EQ(dialog().message_label()->text(), QStringLiteral("Switch with the partner?"));
  host().setup_switch_sides("Ann", recorder());
  EXPECT_EQ(dialog().message_label()->text(), QStringLiteral("Switch with Ann?"));

  host().setup_support_queue("R-1", recorder());
  EXPECT_EQ(dialog().message_label()->text(), QStringLiteral("Request R-1 ended."));
  EXPECT_EQ(shown_buttons(dialog()),
            (std::vector<std::uint32_t>{ui::button_no, ui::button_yes, hidden}));
  // No is first in the list and so at the right; Yes is second, so the left button answers it.
  QTest::mouseClick(dialog().left_button(), Qt::LeftButton);
  EXPECT_EQ(answers.back().button, ui::button_yes);
}

TEST_F(dialog_view_test, hiding_keeps_a_dialog_another_view_removes_it_and_hidden_ones_wait) {
  host().setup_error(5, recorder());
  ASSERT_NE(host().sheet(), nullptr);
  EXPECT_TRUE(host().sheet()->isVisible());
  view.hide();
  EXPECT_EQ(host().shown_count(), 1u);
  view.show();
  ASSERT_NE(host().sheet(), nullptr);
  EXPECT_TRUE(host().sheet()->isVisible());
  view.stack().push(ui::content_mode_t::remote);
  EXPECT_EQ(host().shown_count(), 0u);

  // Asked for while the window is hidden: shown with it.
  view.stack().push(ui::content_mode_t::dialog);
  view.hide();
  // The sheet is made at once, so sheet() is not null, but it becomes visible only through the
  // view's showEvent().
  host().setup_error(6, recorder());
  ASSERT_NE(host().sheet(), nullptr);
  EXPECT_FALSE(host().sheet()->isVisible());
  view.show();
  EXPECT_TRUE(host().sheet()->isVisible());
  // The password dialog lies in the page and is no sheet, so this covers the other way back: a
  // child shows again with its parent.
  host().setup_password(0, false, false, recorder());
  view.hide();
  view.show();
  ASSERT_NE(host().current(), nullptr);
  EXPECT_TRUE(host().current()->isVisible());
  // Where the platform gives no window the focus, focusWidget() is null and the check passes. It
  // fails only when another widget has the focus.
  EXPECT_TRUE(host().current()->password_input()->field()->hasFocus() ||
              QApplication::focusWidget() == nullptr);
}

// A sheet waits for one of its buttons: Escape and the window's close
// leave it up, for the session waits for the answer.
TEST_F(dialog_view_test, escape_or_closing_leaves_a_sheet_up_and_its_buttons_answer) {
  host().setup_error(2, recorder());
  QDialog* sheet = host().sheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(sheet->isVisible());
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(sheet->isVisible());
  // close() takes the same path as the window's close button. The sheet refuses it by staying
  // visible, and no answer may be sent for it.
  sheet->close();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(answers.empty());
  ASSERT_NE(host().button(ui::button_retry), nullptr);
  host().button(ui::button_retry)->click();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].button, ui::button_retry);
}

TEST_F(dialog_view_test, dialogs_that_keep_the_shown_one_stack_and_the_oldest_goes_first) {
  host().setup_two_factor(recorder());
  // setup_switch_sides() does not dismiss, so the two-factor dialog stays beneath, hidden but
  // still counted.
  host().setup_switch_sides("Ann", recorder());
  EXPECT_EQ(host().shown_count(), 2u);
  session_dialog_t* top = host().current();
  // The front of the queue goes, which is the hidden two-factor dialog. The one on top stays
  // visible and current.
  host().dismiss();
  EXPECT_EQ(host().shown_count(), 1u);
  EXPECT_EQ(host().current(), top);
  EXPECT_TRUE(top->isVisible());
}

}  // namespace

namespace {

// Three rules cover the steps: no unread message gives the plain picture, an unread one without
// focus gives the marked picture, and an unread one with focus keeps the picture that was there.
TEST_F(dialog_view_test, the_chat_button_shows_an_unread_message_unless_the_window_has_focus) {
  host().setup_raw_type(5, result_t::from_result_code(7), recorder());
  ASSERT_FALSE(dialog().chat_button()->isHidden());
  EXPECT_EQ(dialog().chat_image(), "chat");
  struct step_t {
    bool unread;
    bool focused;
    const char* image;
  };
  // One walk through the rule: each step starts from the picture before.
  const step_t steps[] = {
      {true, true, "chat"},           // focused: the reader sees it
      {true, false, "chat_message"},  // not focused: marked
      {true, true, "chat_message"},   // stays marked once shown
      {false, true, "chat"},         {false, false, "chat"},
      {true, false, "chat_message"}, {false, false, "chat"},
  };
  for (const step_t& step : steps) {
    // Key and name are read before the update, to compare with those after it. An icon set anew
    // would have another key, so a step that keeps the name must leave the icon alone.
    const qint64 before = dialog().chat_button()->icon().cacheKey();
    const QString was = dialog().chat_image();
    host().update_chat_button(step.unread, step.focused);
    EXPECT_EQ(dialog().chat_image(), step.image)
        << step.unread << step.focused << " from " << was.toStdString();
    // The picture itself changes exactly when its name does.
    EXPECT_EQ(dialog().chat_button()->icon().cacheKey() != before, was != step.image);
  }
}

// Does without the fixture, whose hooks would supply a chat. setup_password() asks for the chat
// button, and build() drops it because neither the session's hooks nor the window's have
// show_chat.
TEST(dialog_view, a_window_without_a_chat_shows_no_chat_button) {
  ui::testing::table_texts_t texts;
  ui::dialog_view_t host(texts);
  host.show();
  // A null handler will do here: building the dialog only stores and copies it, and the test
  // presses no button.
  host.setup_password(0, false, false, nullptr);
  ASSERT_NE(host.current(), nullptr);
  EXPECT_TRUE(host.current()->chat_button()->isHidden());
}

}  // namespace
