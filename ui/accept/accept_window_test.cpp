/*
 * Drives a real accept window from two sides and checks what each changes: acceptor events raised
 * through from_core, and clicks and keys on the widgets themselves. Results are read back from the
 * window's connections and panes and from the fake session's log, which take() hands over and
 * empties, so a take also sets where the next check begins. Setting remote_ makes the input that
 * follows count as a peer's, and tick_ stands for one second of the scam sheet's countdown. The
 * last test uses a real thread to end and free a session while the window is reading from it.
 */
#include "ui/accept/accept_window.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ui/accept/accept_test_util.h"

namespace ui::testing {
namespace {

using strings_t = std::vector<std::string>;
using acceptor_t = app::session_acceptor_t;

// Polls `done` off Qt's loop, up to `limit`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // A steady clock, so that setting the system time cannot stretch or cut the wait.
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is asked before the time, so even a zero limit gives one try. Qt events are not
  // processed here: called on the main thread, a condition that depends on work posted to that
  // thread would never come true.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Follows the list through one, two and again one entry, because the sidebar's visibility depends
// on the count while the selection depends on which entry came or went.
TEST_F(accept_window_test, connections_from_a_core_thread_are_made_selected_and_listed) {
  fake_accept_session_t& first = session(123, "Bob");
  // Adding waits for the main thread to build the entry, so the connection can be checked as soon
  // as the call returns.
  auto a = add_from_core(first);
  ASSERT_TRUE(a);
  ASSERT_EQ(window_->connections().size(), 1u);
  EXPECT_TRUE(window_->window()->isVisible());
  EXPECT_EQ(window_->shown(), window_->connections()[0].get());
  EXPECT_EQ(window_->connection_view()->name_label()->text().toStdString(), "Bob");
  // One connection: no sidebar, no chat.
  EXPECT_TRUE(window_->pane_collapsed(accept_window_t::pane_users));
  EXPECT_TRUE(window_->pane_collapsed(accept_window_t::pane_chat));

  fake_accept_session_t& second = session(456, "Carol");
  auto b = add_from_core(second);
  ASSERT_EQ(window_->connections().size(), 2u);
  // The newest connection takes the view from the one shown before: with two entries, index 1 is
  // shown and row 1 is current.
  EXPECT_EQ(window_->shown(), window_->connections()[1].get());
  EXPECT_EQ(window_->users_list()->count(), 2);
  EXPECT_EQ(window_->users_list()->currentRow(), 1);
  EXPECT_FALSE(window_->pane_collapsed(accept_window_t::pane_users));

  // Choosing the first row shows it.
  window_->users_list()->setCurrentRow(0);
  EXPECT_EQ(window_->shown(), window_->connections()[0].get());

  // Back to one: the sidebar closes; the one left is shown.
  window_->remove_connection(window_->connections()[0].get());
  // Bob was both the shown connection and index 0. Removing him moves Carol from index 1 to 0, and
  // the view has to change over to her rather than keep pointing at the removed entry.
  ASSERT_EQ(window_->connections().size(), 1u);
  EXPECT_TRUE(window_->pane_collapsed(accept_window_t::pane_users));
  EXPECT_EQ(window_->connection_view()->name_label()->text().toStdString(), "Carol");
}

TEST(contrasting_palette, a_light_desktop_gives_a_dark_window_and_a_dark_one_a_light_window) {
  // One grey on either side of the middle, 128. For 30 the window's lightness must be at least 128
  // and its text's at most 128; for 240 the window must be below 128 and the text above it.
  for (const int desktop : {30, 240}) {
    QPalette given;
    given.setColor(QPalette::Window, QColor(desktop, desktop, desktop));
    const QPalette made = contrasting_palette(given);
    const bool light_desktop = desktop > 128;
    // Comparing with the flag checks both directions in one line: the window is dark exactly when
    // the desktop is light.
    EXPECT_EQ(made.color(QPalette::Window).lightness() < 128, light_desktop) << desktop;
    // Its text reads on it.
    EXPECT_EQ(made.color(QPalette::WindowText).lightness() > 128, light_desktop) << desktop;
    EXPECT_EQ(made.color(QPalette::Text).lightness() > 128, light_desktop) << desktop;
  }
}

TEST_F(accept_window_test, the_window_takes_the_opposite_of_the_desktops_appearance) {
  // The desktop's own palette differs from machine to machine, so the expected direction is worked
  // out here instead of being fixed.
  const bool light_desktop = QApplication::palette().color(QPalette::Window).lightness() >= 128;
  const QPalette shown = window_->window()->palette();
  EXPECT_EQ(shown.color(QPalette::Window).lightness() < 128, light_desktop);
  EXPECT_EQ(window_->connection_view()->palette().color(QPalette::Window),
            shown.color(QPalette::Window));
  // Its sheets look like it.
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  from_core([&] { acceptor->on_state_event(acceptor_t::event_request, true); });
  // An assertion rather than an expectation, because the next check dereferences the sheet.
  ASSERT_NE(window_->connection_view()->scam_sheet(), nullptr);
  EXPECT_EQ(window_->connection_view()->scam_sheet()->palette().color(QPalette::Window),
            shown.color(QPalette::Window));
}

// Walks one session through new, connecting, connected and disconnected. The decline button stays
// the same widget all along and changes its role with the state: dismiss, then disconnect, then
// close.
TEST_F(accept_window_test, the_acceptors_states_map_to_the_views_states) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  connection_view_t& view = *window_->connection_view();
  remote_connection_t& c = *window_->connections()[0];
  EXPECT_EQ(c.state, connection_new);

