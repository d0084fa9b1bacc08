#include "ui/session/windows/remote_view.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QTest>
#include <QWheelEvent>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "channels/input/key_codes.h"
#include "ui/widgets/main_queue_pump.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

using ui::testing::run_events_until;

struct recorded_t {
  std::uint32_t mask;
  std::uint16_t x;
  std::uint16_t y;
  std::int16_t wheel;
  bool operator==(const recorded_t&) const = default;
};

class recording_input_t : public app::i_session_input_t {
 public:
  std::vector<recorded_t> events;
  bool peer_has_keyboard2() override { return true; }
  bool peer_has_unicode_keys() override { return true; }
  bool sends_characters() override { return characters; }
  void pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                     std::int16_t wheel) override {
    events.push_back({buttons, x, y, wheel});
  }
  void relative_pointer_event(std::uint32_t, std::int32_t, std::int32_t, std::int16_t) override {}
  bool key_event(const app::key_event_t& event, bool force) override {
    keys.push_back({event.kind, event.key, event.flags, event.character, force});
    return true;
  }
  struct key_t {
    std::uint8_t kind;
    std::uint16_t key;
    std::uint16_t flags;
    std::uint32_t character;
    bool force;
    bool operator==(const key_t&) const = default;
  };
  std::vector<key_t> keys;
  bool characters = true;
  void mobile_key_event(const app::key_event_t&) override {}
  bool text_input(const base::string_t& text) override {
    texts.emplace_back(text.c_str());
    return true;
  }
  std::vector<std::string> texts;
  void layout_changed() override {}
  void motion_input(const app::extended_pointer_packet_t&) override {}
  void set_input_capture(bool, bool) override {}
};

// The GL widget is never shown offscreen (Qt's offscreen platform has no GL
// to flush it with): a resize reaches it as the event a shown one gets.
class remote_view_test : public ::testing::Test {
 protected:
  void resize(int w, int h) {
    view.resize(w, h);
    QResizeEvent event(QSize(w, h), QSize());
    QCoreApplication::sendEvent(&view, &event);
  }

  platform::main_queue_t& queue = platform::main_queue();
  ui::main_queue_pump_t pump{queue};
  ui::remote_view_t view{queue};
};

TEST_F(remote_view_test, a_frame_drawn_on_another_thread_shows_pixel_for_pixel_after_present) {
  resize(64, 32);
  EXPECT_EQ(view.bounds(), (platform::rect_t{0, 0, 64 * static_cast<int>(view.devicePixelRatioF()),
                                             32 * static_cast<int>(view.devicePixelRatioF())}));
  std::atomic<bool> presented{false};
  std::thread renderer([&] {
    view.run_in_context([](platform::i_render_api_t& api) {
      api.set_viewport(64, 32);
      api.clear(0, 0, 1, 1);
      // Origin bottom left: the top row's left pixel.
      api.fill_rect(0, 31, 1, 32, 1, 0, 0, 1);
    });
    view.present();
    presented = true;
  });
  ASSERT_TRUE(run_events_until([&] { return presented.load(); }));
  renderer.join();
  const QImage frame = view.shown_frame();
  ASSERT_EQ(frame.size(), QSize(64, 32));
  EXPECT_EQ(frame.pixel(0, 0) & 0xffffff, 0xff0000u);
  EXPECT_EQ(frame.pixel(1, 0) & 0xffffff, 0x0000ffu);
  EXPECT_EQ(frame.pixel(63, 31) & 0xffffff, 0x0000ffu);
}

// The renderer makes its texture on its own thread and may draw with it
// before the view's resize reaches it: the picture still shows.
TEST_F(remote_view_test, a_texture_made_before_a_resize_still_draws_after_it) {
  const std::vector<std::uint8_t> red(8 * 8 * 4, 0xff);
  std::uint32_t texture = 0;
  view.run_in_context([&](platform::i_render_api_t& api) {
    texture = api.create_texture(8, 8);
    api.update_texture(texture, 8, 8, {{0, 0, 8, 8}}, {red.data(), 8, 8, 8 * 4});
  });
  resize(80, 40);
  const int w = static_cast<int>(view.bounds().width());
  const int h = static_cast<int>(view.bounds().height());
  std::atomic<bool> presented{false};
  std::thread renderer([&] {
    view.run_in_context([&](platform::i_render_api_t& api) {
      api.set_viewport(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
      api.clear(0, 0, 1, 1);
      api.draw_texture(texture, 0, static_cast<float>(h), 8, static_cast<float>(h - 8), 0, 0, 1, 1);
    });
    view.present();
    presented = true;
  });
  ASSERT_TRUE(run_events_until([&] { return presented.load(); }));
  renderer.join();
  const QImage frame = view.shown_frame();
  ASSERT_EQ(frame.size(), QSize(w, h));
  EXPECT_EQ(frame.pixel(0, 0) & 0xffffff, 0xffffffu);
  EXPECT_EQ(frame.pixel(7, 7) & 0xffffff, 0xffffffu);
  EXPECT_EQ(frame.pixel(8, 8) & 0xffffff, 0x0000ffu);
}

TEST_F(remote_view_test, pointer_events_reach_the_session_at_the_mapped_point) {
  recording_input_t session;
  ui::pointer_input_t input(&session, [](std::int32_t& x, std::int32_t& y) {
    x += 100;
    y += 200;
    return true;
  });
  view.set_pointer_input(&input);
  resize(100, 100);
  const int ratio = static_cast<int>(view.devicePixelRatioF());
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(10, 20));
  QTest::mousePress(&view, Qt::RightButton, {}, QPoint(1, 2));
  QWheelEvent notch(QPointF(5, 5), view.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&view, &notch);
  const auto at = [ratio](int x, int y) {
    return std::pair<std::uint16_t, std::uint16_t>(x * ratio + 100, y * ratio + 200);
  };
  const std::vector<recorded_t> expected = {
      {1, at(10, 20).first, at(10, 20).second, 0},
      {2, at(10, 20).first, at(10, 20).second, 0},
      {4, at(1, 2).first, at(1, 2).second, 0},
      {0, at(5, 5).first, at(5, 5).second, 3},
  };
  EXPECT_EQ(session.events, expected);
}

