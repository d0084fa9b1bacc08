/*
 * Drives the backend's menu bar first on its own and then joined to a real accept window. The
 * tests on the menu alone feed it profiles, check boxes and connection state, and read the choices
 * back from a delegate that records them as strings. In the window tests accept_menu_link_t
 * carries the state of fake sessions into the items and the chosen items back to the sessions. The
 * profile, permission and action menus are read after aboutToShow is emitted by hand, because that
 * signal brings their items up to date. A snapshot of the window with its bar ends the file.
 */
#include "ui/accept/backend_menu.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "platform/display/window_stack.h"
#include "ui/accept/accept_input_guard.h"
#include "ui/accept/accept_menu_link.h"
#include "ui/accept/accept_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace ui::testing {
namespace {

using acceptor_t = app::session_acceptor_t;

// Notes each choice.
class delegate_t : public i_backend_menu_delegate_t {
 public:
  // The item carries the profile's internal name as its object name and its place in the list as
  // data, so the second of three profiles is heard as "profile _full_access 1".
  void profile_selected(QAction* item) override {
    heard.push_back("profile " + item->objectName().toStdString() + " " +
                    std::to_string(item->data().toInt()));
  }
  // The data is the number from the check box's "permission" property: the box marked 2 is heard
  // as "permission 2".
  void permission_selected(QAction* item) override {
    heard.push_back("permission " + std::to_string(item->data().toUInt()));
  }
  void open_chat_selected() override { heard.push_back("chat"); }
  void accept_files_selected() override { heard.push_back("files"); }
  void switch_sides_selected() override { heard.push_back("switch"); }
  void accept_session_selected() override { heard.push_back("accept"); }
  void decline_session_selected() override { heard.push_back("decline"); }
  void disconnect_selected() override { heard.push_back("disconnect"); }
  std::vector<std::string> heard;
};

// Looks an item up by object name, which is a text key and so does not depend on the shown text.
// Null when no item has it; callers use the result at once, so the menu has to be filled before.
QAction* named(QMenu* menu, const char* name) {
  for (QAction* action : menu->actions()) {
    if (action->objectName() == QString::fromLatin1(name)) return action;
  }
  return nullptr;
}

TEST(backend_menu, the_superusers_bar_is_empty_and_highlights_nothing) {
  table_texts_t texts;
  // The second argument is what the window host sets when its effective user id is 0.
  backend_menu_t menu(texts, true);
  EXPECT_TRUE(menu.bar()->actions().isEmpty());
  EXPECT_FALSE(menu.is_forbidden_item_highlighted());
  EXPECT_FALSE(menu.item_highlighted());
}

TEST(backend_menu, profiles_and_boxes_become_items_as_the_menu_opens) {
  table_texts_t texts;
  backend_menu_t menu(texts, false);
  delegate_t delegate;
  menu.set_delegate(&delegate);
  // Three internal names meet two display names, so the last profile has no text of its own; the
  // last argument picks index 1 as the checked one.
  menu.update_profiles({"_default", "_full_access", "mine"}, {"Default", "Full access"},
                       "_full_access");
  // Declared before its boxes, so that they are destroyed first and leave its child list;
  // otherwise the parent would delete objects that live on the stack.
  QWidget container;
  QCheckBox top(QStringLiteral("Screen"), &container);
  top.setGeometry(20, 0, 100, 20);
  top.setProperty("permission", 1);
  top.setChecked(true);
  top.setEnabled(false);
  QCheckBox sub(QStringLiteral("Pointer"), &container);
  // One pixel further right than the first box is enough for a sub-item: x 20 gives indentation 0
  // and x 21 gives 1.
  sub.setGeometry(21, 20, 100, 20);
  sub.setProperty("permission", 2);
  menu.update_permissions({&top, &sub});

  emit menu.profiles_menu()->aboutToShow();
  const QList<QAction*> profiles = menu.profiles_menu()->actions();
  ASSERT_EQ(profiles.size(), 3);
  EXPECT_EQ(profiles[2]->text(), "");  // no display name
  for (int i = 0; i < 3; ++i) EXPECT_EQ(profiles[i]->data().toInt(), i);
  EXPECT_FALSE(profiles[0]->isChecked());
  EXPECT_TRUE(profiles[1]->isChecked());
  EXPECT_TRUE(profiles[1]->shortcut().isEmpty());
  // The profile is checked already, and choosing it again still reaches the delegate.
  profiles[1]->trigger();
  EXPECT_EQ(delegate.heard.back(), "profile _full_access 1");

  emit menu.permissions_menu()->aboutToShow();
  const QList<QAction*> boxes = menu.permissions_menu()->actions();
  ASSERT_EQ(boxes.size(), 2);
  // The item takes over both states of its box, which are independent: this one is checked and yet
  // cannot be changed.
  EXPECT_TRUE(boxes[0]->isChecked());
  EXPECT_FALSE(boxes[0]->isEnabled());
  EXPECT_EQ(boxes[0]->property("indentation").toInt(), 0);
  EXPECT_EQ(boxes[1]->property("indentation").toInt(), 1);
  boxes[1]->trigger();
  EXPECT_EQ(delegate.heard.back(), "permission 2");

  // Closed, the items go (after the chosen one ran).
  emit menu.permissions_menu()->aboutToHide();
  // Lets queued work run before the check. Qt hides a menu before it triggers the chosen item, so
  // items removed right inside aboutToHide would take the choice with them.
  QCoreApplication::processEvents();
  EXPECT_TRUE(menu.permissions_menu()->actions().isEmpty());
}

TEST(backend_menu, the_actions_follow_the_connections_state) {
  table_texts_t texts;
  backend_menu_t menu(texts, false);
  delegate_t delegate;
  menu.set_delegate(&delegate);
  // No state was set yet, and the menu then offers what a waiting request needs: accept is there,
  // disconnect is hidden, and file transfer is visible but disabled.
  emit menu.actions_menu()->aboutToShow();
  EXPECT_TRUE(named(menu.actions_menu(), "tq.accept.btn.accept")->isVisible());
  EXPECT_FALSE(named(menu.actions_menu(), "tq.accept.btn.disconnect")->isVisible());
  EXPECT_FALSE(named(menu.actions_menu(), "tq.accept.file_transfer.btn")->isEnabled());
  menu.connected_state();
  menu.file_transfer_enabled(true);
  // The menu is opened again after the state calls, as its items are brought up to date on
  // opening.
  emit menu.actions_menu()->aboutToShow();
  EXPECT_FALSE(named(menu.actions_menu(), "tq.accept.btn.accept")->isVisible());
  EXPECT_FALSE(named(menu.actions_menu(), "tq.accept.btn.dismiss")->isVisible());
  EXPECT_TRUE(named(menu.actions_menu(), "tq.accept.btn.disconnect")->isVisible());
  EXPECT_TRUE(named(menu.actions_menu(), "tq.accept.file_transfer.btn")->isEnabled());
  named(menu.actions_menu(), "tq.accept.btn.disconnect")->trigger();
  named(menu.actions_menu(), "tq.accept.context.chat")->trigger();
  EXPECT_EQ(delegate.heard, (std::vector<std::string>{"disconnect", "chat"}));
  // Without a shortcut no key press can trigger an item while its menu is closed.
  for (QMenu* each : {menu.app_menu(), menu.actions_menu()}) {
    for (QAction* action : each->actions()) EXPECT_TRUE(action->shortcut().isEmpty());
  }
}

class backend_menu_window_test : public accept_window_test {};

TEST_F(backend_menu_window_test, items_follow_the_accept_window_and_choices_go_back) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  from_core([&] {
    acceptor->on_state_event(acceptor_t::event_request, false);
    acceptor->notify_profiles({"_default", "_full_access"});
    acceptor->notify_selected_profile("_full_access");
  });
  backend_menu_t menu(texts_, false);
  // Linked after the request and the profiles came in, so the link must take over the window's
  // present state and not just later changes.
  accept_menu_link_t link(*window_, menu);
  EXPECT_EQ(menu.bar()->parentWidget(), window_->window());
  emit menu.profiles_menu()->aboutToShow();
  ASSERT_EQ(menu.profiles_menu()->actions().size(), 2);
  EXPECT_TRUE(menu.profiles_menu()->actions()[1]->isChecked());
  emit menu.permissions_menu()->aboutToShow();
  // Compared with the view's own boxes and not a fixed number, so a new permission does not break
  // the test.
  EXPECT_EQ(menu.permissions_menu()->actions().size(),
            static_cast<int>(window_->connection_view()->permission_boxes()->checkboxes().size()));
  emit menu.actions_menu()->aboutToShow();
  // The choice runs through the link and the window to the session, which records it as "accept".
  named(menu.actions_menu(), "tq.accept.btn.accept")->trigger();
  EXPECT_EQ(s.take(), (std::vector<std::string>{"accept"}));
  emit menu.actions_menu()->aboutToHide();
  QCoreApplication::processEvents();
  // The test sends no running event in between: accepting alone has to swap accept for disconnect
  // at the next opening.
  emit menu.actions_menu()->aboutToShow();
  EXPECT_FALSE(named(menu.actions_menu(), "tq.accept.btn.accept")->isVisible());
  EXPECT_TRUE(named(menu.actions_menu(), "tq.accept.btn.disconnect")->isVisible());
}