  from_core([&] { acceptor->on_state_event(acceptor_t::event_request, false); });
  EXPECT_EQ(c.state, connection_connecting);
  EXPECT_TRUE(view.accept_button()->isVisible());
  EXPECT_EQ(view.decline_button()->text().toStdString(), "tq.accept.btn.dismiss");
  EXPECT_EQ(view.state_label()->text().toStdString(), "tq.accept.connecting");
  EXPECT_FALSE(view.switch_sides_button()->isVisible());

  // The permission is given before the session runs, so the switch button must appear with the
  // connected state. It goes again at the end although the permission is not withdrawn, so both
  // the state and the permission count.
  from_core([&] {
    acceptor->set_switch_sides_allowed(true);
    acceptor->on_state_event(acceptor_t::event_running, false);
  });
  EXPECT_EQ(c.state, connection_connected);
  EXPECT_FALSE(view.accept_button()->isVisible());
  EXPECT_EQ(view.decline_button()->text().toStdString(), "tq.accept.btn.disconnect");
  EXPECT_EQ(view.state_label()->text().toStdString(), "tq.accept.connected");
  EXPECT_TRUE(view.switch_sides_button()->isVisible());
  view.switch_sides_button()->click();
  // Taking the log here also empties it, which lets the check after the close button prove that
  // the click added nothing.
  EXPECT_EQ(s.take(), strings_t{"switch"});

