/*
 * Checks the tray icon against a real accept window with fake sessions. The fixture connects the
 * window's connections_changed hook to the tray's refresh, so an event from a session reaches the
 * users, the badge, the menu and the picture without the test calling refresh. Pictures are
 * checked by giving peers plain colours and sampling single pixels of the composed icon.
 */
#include "ui/accept/backend_tray.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include "ui/accept/accept_test_util.h"
#include "ui/widgets/program_icon.h"

namespace ui::testing {
namespace {

using acceptor_t = app::session_acceptor_t;

class backend_tray_test : public accept_window_test {
 protected:
  void SetUp() override {
    // The window is made by the base fixture, and the tray needs it in its constructor.
    accept_window_test::SetUp();
    tray_ = std::make_unique<backend_tray_t>(*window_);
    window_->connections_changed = [this] { tray_->refresh(); };
  }
  void TearDown() override {
    // The hook uses tray_, so it goes first: a change while the window is torn down would
    // otherwise call into a tray that is gone. The tray itself goes before the window it refers
    // to.
    window_->connections_changed = nullptr;
    tray_.reset();
    accept_window_test::TearDown();
  }

  std::vector<std::string> user_names() const {
    std::vector<std::string> names;
    for (const connected_user_t& user : tray_->users()) names.push_back(user.name.toStdString());
    return names;
  }
  std::vector<std::string> menu_names() const {
    std::vector<std::string> names;
    // The section's title is an action too.
    for (QAction* action : tray_->menu().actions()) names.push_back(action->text().toStdString());
    return names;
  }
  static void give_picture(fake_accept_session_t& s, QColor colour) {
    QImage face(32, 32, QImage::Format_ARGB32);
    face.fill(colour);
    // The peer's picture is handed over as the bytes of an encoded image, so the plain colour goes
    // through PNG first.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    face.save(&buffer, "PNG");
    s.remote.picture = base::auto_blob_t(png.constData(), static_cast<std::uint32_t>(png.size()));
  }
  // The colour inside the i-th of n users' pictures on the icon, left of
  // where the next one covers it.
  QRgb on_icon(int i, int n) const {
    const QImage& icon = tray_->shown_icon();
    QRectF frame = user_picture_frames(icon.width(), icon.height(), n)[static_cast<std::size_t>(i)];
    // The pictures sit on the icon's bottom edge. For a 64 pixel high icon and a 32 by 32 frame
    // the top becomes 32, and the sampled point lies 8 pixels from the frame's left edge at height
    // 48.
    frame.moveTop(icon.height() - frame.height());
    const QPointF inside(frame.left() + frame.width() / 4, frame.center().y());
    return icon.pixelColor(inside.toPoint()).rgb();
  }