TEST_F(backend_menu_window_test, the_menus_chat_item_opens_the_chat_and_never_closes_it) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  from_core([&] { acceptor->on_state_event(acceptor_t::event_running, false); });
  // Arrives while the chat is collapsed, which leaves the connection marked as having an unread
  // message.
  from_core([&] { acceptor->on_chat_message("hello"); });
  ASSERT_TRUE(window_->chat_collapsed());
  ASSERT_TRUE(window_->connections()[0]->has_message);
  backend_menu_t menu(texts_, false);
  accept_menu_link_t link(*window_, menu);
  // The second round is the point: an item that toggled the chat would open it in the first and
  // collapse it in the second.
  for (int i = 0; i < 2; ++i) {
    emit menu.actions_menu()->aboutToShow();
    named(menu.actions_menu(), "tq.accept.context.chat")->trigger();
    EXPECT_FALSE(window_->chat_collapsed());
  }
  EXPECT_FALSE(window_->connections()[0]->has_message);
}

TEST_F(backend_menu_window_test, window_and_help_come_last_and_minimise_and_open_the_page) {
  fake_accept_session_t& s = session(123, "Bob");
  auto acceptor = add_from_core(s);
  backend_menu_t menu(texts_, false);
  accept_menu_link_t link(*window_, menu);
  int pages = 0;
  // Stands in for the browser, so the test counts the calls and opens nothing.
  menu.help_page = [&pages] { ++pages; };
  const QList<QAction*> bar = menu.bar()->actions();
  ASSERT_EQ(bar.size(), 6);
  EXPECT_EQ(bar[4]->menu(), menu.window_menu());
  EXPECT_EQ(bar[5]->menu(), menu.help_menu());
  // The fixture's texts give back the key itself, so the label can be compared without a
  // translation.
  EXPECT_EQ(bar[4]->text().toStdString(), "tq.menu.osx.window");
  named(menu.help_menu(), "tq.menu.help")->trigger();
  EXPECT_EQ(pages, 1);
  named(menu.window_menu(), "tq.menu.minimize")->trigger();
  EXPECT_TRUE(window_->window()->isMinimized());
  for (QMenu* each : {menu.window_menu(), menu.help_menu()}) {
    for (QAction* action : each->actions()) EXPECT_TRUE(action->shortcut().isEmpty());
  }
}