  from_core([&] { acceptor->on_state_event(acceptor_t::event_ended, false); });
  EXPECT_EQ(c.state, connection_disconnected);
  EXPECT_EQ(view.decline_button()->text().toStdString(), "tq.accept.btn.close");
  EXPECT_EQ(view.state_label()->text().toStdString(), "tq.accept.disconnected");
  EXPECT_FALSE(view.switch_sides_button()->isVisible());
  // Close takes the entry away; nothing goes to the ended session.
  view.decline_button()->click();
  EXPECT_TRUE(window_->connections().empty());
  EXPECT_TRUE(s.take().empty());
}

// The grants a session's kind needs: a desktop session the screen (the
// accept button warns) and input (the warning button), a file transfer the
// files; a VPN none. Each connection is asked afresh.
TEST_F(accept_window_test, missing_grants_warn_by_the_sessions_kind) {
  // Bits for the fake probe's answer; a bit left out of a row's `granted` is the grant that the
  // system is missing.
  enum : std::uint32_t { screen = 1, input = 2, files = 4 };
  struct row_t {
    std::uint32_t kind;
    std::uint32_t granted;
    bool accept_warns;
    const char* warning;  // null: the warning button stays hidden
  };
  // For kind 1, granted 6 (input and files) lacks the screen and marks the accept button alone, 5
  // lacks input and shows the warning button, and 3 lacks just the files, which this kind does not
  // need. Kind 10 with the same 3 does warn, with the disk access text. Kind 200 stays quiet even
  // with 0.
  const row_t rows[] = {
      {1, input | files, true, nullptr},
      {1, screen | files, false, "tq.cfg.sec.perm.osx_config_descr"},
      {1, screen | input, false, nullptr},
      {10, screen | input, false, "tq.system_permissions.full_disk_access.description"},
      {10, files, false, nullptr},
      {200, 0, false, nullptr},
      {1, screen | input | files, false, nullptr},
  };
  connection_view_t& view = *window_->connection_view();
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.kind) + "/" + std::to_string(row.granted));
    fake_accept_session_t& s = session(123, "Bob");
    s.kind = row.kind;
    // Set before the connection is added, so that whatever the view asks while it sets the
    // connection up is answered with this row's grants.
    probe_.granted_bits = row.granted;
    auto acceptor = add_from_core(s);
    from_core([&] { acceptor->on_state_event(acceptor_t::event_request, false); });
    // The warning sign at the front of the label and the tool tip go together: either both are
    // there or neither is.
    EXPECT_EQ(view.accept_button()->text().startsWith(QString::fromUtf8("\u26a0")),
              row.accept_warns);
    EXPECT_EQ(view.accept_button()->toolTip().isEmpty(), !row.accept_warns);
    EXPECT_EQ(view.warning_button()->isVisible(), row.warning != nullptr);
    if (row.warning != nullptr) {
      EXPECT_EQ(view.warning_button()->toolTip().toStdString(), row.warning);
      // The peer cannot open the window; the console user can.
      remote_ = true;
      view.warning_button()->click();
      remote_ = false;
      EXPECT_EQ(permission_windows_, 0);
      view.warning_button()->click();
      EXPECT_EQ(permission_windows_, 1);
      // Back to zero, so that a later row with a warning again counts from none to one.
      permission_windows_ = 0;
    }
    // Leaves the window empty, so that the next row's connection is again index 0 and the one
    // shown.
    window_->remove_connection(window_->connections()[0].get());
  }
}

// The same end event gives "disconnected" after a session has run, as the state test shows; here
// no running event came before it, so the text is the other one.
TEST_F(accept_window_test, a_request_that_ends_before_the_decision_shows_canceled) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  from_core([&] {
    acceptor->on_state_event(acceptor_t::event_request, false);
    acceptor->on_state_event(acceptor_t::event_ended, false);
  });
  EXPECT_EQ(window_->connection_view()->state_label()->text().toStdString(), "tq.accept.canceled");
}

// One button, two closings: a pending request is closed with 5/6, a running session is first
// marked and then closed with 5/4. The order matters, as the log is compared as a list.
TEST_F(accept_window_test, decline_while_pending_rejects_and_while_running_closes_by_the_user) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  connection_view_t& view = *window_->connection_view();
  from_core([&] { acceptor->on_state_event(acceptor_t::event_request, false); });
  view.decline_button()->click();
  EXPECT_EQ(s.take(), strings_t{"close 5/6"});

  // The fake has merely logged the first close, so the same session can be carried on to running
  // for the second half.
  from_core([&] { acceptor->on_state_event(acceptor_t::event_running, false); });
  view.decline_button()->click();
  EXPECT_EQ(s.take(), (strings_t{"marked", "close 5/4"}));
}

TEST_F(accept_window_test, accept_starts_the_session_and_shows_it_connected_at_once) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  connection_view_t& view = *window_->connection_view();
  from_core([&] { acceptor->on_state_event(acceptor_t::event_request, false); });
  view.accept_button()->click();
  EXPECT_EQ(s.take(), strings_t{"accept"});
  // The test raises no running event after the click, so the click alone has to bring the entry to
  // connected.
  EXPECT_EQ(window_->connections()[0]->state, connection_connected);
}