TEST_F(remote_view_test, bad_cursor_pictures_are_refused_and_a_good_one_is_installed) {
  // Whatever earlier views left queued finds them gone.
  queue.run_pending();
  std::vector<std::uint8_t> pixels(16 * 16 * 4, 0xff);
  view.set_cursor({{pixels.data(), 16, 16, 8}, 0, 0});  // stride too short
  view.set_cursor({{nullptr, 16, 16, 64}, 0, 0});
  EXPECT_EQ(queue.posted_count(), 0u);
  view.set_cursor({{pixels.data(), 16, 16, 64}, 40, -3});
  EXPECT_TRUE(run_events_until([&] { return queue.posted_count() == 0; }));
  EXPECT_EQ(view.cursor().hotSpot(), QPoint(15, 0));
}

TEST_F(remote_view_test, key_events_reach_the_session_as_records) {
  recording_input_t session;
  view.set_key_session(&session);
  auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 x_code,
                  quint32 x_state, const QString& text) {
    QKeyEvent event(type, key, modifiers, x_code, 0, x_state, text);
    QCoreApplication::sendEvent(&view, &event);
  };
  send(QEvent::KeyPress, Qt::Key_A, {}, 38, 0, "a");
  send(QEvent::KeyRelease, Qt::Key_A, {}, 38, 0, "a");
  send(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, 38, 0x4, "\x01");
  send(QEvent::KeyPress, Qt::Key_Tab, {}, 23, 0, "\t");
  send(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, 38, 0x2, "A");
  send(QEvent::KeyPress, Qt::Key_Dead_Acute, {}, 48, 0, "");
  send(QEvent::KeyPress, Qt::Key_Eacute, {}, 26, 0, QString::fromUtf8("\u00e9"));
  const std::uint16_t a = *app::key_from_x_keycode(38);
  const std::uint16_t tab = *app::key_from_x_keycode(23);
  const std::uint16_t e = *app::key_from_x_keycode(26);
  using key_t = recording_input_t::key_t;
  const std::vector<key_t> expected = {
      {2, a, 0, 'a', false}, {2, a, 8, 'a', false}, {0, a, 0, 0, true},
      {0, tab, 0, 0, true},  {2, a, 1, 'A', false}, {2, e, 0, 0xe9, false},
  };
  EXPECT_EQ(session.keys, expected);
}

// Compose mode: letters go to the field, what the input method commits
// goes as text, and keys outside composition keep their way.
TEST_F(remote_view_test, in_compose_mode_the_input_methods_text_reaches_the_session) {
  recording_input_t session;
  view.set_key_session(&session);
  resize(400, 300);
  view.enable_string_compose(83);
  ASSERT_NE(view.string_compose(), nullptr);
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_G, {}, 42, 0, 0, "g");
  QCoreApplication::sendEvent(&view, &letter);
  // No input method runs here: the field types the letter itself.
  EXPECT_TRUE(session.keys.empty());
  EXPECT_EQ(session.texts, std::vector<std::string>{"g"});
  QInputMethodEvent composing(QStringLiteral("ㅎ"), {});
  QCoreApplication::sendEvent(&view.string_compose()->field(), &composing);
  QInputMethodEvent committed;
  committed.setCommitString(QStringLiteral("한"));
  QCoreApplication::sendEvent(&view.string_compose()->field(), &committed);
  EXPECT_EQ(session.texts, (std::vector<std::string>{"g", "한"}));
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, {}, 67, 0, 0, "");
  QCoreApplication::sendEvent(&view, &f1);
  ASSERT_EQ(session.keys.size(), 1u);
  EXPECT_EQ(session.keys[0].key, *app::key_from_x_keycode(67));
  view.disable_string_compose();
  QCoreApplication::sendEvent(&view, &letter);
  EXPECT_EQ(session.keys.size(), 2u);
}

}  // namespace
