// The accept window on a real X server: clicks and keys through the XTest
// injector, as a peer's input reaches the screen.
#include <QGuiApplication>
#include <QTest>

#include "channels/input/input_injector.h"
#include "platform/input/input_injector.h"
#include "ui/accept/accept_input_guard.h"
#include "ui/accept/accept_test_util.h"

namespace ui::testing {
namespace {

using strings_t = std::vector<std::string>;
using acceptor_t = app::session_acceptor_t;

// Fixture that puts a real injector and a stacking-aware guard around the base class's accept
// window. SetUp leaves the guard out of the injector; each injection test installs and removes it,
// so the same input can be tried both ways.
class accept_x11_test : public accept_window_test {
 protected:
  void SetUp() override {
    // The skip returns before anything is built, so TearDown still runs but finds null pointers,
    // which is why it tests each one.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      GTEST_SKIP() << "no X server for the injection tests";
    }
    accept_window_test::SetUp();
    platform_ = platform::make_x11_input_injector();
    ASSERT_TRUE(platform_) << "no XTest";
    injector_ = std::make_unique<app::input_injector_t>(platform_.get());
    guard_ = std::make_unique<accept_input_guard_t>(platform::make_x11_window_stack());
    topmost_ = [this](int x, int y) { return guard_->topmost_at(x, y); };
  }
  void TearDown() override {
    // Injector and guard keep plain pointers, so both are detached before the base class takes the
    // window down.
    if (injector_) injector_->set_input_guard(nullptr);
    if (guard_) guard_->set_window(nullptr);
    if (window_) accept_window_test::TearDown();
  }

  // A pending request shown with its chat pane and permission boxes open.
  void show_pending(fake_accept_session_t& s) {
    // The fixture keeps the acceptor, so it outlives this helper for the rest of the test.
    auto acceptor = add_from_core(s);
    acceptors_.push_back(acceptor);
    from_core([&] {
      acceptor->on_state_event(acceptor_t::event_request, false);
      acceptor->notify_profiles({"_default", "_full_access"});
      acceptor->notify_selected_profile("_full_access");
    });
    window_->connection_view()->permissions_button()->click();
    window_->toggle_chat();
    QWidget* frame = window_->window();
    // Clicks are aimed at global coordinates, so the frame must be placed and exposed first. The
    // secure areas are refreshed last, once panes and position are settled.
    frame->move(100, 50);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    pump();
    window_->update_secure_areas();
    guard_->set_window(window_.get());
  }

  // A left click of the XTest device on the control (a box on its mark).
  void click(QWidget* control) {
    window_->update_secure_areas();
    QPoint at = control->rect().center();
    // A check box reacts only on its mark and label. In a box stretched to 200 pixels with a short
    // label, the centre at x = 100 would miss both, while x = 8 hits the mark.
    if (qobject_cast<QCheckBox*>(control) != nullptr) at.setX(8);
    const QPoint p = control->mapToGlobal(at);
    injector_->inject_pointer(p.x(), p.y(), app::left_pressed, 0, false);
    injector_->inject_pointer(p.x(), p.y(), app::left_released, 0, false);
    // The server's events, if any, reach the widgets.
    run_events_until([] { return false; }, 300);
  }