TEST_F(accept_window_test, a_peers_injected_actions_change_nothing) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  connection_view_t& view = *window_->connection_view();
  from_core([&] {
    acceptor->on_state_event(acceptor_t::event_request, false);
    acceptor->notify_profiles({"_default", "_full_access"});
    acceptor->notify_selected_profile("_default");
  });
  ASSERT_EQ(view.profile_selector()->count(), 2);
  EXPECT_EQ(view.profile_selector()->currentIndex(), 0);
  QCheckBox* input = view.permission_boxes()->checkbox_for(app::permission_input);
  ASSERT_NE(input, nullptr);
  // Remembered instead of assumed, because the box's starting state follows from the selected
  // profile.
  const bool was = input->isChecked();

  remote_ = true;
  view.accept_button()->click();
  view.decline_button()->click();
  // Qt changes the selector's index before the view hears of it, so the view has to put it back to
  // 0. The next line tries the view's own method directly, without the widget.
  view.profile_selector()->setCurrentIndex(1);
  view.select_profile(1);
  // A click flips a check box before its handlers run; refusing the input therefore means
  // restoring the old mark, not just sending nothing.
  input->click();
  view.permissions_button()->click();
  accept_chat_pane_t& chat = *window_->chat_pane();
  chat.field()->setText("typed");
  chat.send_button()->click();
  // One empty log covers the accept, the decline, the profile and the permission at once. Chat
  // goes through the sender instead and is checked separately below.
  EXPECT_TRUE(s.take().empty());
  EXPECT_EQ(view.profile_selector()->currentIndex(), 0);
  EXPECT_EQ(input->isChecked(), was);
  EXPECT_FALSE(view.permissions_button()->isChecked());
  EXPECT_TRUE(s.sender.sent.empty());

  // The same clicks of the console user do their work.
  remote_ = false;
  // The same call as before with just the flag changed, which shows that the flag and not the
  // index made the difference. Index 1 is the second announced profile, and the session gets its
  // name.
  view.select_profile(1);
  EXPECT_EQ(s.take(), strings_t{"profile _full_access"});
}

// The box for 16 depends on the others: it can be ticked as long as no box has gone off since, and
// it is enabled again, but not ticked, when a box goes on.
TEST_F(accept_window_test, the_last_box_is_off_and_disabled_after_any_box_goes_off) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  connection_view_t& view = *window_->connection_view();
  from_core([&] {
    acceptor->on_state_event(acceptor_t::event_request, false);
    acceptor->notify_profiles({"_default", "_full_access"});
    acceptor->notify_selected_profile("_full_access");
  });
  QCheckBox* last = view.permission_boxes()->checkbox_for(16);
  QCheckBox* input = view.permission_boxes()->checkbox_for(app::permission_input);
  ASSERT_NE(last, nullptr);
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(last->isEnabled());
  ASSERT_TRUE(last->isChecked());
  // Drops whatever the set-up logged, so that the lists below hold nothing but the clicks.
  s.take();
  // Turned off itself, it cannot be turned on again until a box goes on.
  last->click();
  EXPECT_EQ(s.take(), strings_t{"perm 16 0"});
  EXPECT_FALSE(last->isChecked());
  EXPECT_FALSE(last->isEnabled());
  // Off and on again, logged as "perm 0 0" and "perm 0 1". The last box was already off, so no
  // "perm 16 0" appears between them; the second click enables it without ticking it.
  input->click();
  input->click();
  EXPECT_EQ(s.take(), (strings_t{"perm 0 0", "perm 0 1"}));
  EXPECT_TRUE(last->isEnabled());
  EXPECT_FALSE(last->isChecked());
  // On again, another box going off takes it off on the session too.
  last->click();
  input->click();
  // Two clicks make three entries: the last box on, the input box off, and the last box's own
  // "off" that follows from it. Without the third, the session would keep a permission that the
  // window shows as gone.
  EXPECT_EQ(s.take(), (strings_t{"perm 16 1", "perm 0 0", "perm 16 0"}));
  EXPECT_FALSE(last->isChecked());
  EXPECT_FALSE(last->isEnabled());
}

TEST_F(accept_window_test, the_chat_pane_opens_with_its_field_taking_the_typing) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  from_core([&] { acceptor->on_state_event(acceptor_t::event_running, false); });
  window_->connection_view()->chat_button()->click();
  ASSERT_FALSE(window_->chat_collapsed());
  // The window's focusWidget() is the child that has the focus or would get it on activation, so
  // the check does not need the test window to be active.
  EXPECT_EQ(window_->window()->focusWidget(), window_->chat_pane()->field());
}