TEST_F(backend_menu_window_test, an_open_menu_with_a_highlighted_item_drops_an_injected_press) {
  backend_menu_t menu(texts_, false);
  accept_menu_link_t link(*window_, menu);
  // Takes no window stack here, while the window host passes the X11 one.
  accept_input_guard_t guard(nullptr);
  guard.set_menu(&menu);
  // Far from the accept window, which is not shown: only the menu decides.
  EXPECT_FALSE(guard.blocks_pointer(5000, 5000, 1));
  QMenu* actions = menu.actions_menu();
  actions->popup(QPoint(10, 10));
  // The popup becomes visible through the event loop, so the test waits for it before it goes on.
  ASSERT_TRUE(run_events_until([&] { return actions->isVisible(); }));
  // An open menu alone does not count; it takes a highlighted item, set in the next step, to block
  // the press.
  EXPECT_FALSE(menu.is_forbidden_item_highlighted());
  actions->setActiveAction(named(actions, "tq.accept.context.chat"));
  EXPECT_TRUE(menu.is_forbidden_item_highlighted());
  EXPECT_TRUE(guard.blocks_pointer(5000, 5000, 1));
  actions->hide();
  // The highlight goes with the closing, which the event loop has to finish before the same press
  // passes again.
  ASSERT_TRUE(run_events_until([&] { return !menu.item_highlighted(); }));
  EXPECT_FALSE(guard.blocks_pointer(5000, 5000, 1));
}

class backend_menu_snapshot : public accept_window_test {
 protected:
  // Set in the constructor because gtest runs it before SetUp, so the fixture's set-up already
  // sees the choice of language.
  backend_menu_snapshot() { english_ = true; }
};

TEST_F(backend_menu_snapshot, the_accept_windows_menu_bar) {
  fake_accept_session_t& s = session(123456789, "Bob Example");
  s.remote.alias = "123456789";
  auto acceptor = add_from_core(s);
  from_core([&] {
    acceptor->on_state_event(acceptor_t::event_request, false);
    acceptor->notify_profiles({"_default", "_full_access"});
    acceptor->notify_selected_profile("_default");
  });
  backend_menu_t menu(english_texts_, false);
  accept_menu_link_t link(*window_, menu);
  // The bar changes the height the window needs; the size and the pending layout events are
  // settled before the picture is taken.
  window_->window()->adjustSize();
  pump();
  // Asks isHidden and not isVisible, since a child of a window that is not shown is never visible,
  // even when nobody hid it.
  ASSERT_FALSE(menu.bar()->isHidden());
  keep_snapshot(*window_->window(), "backend_menu_bar");
}

}  // namespace
}  // namespace ui::testing
