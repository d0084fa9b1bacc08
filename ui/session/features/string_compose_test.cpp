// The compose field's rules, with real key events and the input method's
// own events (pre-edit and commit) on the field.
#include "ui/session/features/string_compose.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <vector>

#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

constexpr std::uint32_t korean = 83;
constexpr std::uint32_t japanese = 75;

QKeyEvent key(std::uint32_t x_code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, modifiers, x_code, 0, 0, QString());
}

void preedit(string_compose_t& compose, const QString& text) {
  QInputMethodEvent event(text, {});
  QCoreApplication::sendEvent(&compose.field(), &event);
}

void commit(string_compose_t& compose, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QCoreApplication::sendEvent(&compose.field(), &event);
}

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

struct fixture_t {
  explicit fixture_t(std::uint32_t layout) : compose(&host) {
    host.resize(400, 300);
    host.show();
    compose.set_layout(layout);
    compose.set_sink([this](const QString& text) { sent.push_back(text); });
  }
  QWidget host;
  string_compose_t compose;
  std::vector<QString> sent;
};

TEST(string_compose_test, the_rules_for_each_key) {
  const auto local = string_compose_t::local;
  const auto forward = string_compose_t::forward;
  struct case_t {
    const char* name;
    std::uint32_t layout;
    bool composing;
    QKeyEvent event;
    string_compose_t::result_t result;
    bool composition_kept;
  };
  const case_t cases[] = {
      {"Return while composing stays local", japanese, true, key(36), local, true},
      {"Korean: Return clears the composition and goes", korean, true, key(36), forward, false},
      {"Korean: Tab likewise", korean, true, key(23), forward, false},
      {"Return without a composition goes", japanese, false, key(36), forward, false},
      {"F1 clears and goes", japanese, true, key(67), forward, false},
      {"F12 goes", korean, false, key(96), forward, false},
      {"Escape while composing clears, stays local", japanese, true, key(9), local, false},
      {"Escape alone goes", japanese, false, key(9), forward, false},
      {"Backspace edits the composition", korean, true, key(22), local, true},
      {"Backspace alone goes", korean, false, key(22), forward, false},
      {"an arrow while composing stays local", korean, true, key(113), local, true},
      {"an arrow alone goes", korean, false, key(114), forward, false},
      {"Control with a letter goes and drops the composition", korean, true,
       key(38, Qt::ControlModifier), forward, false},
      {"Super with a letter goes", korean, false, key(38, Qt::MetaModifier), forward, false},
      {"Alt with a letter goes", korean, true, key(38, Qt::AltModifier), forward, false},
      {"a shifted letter stays local", korean, true, key(38, Qt::ShiftModifier), local, true},
      {"a letter starts composing", korean, false, key(38), local, false},
      {"space is a character key", korean, false, key(65), local, false},
      {"keypad keys go", korean, true, key(87), forward, true},
      {"Home goes", korean, false, key(110), forward, false},
      {"a modifier change goes", korean, true, key(50), forward, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    fixture_t f(c.layout);
    if (c.composing) {
      f.compose.start_editor();
      preedit(f.compose, QStringLiteral("ㅎ"));
      ASSERT_TRUE(f.compose.is_editing());
    }
    EXPECT_EQ(f.compose.process_event(c.event), c.result);
    settle();
    EXPECT_EQ(f.compose.is_editing(), c.composition_kept);
    EXPECT_TRUE(f.sent.empty());
  }
}

TEST(string_compose_test, a_letter_opens_the_field_and_the_commit_goes_as_text) {
  fixture_t f(korean);
  EXPECT_FALSE(f.compose.isVisible());
  EXPECT_EQ(f.compose.process_event(key(38)), string_compose_t::local);
  settle();
  EXPECT_TRUE(f.compose.isVisible());
  EXPECT_TRUE(f.compose.field().hasFocus() || !f.host.isActiveWindow());
  preedit(f.compose, QStringLiteral("하"));
  settle();
  EXPECT_TRUE(f.compose.is_editing());
  EXPECT_TRUE(f.sent.empty());
  // The input method commits one syllable and starts the next.
  QInputMethodEvent both(QStringLiteral("ㄴ"), {});
  both.setCommitString(QStringLiteral("한"));
  QCoreApplication::sendEvent(&f.compose.field(), &both);
  settle();
  EXPECT_EQ(f.sent, (std::vector<QString>{QStringLiteral("한")}));
  EXPECT_TRUE(f.compose.field().text().isEmpty());
  EXPECT_TRUE(f.compose.isVisible());
  commit(f.compose, QStringLiteral("글"));
  settle();
  EXPECT_EQ(f.sent, (std::vector<QString>{QStringLiteral("한"), QStringLiteral("글")}));
  // Nothing left: the field goes.
  EXPECT_FALSE(f.compose.isVisible());
}

TEST(string_compose_test, a_cancelled_composition_sends_nothing) {
  fixture_t f(japanese);
  f.compose.start_editor();
  preedit(f.compose, QStringLiteral("か"));
  EXPECT_EQ(f.compose.process_event(key(9)), string_compose_t::local);
  settle();
  EXPECT_TRUE(f.sent.empty());
  EXPECT_FALSE(f.compose.isVisible());
  EXPECT_TRUE(f.compose.field().preedit().isEmpty());
}

TEST(string_compose_test, the_layouts_that_compose) {
  for (std::uint32_t layout : {83u, 75u, 160u, 161u}) EXPECT_TRUE(layout_needs_compose(layout));
  for (std::uint32_t layout : {0u, 28u, 54u, 162u}) EXPECT_FALSE(layout_needs_compose(layout));
}

}  // namespace
}  // namespace ui