TEST_F(accept_window_test, injected_typing_into_the_chat_field_is_undone) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  from_core([&] { acceptor->on_state_event(acceptor_t::event_running, false); });
  accept_chat_pane_t& chat = *window_->chat_pane();
  chat.field()->setFocus();
  QTest::keyClicks(chat.field(), "hi");
  EXPECT_EQ(chat.field()->text().toStdString(), "hi");
  remote_ = true;
  // The injected letters do reach the field as key events; the text has to end up as the "hi"
  // typed before them, not be cleared.
  QTest::keyClicks(chat.field(), "XX");
  EXPECT_EQ(chat.field()->text().toStdString(), "hi");
  QTest::keyClick(chat.field(), Qt::Key_Return);
  EXPECT_TRUE(s.sender.sent.empty());
  remote_ = false;
  // The same key now sends, and the message is exactly "hi", so the refused letters left no trace
  // in what goes out either.
  QTest::keyClick(chat.field(), Qt::Key_Return);
  EXPECT_EQ(s.sender.sent, strings_t{"hi"});
  EXPECT_TRUE(chat.field()->text().isEmpty());
}

TEST_F(accept_window_test, a_suspected_scam_is_accepted_only_through_its_sheet) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  connection_view_t& view = *window_->connection_view();
  from_core([&] { acceptor->on_state_event(acceptor_t::event_request, true); });
  scam_warning_t* sheet = view.scam_sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_FALSE(view.accept_button()->isVisible());
  // The fake ticker's callback is set while the countdown runs; calling it by hand passes one
  // second without waiting.
  ASSERT_TRUE(tick_);

  // 9 at once, then 8 down to 1, one a second; the box only after that.
  const std::string agreement = "tq.accept.warn.scam.agreement.msg";
  EXPECT_EQ(sheet->agree_box()->text().toStdString(), agreement + " (9)");
  // The sheet opens at 9, so eight ticks bring it to 1 with the box still disabled.
  for (int count = 8; count >= 1; --count) {
    EXPECT_FALSE(sheet->agree_box()->isEnabled());
    tick_();
    EXPECT_EQ(sheet->agree_box()->text().toStdString(),
              agreement + " (" + std::to_string(count) + ")");
  }
  EXPECT_FALSE(sheet->agree_box()->isEnabled());
  // The ninth tick removes the number from the text and enables the box in the same step.
  tick_();
  EXPECT_EQ(sheet->agree_box()->text().toStdString(), agreement);
  EXPECT_TRUE(sheet->agree_box()->isEnabled());
  EXPECT_FALSE(tick_) << "the ticker stops";

  // Accept works exactly while the box is ticked.
  EXPECT_FALSE(sheet->accept_button()->isEnabled());
  sheet->agree_box()->click();
  EXPECT_TRUE(sheet->accept_button()->isEnabled());
  sheet->agree_box()->click();
  EXPECT_FALSE(sheet->accept_button()->isEnabled());
  sheet->agree_box()->click();
  sheet->accept_button()->click();
  // Until here the sheet stood in for the accept button, which was hidden; closing it by accepting
  // the risk brings the button back, and the session hears nothing before that one is clicked.
  EXPECT_EQ(view.scam_sheet(), nullptr);
  // Accepting the risk is no acceptance of the session.
  EXPECT_TRUE(s.take().empty());
  EXPECT_TRUE(view.accept_button()->isVisible());
  view.accept_button()->click();
  EXPECT_EQ(s.take(), strings_t{"accept"});
}