  // Declared first, so destroyed after the injector that holds its raw pointer.
  std::unique_ptr<platform::i_input_injector_t> platform_;
  std::unique_ptr<app::input_injector_t> injector_;
  std::unique_ptr<accept_input_guard_t> guard_;
  std::vector<std::shared_ptr<acceptor_t>> acceptors_;
};

TEST_F(accept_x11_test, injected_clicks_on_each_control_change_nothing_while_local_ones_work) {
  fake_accept_session_t& s = session(123, "Bob");
  show_pending(s);
  connection_view_t& view = *window_->connection_view();
  QCheckBox* box = nullptr;
  for (QCheckBox* candidate : view.permission_boxes()->checkboxes()) {
    if (candidate->isEnabled() && box == nullptr) box = candidate;
  }
  ASSERT_NE(box, nullptr) << "an enabled box";
  const std::uint32_t tag = permissions_view_t::permission_of(box);
  ASSERT_TRUE(box->isVisible());
  const bool box_was = box->isChecked();

  injector_->set_input_guard(guard_.get());
  // The calls are taken after each click, so a failure names the control that caused it.
  for (QWidget* control : std::vector<QWidget*>{
           view.accept_button(), view.decline_button(), view.profile_selector(), box,
           view.permissions_button(), view.chat_button(), window_->chat_pane()->send_button()}) {
    click(control);
    EXPECT_TRUE(s.take().empty()) << control->metaObject()->className();
  }
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the profile list stays shut";
  EXPECT_EQ(box->isChecked(), box_was);
  // The permissions and chat buttons change the window itself, so their effect is looked for there
  // as well as in the session's calls.
  EXPECT_TRUE(view.permissions_button()->isChecked());
  EXPECT_FALSE(window_->chat_collapsed());
  EXPECT_EQ(window_->connections()[0]->state, connection_connecting);

  // The very same clicks of a local device work: the box, then Dismiss.
  injector_->set_input_guard(nullptr);
  click(box);
  const strings_t calls = s.take();
  ASSERT_FALSE(calls.empty());
  // The negated bool prints as 1 or 0: an unchecked box with tag 5 must give "perm 5 1".
  EXPECT_EQ(calls[0], "perm " + std::to_string(tag) + " " + std::to_string(!box_was));
  click(view.decline_button());
  EXPECT_EQ(s.take(), strings_t{"close 5/6"});
}

TEST_F(accept_x11_test, injected_keys_into_the_chat_field_change_nothing) {
  fake_accept_session_t& s = session(123, "Bob");
  show_pending(s);
  QLineEdit* field = window_->chat_pane()->field();
  window_->window()->activateWindow();
  field->setFocus();
  // Keys go to whatever holds the focus. Without this wait the field could stay empty for lack of
  // focus, and the guarded half would prove nothing.
  ASSERT_TRUE(
      run_events_until([&] { return window_->window()->isActiveWindow() && field->hasFocus(); }));
  window_->update_secure_areas();
  ASSERT_TRUE(window_->holds_keys());

  injector_->set_input_guard(guard_.get());
  EXPECT_FALSE(injector_->type_text("abc"));
  run_events_until([] { return false; }, 300);
  EXPECT_TRUE(field->text().isEmpty());

  // Without the guard the same keys arrive.
  injector_->set_input_guard(nullptr);
  EXPECT_TRUE(injector_->type_text("abc"));
  EXPECT_TRUE(run_events_until([&] { return field->text() == QLatin1String("abc"); }));
  EXPECT_TRUE(s.take().empty());
}

TEST_F(accept_x11_test, a_window_on_top_of_the_accept_window_takes_the_click) {
  fake_accept_session_t& s = session(123, "Bob");
  show_pending(s);
  QPushButton* decline = window_->connection_view()->decline_button();
  const QPoint p = decline->mapToGlobal(decline->rect().center());
  // Another program's window over the decline button.
  QWidget cover;
  // Centred on the click point: for p = (300, 200) the cover starts at (260, 160) and is 80 wide
  // and high.
  cover.setGeometry(p.x() - 40, p.y() - 40, 80, 80);
  cover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
  cover.raise();
  // The server learns of the cover's raise and of its hiding a moment
  // after the toolkit asked: each answer is awaited.
  bool blocked = true;
  EXPECT_TRUE(run_events_until(
      [&] { return window_->filter_pointer(p.x(), p.y(), app::left_pressed, blocked); }));
  EXPECT_FALSE(blocked);
  cover.hide();
  // With the cover gone, the same point belongs to the accept window again: the filter returns
  // false and sets blocked.
  EXPECT_TRUE(run_events_until(
      [&] { return !window_->filter_pointer(p.x(), p.y(), app::left_pressed, blocked); }));
  EXPECT_TRUE(blocked);
  EXPECT_TRUE(s.take().empty());
}

}  // namespace
}  // namespace ui::testing