  std::unique_ptr<backend_tray_t> tray_;
};

TEST_F(backend_tray_test, running_sessions_peers_show_in_the_order_they_started_and_leave_at_end) {
  fake_accept_session_t& bob = session(123, "Bob");
  fake_accept_session_t& carol = session(456, "Carol");
  give_picture(bob, Qt::red);
  give_picture(carol, Qt::blue);
  auto a = add_from_core(bob);
  auto b = add_from_core(carol);
  // Asked, not yet running: nobody on the icon.
  from_core([&] {
    a->on_state_event(acceptor_t::event_request, false);
    b->on_state_event(acceptor_t::event_request, false);
  });
  EXPECT_TRUE(tray_->users().empty());
  EXPECT_TRUE(menu_names().empty());

  // Carol starts first although Bob was added first, which tells the order of starting from the
  // order of arrival.
  from_core([&] { b->on_state_event(acceptor_t::event_running, false); });
  from_core([&] { a->on_state_event(acceptor_t::event_running, false); });
  EXPECT_EQ(user_names(), (std::vector<std::string>{"Carol", "Bob"}));
  EXPECT_EQ(menu_names(), (std::vector<std::string>{"Connected users", "Carol", "Bob"}));
  for (QAction* action : tray_->menu().actions()) {
    // The section title is a separator to Qt and is skipped; the names must be disabled, as they
    // do nothing.
    if (!action->isSeparator()) {
      EXPECT_FALSE(action->isEnabled());
    }
  }
  EXPECT_EQ(on_icon(0, 2), QColor(Qt::blue).rgb());
  EXPECT_EQ(on_icon(1, 2), QColor(Qt::red).rgb());

  // Carol's session ends: Bob alone, on the whole right half.
  from_core([&] { b->on_state_event(acceptor_t::event_ended, false); });
  // The ended state is enough to leave the icon; her entry is still in the window's list.
  EXPECT_EQ(user_names(), std::vector<std::string>{"Bob"});
  EXPECT_EQ(menu_names(), (std::vector<std::string>{"Connected users", "Bob"}));
  EXPECT_EQ(on_icon(0, 1), QColor(Qt::red).rgb());

  // Closing her ended entry changes nothing; Bob's end empties the icon.
  window_->remove_connection(window_->connections()[1].get());
  // Her entry was the second one added, hence index 1. It had already left the running sessions,
  // so removing it leaves Bob as he was.
  EXPECT_EQ(user_names(), std::vector<std::string>{"Bob"});
  from_core([&] { a->on_state_event(acceptor_t::event_ended, false); });
  EXPECT_TRUE(tray_->users().empty());
  EXPECT_TRUE(menu_names().empty());
}

// The frontend's icon stands for the program: the backend's shows only
// while someone connects or is connected, with the program's icon.
TEST_F(backend_tray_test, the_icon_shows_only_while_there_is_a_connection) {
  EXPECT_FALSE(tray_->shown());
  fake_accept_session_t& bob = session(123, "Bob");
  auto a = add_from_core(bob);
  from_core([&] { a->on_state_event(acceptor_t::event_request, false); });
  EXPECT_TRUE(tray_->shown());
  const QImage icon = program_icon(tray_->shown_icon().width());
  // One pixel, in the middle of the width and a quarter of the way down, stands for the whole
  // picture; no session runs, so no peer's picture is on the icon.
  EXPECT_EQ(tray_->shown_icon().pixelColor(icon.width() / 2, icon.height() / 4),
            icon.pixelColor(icon.width() / 2, icon.height() / 4));
  from_core([&] { a->on_state_event(acceptor_t::event_ended, false); });
  // An ended connection still counts as one for the icon; it hides when the entry leaves the
  // window's list.
  window_->remove_connection(window_->connections()[0].get());
  EXPECT_FALSE(tray_->shown());
}

TEST_F(backend_tray_test, a_peer_without_a_picture_gets_the_built_in_one) {
  fake_accept_session_t& bob = session(123, "Bob");
  auto a = add_from_core(bob);
  from_core([&] { a->on_state_event(acceptor_t::event_running, false); });
  ASSERT_EQ(tray_->users().size(), 1u);
  // QImage compares the content, so an equal copy of the built-in picture passes.
  EXPECT_EQ(tray_->users()[0].picture, default_user_picture());
}

TEST_F(backend_tray_test, an_unread_chat_puts_the_dot_on_and_a_click_shows_it) {
  fake_accept_session_t& bob = session(123, "Bob");
  fake_accept_session_t& carol = session(456, "Carol");
  auto a = add_from_core(bob);
  auto b = add_from_core(carol);
  from_core([&] {
    a->on_state_event(acceptor_t::event_running, false);
    b->on_state_event(acceptor_t::event_running, false);
  });
  EXPECT_FALSE(tray_->badge());
  from_core([&] { a->on_chat_message("hello"); });
  EXPECT_TRUE(tray_->badge());
  // Does what a click on the icon does: Bob's message is the only unread one, so his connection,
  // the first in the list, must be shown.
  tray_->activate();
  EXPECT_EQ(window_->shown(), window_->connections()[0].get());
  EXPECT_FALSE(tray_->badge());
  // Showing a chat must not change who is listed or in which order.
  EXPECT_EQ(user_names(), (std::vector<std::string>{"Bob", "Carol"}));
}

TEST_F(backend_tray_test, reading_the_shown_connections_chat_takes_the_dot_off) {
  fake_accept_session_t& bob = session(123, "Bob");
  auto a = add_from_core(bob);
  from_core([&] { a->on_state_event(acceptor_t::event_running, false); });
  // The chat has to start collapsed, or the button's click below would close it.
  ASSERT_TRUE(window_->chat_collapsed());
  from_core([&] { a->on_chat_message("hello"); });
  EXPECT_TRUE(tray_->badge());
  // Neither activate nor refresh is called here: the dot has to go through the window's own change
  // notice.
  window_->connection_view()->chat_button()->click();
  EXPECT_FALSE(window_->chat_collapsed());
  EXPECT_FALSE(tray_->badge());
}

}  // namespace
}  // namespace ui::testing