TEST_F(accept_window_test, refusing_a_suspected_scam_rejects_it_and_a_new_sheet_counts_anew) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  connection_view_t& view = *window_->connection_view();
  from_core([&] { acceptor->on_state_event(acceptor_t::event_request, true); });
  ASSERT_NE(view.scam_sheet(), nullptr);
  tick_();
  // The sheet's accept cannot be forced before the box.
  view.scam_sheet()->accept_button()->setEnabled(true);
  // Enabling the button by force lets the click through to its handler, so the handler must look
  // at the box itself and not rely on the button being disabled. After one tick the count is 8 and
  // the box cannot be ticked yet.
  view.scam_sheet()->accept_button()->click();
  EXPECT_NE(view.scam_sheet(), nullptr);
  view.scam_sheet()->deny_button()->click();
  EXPECT_EQ(view.scam_sheet(), nullptr);
  // The same closing as declining a pending request without a sheet.
  EXPECT_EQ(s.take(), strings_t{"close 5/6"});
}

TEST_F(accept_window_test, escape_or_closing_the_scam_sheet_refuses_the_request) {
  // The key press and the close request reach the sheet as different Qt events, so both ways out
  // are tried; neither may leave the request pending without an answer.
  for (const bool by_escape : {true, false}) {
    SCOPED_TRACE(by_escape);
    fake_accept_session_t& s = session(123, "Bob");
    auto acceptor = add_from_core(s);
    connection_view_t& view = *window_->connection_view();
    from_core([&] { acceptor->on_state_event(acceptor_t::event_request, true); });
    ASSERT_NE(view.scam_sheet(), nullptr);
    if (by_escape) {
      QTest::keyClick(view.scam_sheet(), Qt::Key_Escape);
    } else {
      view.scam_sheet()->close();
    }
    EXPECT_EQ(view.scam_sheet(), nullptr);
    EXPECT_EQ(s.take(), strings_t{"close 5/6"});
    // Empties the list, so that index 0 is the new connection in the second round too.
    window_->remove_connection(window_->connections()[0].get());
  }
}

TEST_F(accept_window_test, the_scam_sheet_goes_when_the_request_is_accepted_elsewhere) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  from_core([&] { acceptor->on_state_event(acceptor_t::event_request, true); });
  ASSERT_NE(window_->connection_view()->scam_sheet(), nullptr);
  // No button of the sheet was used: the change of state alone has to take it away, or it would
  // keep asking about a session that already runs.
  from_core([&] { acceptor->on_state_event(acceptor_t::event_running, false); });
  EXPECT_EQ(window_->connection_view()->scam_sheet(), nullptr);
}

TEST_F(accept_window_test, an_assist_profile_is_offered_alone) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  from_core([&] {
    acceptor->on_state_event(acceptor_t::event_request, false);
    acceptor->notify_profiles({"_default", "_full_access"});
    acceptor->notify_selected_profile("_assist");
  });
  // "_assist" is not among the two announced profiles. Selecting it replaces the list of two
  // instead of adding a third entry.
  EXPECT_EQ(window_->connection_view()->profile_selector()->count(), 1);
  EXPECT_EQ(window_->connections()[0]->profile_names, QStringList{"_assist"});
}

TEST_F(accept_window_test, a_chat_message_of_a_hidden_connection_stays_unread) {
  fake_accept_session_t& first = session(123, "Bob");
  fake_accept_session_t& second = session(456, "Carol");
  auto a = add_from_core(first);
  auto b = add_from_core(second);
  // Carol is shown, with her chat pane open.
  window_->toggle_chat();
  ASSERT_FALSE(window_->chat_collapsed());
  // The chat pane is open, but for Carol; an open pane is not enough to count Bob's message as
  // read.
  from_core([&] { a->on_chat_message("for the hidden one"); });
  EXPECT_TRUE(window_->connections()[0]->has_message);
  from_core([&] { b->on_chat_message("for the shown one"); });
  EXPECT_FALSE(window_->connections()[1]->has_message);
  // Asserted first because back() on an empty list is undefined.
  ASSERT_GE(window_->chat_pane()->table()->lines().size(), 1u);
  EXPECT_EQ(window_->chat_pane()->table()->lines().back().message.toStdString(),
            "for the shown one");

  // Bob at index 0 is the one with a mark. Showing him while the chat pane is open counts as
  // reading, so his mark goes too.
  window_->show_first_unread();
  EXPECT_EQ(window_->shown(), window_->connections()[0].get());
  EXPECT_FALSE(window_->connections()[0]->has_message);
}

TEST_F(accept_window_test, the_peers_recording_notice_shows_in_the_view_and_the_users_list) {
  fake_accept_session_t& first = session(123, "Bob");
  fake_accept_session_t& second = session(456, "Carol");
  auto a = add_from_core(first);
  auto b = add_from_core(second);
  connection_view_t& view = *window_->connection_view();
  EXPECT_FALSE(view.recording_label()->isVisible());
  // Bob's peer records: his row is marked and his connection shown.
  from_core([&] { a->on_peer_value(1); });
  EXPECT_TRUE(window_->connections()[0]->is_session_recorded);
  // Carol was shown, being added last; the notice moves both the view and the current row to Bob,
  // so the person at the machine sees who records.
  EXPECT_EQ(window_->shown(), window_->connections()[0].get());
  EXPECT_EQ(window_->users_list()->currentRow(), 0);
  EXPECT_TRUE(window_->users_list()->item(0)->text().endsWith(QStringLiteral(" \u25CF")));
  EXPECT_FALSE(window_->users_list()->item(1)->text().endsWith(QStringLiteral(" \u25CF")));
  EXPECT_TRUE(view.recording_label()->isVisible());
  // Carol's view shows no recording; Bob's ends.
  window_->users_list()->setCurrentRow(1);
  EXPECT_FALSE(view.recording_label()->isVisible());
  // Bob is not selected at this point, so the zero has to clear the mark on his entry and row
  // rather than on the shown connection.
  from_core([&] { a->on_peer_value(0); });
  EXPECT_FALSE(window_->connections()[0]->is_session_recorded);
  EXPECT_FALSE(window_->users_list()->item(0)->text().endsWith(QStringLiteral(" \u25CF")));
  EXPECT_FALSE(view.recording_label()->isVisible());
}

TEST_F(accept_window_test, progress_to_the_end_clears_the_offered_files) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  // The key 9 is what ties the later progress reports to this connection, since the listener's
  // progress call carries a key and no acceptor.
  from_core([&] { acceptor->files_available(&s, true, 9); });
  connection_view_t& view = *window_->connection_view();
  EXPECT_TRUE(window_->connections()[0]->has_file);
  EXPECT_TRUE(view.files_button()->isEnabled());
  view.files_button()->click();
  EXPECT_EQ(s.take(), strings_t{"files"});
  from_core([&] { acceptor->file_progress(9, 50, 100); });
  EXPECT_TRUE(view.progress()->isVisible());
  EXPECT_EQ(view.progress()->value(), 50);
  // Done equal to total is the sign of completion; no separate event withdraws the offer.
  from_core([&] { acceptor->file_progress(9, 100, 100); });
  EXPECT_FALSE(view.progress()->isVisible());
  EXPECT_FALSE(window_->connections()[0]->has_file);
  EXPECT_FALSE(view.files_button()->isEnabled());
}

TEST_F(accept_window_test, injected_presses_on_secure_controls_are_blocked_moves_pass) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  from_core([&] { acceptor->on_state_event(acceptor_t::event_request, false); });
  // Opens the chat pane so that its field has a place on the screen to be tested.
  window_->toggle_chat();
  QApplication::processEvents();
  // The filter works from stored rectangles, not from the widgets. After the layout has settled
  // they are refreshed by hand instead of waiting for the timer; otherwise the filter would judge
  // by the old places.
  window_->update_secure_areas();
  // The filter takes screen coordinates, so the centre is mapped from the widget's own.
  auto centre = [](QWidget* w) { return w->mapToGlobal(w->rect().center()); };
  connection_view_t& view = *window_->connection_view();
  for (QWidget* control :
       std::vector<QWidget*>{view.decline_button(), view.accept_button(), view.profile_selector(),
                             window_->chat_pane()->field()}) {
    const QPoint p = centre(control);
    bool blocked = false;
    // A false result means that the event must not be injected, and `blocked` tells that this
    // window is the reason.
    EXPECT_FALSE(window_->filter_pointer(p.x(), p.y(), 1, blocked))
        << control->metaObject()->className();
    EXPECT_TRUE(blocked);
    // The same point with no button held is a mere move: the peer may pass over the control but
    // not press it.
    EXPECT_TRUE(window_->filter_pointer(p.x(), p.y(), 0, blocked));
  }
  // Off the window, or with the window hidden, nothing is blocked.
  const QRect frame = window_->window()->frameGeometry();
  // Starts as true, so the check below proves that the filter writes the flag on the passing path
  // as well.
  bool blocked = true;
  EXPECT_TRUE(window_->filter_pointer(frame.right() + 50, frame.bottom() + 50, 1, blocked));
  EXPECT_FALSE(blocked);
  // Read while the window still shows. This is the point that was blocked above, so hiding the
  // window is the sole change.
  const QPoint p = centre(view.decline_button());
  window_->window()->hide();
  // Whether the window shows is stored state too; without this refresh the filter would still go
  // by the last look.
  window_->update_secure_areas();
  EXPECT_TRUE(window_->filter_pointer(p.x(), p.y(), 1, blocked));
  EXPECT_FALSE(blocked);
}

// A session freed on a core thread while the window reads its answers: the
// free waits for the read; afterwards nothing reaches the freed session.
TEST_F(accept_window_test, a_session_freed_on_a_core_thread_is_never_read_afterwards) {
  // Gives the test a place to act in the middle of the window's read: session_kind() runs the hook
  // and then answers 1. While the hook is unset, as during the set-up, it just answers.
  struct ending_session_t : fake_accept_session_t {
    std::function<void()> on_kind;
    std::uint32_t session_kind() override {
      // Copied first: the call may outlive the session.
      const std::function<void()> hook = on_kind;
      if (hook) hook();
      return 1;
    }
  };
  // Made with new because the core thread below deletes it itself.
  auto* s = new ending_session_t();
  s->remote.client_id = 123;
  s->remote.display_name = "Bob";
  auto acceptor = add_from_core(*s);
  ASSERT_TRUE(acceptor);
  from_core([&] {
    acceptor->on_state_event(acceptor_t::event_request, false);
    acceptor->notify_profiles({"_default", "_full_access"});
    acceptor->notify_selected_profile("_full_access");
  });
  connection_view_t& view = *window_->connection_view();

  // As the backend's thread ends a session: the end, the detach, the free.
  std::atomic<bool> detaching{false};
  // The two flags frame the critical stretch: `detaching` is set just before the detach, `freed`
  // just after the delete.
  std::atomic<bool> freed{false};
  std::thread core;
  // Set after the set-up events, so that the read below is the one that trips it. It may run once
  // at most: assigning to `core` while it still holds a joinable thread would terminate the
  // program.
  s->on_kind = [&] {
    core = std::thread([&, s] {
      acceptor->on_state_event(acceptor_t::event_ended, false);
      detaching.store(true);
      acceptor->detach_session();
      delete s;
      freed.store(true);
    });
    // Long enough for an unguarded free to happen inside this call.
    wait_until([&] { return detaching.load(); }, std::chrono::seconds(10));
    // With the guard working, the detach is held up by the read in progress, so this wait runs its
    // full 300 ms and returns false. Its result is not checked; the time is there to let a wrong,
    // early free show itself.
    wait_until([&] { return freed.load(); }, std::chrono::milliseconds(300));
  };
  view.set_up_check_boxes();
  // Once the read has returned, the detach and the delete can go on. This wait does not run Qt's
  // loop, so the core thread must get there without help from the main thread.
  EXPECT_TRUE(wait_until([&] { return freed.load(); }, std::chrono::seconds(10)));
  core.join();
  // The acceptor outlives its session; after the detach a null session is how it tells its callers
  // that nobody is left to ask.
  EXPECT_EQ(acceptor->session(), nullptr);

  // The ended connection's view and buttons go nowhere.
  pump();
  // The entry still exists, so its controls can still be used. Each of these calls has to find the
  // session gone and return without touching the freed object.
  view.set_up_check_boxes();
  view.switch_sides();
  view.accept_file();
  window_->decline_or_disconnect(window_->connections()[0].get());
  acceptor->send_chat_message("too late");
  // Zero is the answer without a session; the freed one would have answered 1.
  EXPECT_EQ(window_->connections()[0]->session_kind(), 0u);
}

}  // namespace
}  // namespace ui::testing
