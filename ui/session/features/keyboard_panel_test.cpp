// The on-screen keyboard on real widgets: key colours, keycaps of a real
// XKB layout (the test's own Xvfb with setxkbmap), latching, Fn and the
// order of releases, and a panel that keeps its place and never takes the
// focus from the window the keys go to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/xvfb_test_util.h"
#include "ui/session/features/keyboard_panel.h"
#include "ui/session/menus/fake_delegate_test_util.h"
#include "ui/session/menus/session_menus.h"
#include "ui/widgets/english_table_test_util.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/small_widgets.h"

namespace ui {
namespace {

using events_t = std::vector<panel_key_event_t>;

// The mouse events go straight to the widget, so the key need not be on screen. A null key fails
// the test but returns only from this helper, not from the calling test.
void click(key_view_t* key) {
  ASSERT_NE(key, nullptr);
  QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());
}

// A keyboard whose events are kept.
struct recorded_keyboard_t {
  explicit recorded_keyboard_t(platform::i_keycap_source_t* keycaps = nullptr) : keyboard(keycaps) {
    keyboard.resize(keyboard_window_controller_t::panel_width,
                    keyboard_window_controller_t::panel_height);
    // Set in the body, when `events` already exists. The lambda holds `this`, so the recorder has
    // to stay where it was built.
    keyboard.set_delegate([this](const panel_key_event_t& e) { events.push_back(e); });
  }
  // Empties the record, so each expectation sees only what happened since the last call.
  events_t take() { return std::exchange(events, {}); }
  keyboard_view_controller_t keyboard;
  events_t events;
};

// Checks the order of precedence between states: pressed wins over held, and held wins over hover.
TEST(key_views_test, colours_follow_the_state_table) {
  const QColor white(Qt::white);
  const QColor red(Qt::red);
  QColor tint = red;
  // Only a held sticky key gets this translucent red; a held key that isn't sticky keeps the idle
  // grey behind its red border.
  tint.setAlphaF(0.15f);
  struct case_t {
    const char* name;
    bool hover, pressed, hold, sticky;
    QColor border, background;
  };
  const case_t cases[] = {
      {"idle", false, false, false, false, grey_600(), grey_800()},
      {"hover", true, false, false, false, white, grey_700()},
      {"held, hovered keeps the idle background", true, false, true, false, red, grey_800()},
      {"held sticky", false, false, true, true, red, tint},
      {"pressed while held", false, true, true, true, white, grey_600()},
      {"pressed", true, true, false, false, white, grey_600()},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // A new key for each case, so that no state carries over from the one before.
    modifier_key_view_t key;
    key.set_sticky(c.sticky);
    key.set_hover(c.hover);
    key.set_pressed(c.pressed);
    key.set_hold(c.hold);
    EXPECT_EQ(key.colours().border, c.border);
    EXPECT_EQ(key.colours().background, c.background);
  }
}

// Qt sends the release to the widget that took the press, even when the pointer has left it. The
// key must then still report its key-up, or the peer would keep the key down.
TEST(key_views_test, a_release_off_the_key_still_lets_go) {
  character_key_view_t key;
  key.resize(30, 30);
  key.set_key_code(0);
  std::vector<int> ups;
  key.key_up_handler = [&ups](std::uint16_t code) { ups.push_back(code); };
  key.set_hover(true);
  QTest::mousePress(&key, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
  EXPECT_TRUE(key.pressed());
  // The point (80, 80) lies outside the 30 by 30 key, which is why hover is expected to end along
  // with the press.
  QTest::mouseRelease(&key, Qt::LeftButton, Qt::NoModifier, QPoint(80, 80));
  EXPECT_FALSE(key.pressed());
  EXPECT_FALSE(key.hover());
  EXPECT_EQ(ups, std::vector<int>{0});
}

// The group lists keep the order of the rows, and other code depends on it: the function keys' Qt
// codes are counted from their position. The sizes add up to the whole keyboard: 47 + 12 + 7 + 9 +
// 2 = 77.
TEST(keyboard_rows_test, groups_are_cut_from_the_rows) {
  const key_groups_t& g = key_groups();
  EXPECT_EQ(g.characters.size(), 47u);
  EXPECT_EQ(g.functions.size(), 12u);
  EXPECT_EQ(g.helpers, (std::vector<std::uint16_t>{51, 48, 36, 126, 123, 125, 124}));
  EXPECT_EQ(g.modifiers, (std::vector<std::uint16_t>{57, 56, 60, 63, 59, 58, 55, 54, 61}));
  EXPECT_EQ(g.statics, (std::vector<std::uint16_t>{53, 49}));
  EXPECT_EQ(g.characters.front(), 50);
  EXPECT_EQ(g.characters.back(), 44);
  recorded_keyboard_t r;
  EXPECT_EQ(r.keyboard.key_count(), 77u);
  // The flag bits are 0x10000 Caps Lock, 0x20000 Shift, 0x40000 Control, 0x80000 Option, 0x100000
  // Command and 0x800000 Fn. Shift hides Caps Lock, so 0x30000 gives 2 like 0x20000; Command hides
  // Option, so 0x180000 gives 3; Control with Fn, 0x840000, stays at 0.
  struct mode_case_t {
    std::uint64_t flags;
    std::uint32_t mode;
  };
  for (const mode_case_t& c : {mode_case_t{0, 0},
                               {0x10000, 1},
                               {0x20000, 2},
                               {0x30000, 2},
                               {0x100000, 3},
                               {0x120000, 4},
                               {0x180000, 3},
                               {0x80000, 5},
                               {0xa0000, 6},
                               {0xb0000, 6},
                               {0x90000, 7},
                               {0x840000, 0}}) {
    EXPECT_EQ(keycap_mode_of(c.flags), c.mode) << std::hex << c.flags;
  }
}

// A click on a modifier sends only its key-down and latches it. The next character click uses the
// latch up, so two clicks make four events.
TEST(keyboard_view_controller_test, a_latched_shift_goes_before_the_letter_and_lets_go_after) {
  recorded_keyboard_t r;
  click(r.keyboard.key_view(mac_key_shift));
  // Left and right Shift share one flag, so both light up although only the left one was clicked.
  EXPECT_TRUE(r.keyboard.modifier_key(mac_key_shift)->hold());
  EXPECT_TRUE(r.keyboard.modifier_key(mac_key_right_shift)->hold());
  EXPECT_EQ(r.keyboard.character_key(0)->keycap_mode(), 2u);
  click(r.keyboard.key_view(0));
  // Shift is released between the letter's down and up. The letter goes down with 0x20000 and
  // comes up with 0, because the flags are already clear by then.
  EXPECT_EQ(r.take(),
            (events_t{{56, true, 0x20000}, {0, true, 0x20000}, {56, false, 0}, {0, false, 0}}));
  EXPECT_FALSE(r.keyboard.modifier_key(mac_key_shift)->hold());
  EXPECT_EQ(r.keyboard.character_key(0)->keycap_mode(), 0u);
}

TEST(keyboard_view_controller_test, a_right_hand_modifier_is_let_go_with_its_own_key) {
  recorded_keyboard_t r;
  click(r.keyboard.key_view(mac_key_right_shift));
  click(r.keyboard.key_view(12));
  // The peer saw the right Shift go down: the same key comes up.
  EXPECT_EQ(r.take(),
            (events_t{{60, true, 0x20000}, {12, true, 0x20000}, {60, false, 0}, {12, false, 0}}));
  // Both Option keys stand for the same flag, so clicking the left one ends the latch made by the
  // right one. The release carries code 61, the key that went down, and not 58.
  click(r.keyboard.key_view(mac_key_right_option));
  click(r.keyboard.key_view(mac_key_option));
  EXPECT_EQ(r.take(), (events_t{{61, true, 0x80000}, {61, false, 0}}));
}

// Goes through the kinds of key that do not use up a latch, in one recorder: each part starts with
// the modifiers the previous part left behind.
TEST(keyboard_view_controller_test, latching_rules_per_kind_of_key) {
  recorded_keyboard_t r;
  // Caps Lock stays through clicks; only its second click releases it.
  click(r.keyboard.key_view(mac_key_caps_lock));
  EXPECT_TRUE(r.keyboard.modifier_key(mac_key_caps_lock)->sticky());
  click(r.keyboard.key_view(0));
  click(r.keyboard.key_view(1));
  EXPECT_EQ(r.keyboard.modifier_flags(), key_flag_caps_lock);
  click(r.keyboard.key_view(mac_key_caps_lock));
  // Both letters go down and come up with 0x10000, as Caps Lock is still on; its own release is
  // the last event and carries no flags.
  EXPECT_EQ(r.take(), (events_t{{57, true, 0x10000},
                                {0, true, 0x10000},
                                {0, false, 0x10000},
                                {1, true, 0x10000},
                                {1, false, 0x10000},
                                {57, false, 0}}));
  // Escape and space let go with no flags and leave the modifiers latched.
  click(r.keyboard.key_view(mac_key_control));
  click(r.keyboard.key_view(mac_key_escape));
  click(r.keyboard.key_view(mac_key_space));
  EXPECT_EQ(r.take(), (events_t{{59, true, 0x40000},
                                {53, true, 0x40000},
                                {53, false, 0},
                                {49, true, 0x40000},
                                {49, false, 0}}));
  // The zero flags in the key-ups above describe those events only: Control is still latched here.
  EXPECT_EQ(r.keyboard.modifier_flags(), key_flag_control);
  // Arrows keep them too, so shift-arrow repeats.
  click(r.keyboard.key_view(mac_key_control));
  click(r.keyboard.key_view(mac_key_shift));
  click(r.keyboard.key_view(123));
  click(r.keyboard.key_view(123));
  EXPECT_EQ(r.take(), (events_t{{59, false, 0},
                                {56, true, 0x20000},
                                {123, true, 0x20000},
                                {123, false, 0x20000},
                                {123, true, 0x20000},
                                {123, false, 0x20000}}));
}

// On the Mac keyboard a function key is dead until Fn is latched: the first click sends nothing at
// all and the label stays grey.
TEST(keyboard_view_controller_test, function_keys_answer_only_while_fn_is_latched) {
  recorded_keyboard_t r;
  function_key_view_t* f1 = r.keyboard.function_key(122);
  click(f1);
  EXPECT_TRUE(r.take().empty());
  EXPECT_EQ(f1->text_colour(), grey_500());
  click(r.keyboard.key_view(mac_key_fn));
  EXPECT_EQ(f1->keycap_mode(), 1u);
  EXPECT_EQ(f1->text_colour(), QColor(Qt::white));
  // The latch also changes other keys' labels: delete shows its forward form while Fn is on.
  EXPECT_EQ(r.keyboard.helper_key(51)->shown_symbol(), "delete.forward");
  click(f1);
  // The key code stays 122 and Fn travels as the flag 0x800000. As with Shift, Fn is let go before
  // the function key comes up, and the labels then fall back.
  EXPECT_EQ(
      r.take(),
      (events_t{{63, true, 0x800000}, {122, true, 0x800000}, {63, false, 0}, {122, false, 0}}));
  EXPECT_EQ(f1->keycap_mode(), 0u);
  EXPECT_FALSE(f1->pressed());
  EXPECT_EQ(r.keyboard.helper_key(51)->shown_symbol(), "delete.backward");
}

TEST(keyboard_view_controller_test, a_key_up_releases_the_modifiers_in_order_and_keeps_caps_lock) {
  recorded_keyboard_t r;
  // Latches all six flags: 0x100000 + 0x80000 + 0x40000 + 0x800000 + 0x20000 + 0x10000 = 0x9f0000.
  for (std::uint16_t key : {mac_key_command, mac_key_option, mac_key_control, mac_key_fn,
                            mac_key_shift, mac_key_caps_lock}) {
    click(r.keyboard.key_view(key));
  }
  // Drops the six key-downs, so the list below starts with the letter.
  r.take();
  click(r.keyboard.key_view(0));
  // Each release carries the flags that remain after it. Shift takes 0x20000 off 0x9f0000 and
  // leaves 0x9d0000, then Fn, Control, Option and Command follow. Caps Lock is never released, so
  // the letter comes up with 0x10000.
  EXPECT_EQ(r.take(), (events_t{{0, true, 0x9f0000},
                                {56, false, 0x9d0000},
                                {63, false, 0x1d0000},
                                {59, false, 0x190000},
                                {58, false, 0x110000},
                                {55, false, 0x10000},
                                {0, false, 0x10000}}));
}

// With neither a delegate nor a keycap source a click must still run through without a crash and
// leave no flags set.
TEST(keyboard_view_controller_test, a_gone_delegate_gets_nothing) {
  keyboard_view_controller_t keyboard(nullptr);
  keyboard.resize(520, 232);
  click(keyboard.key_view(0));
  EXPECT_EQ(keyboard.modifier_flags(), 0u);
}

// Gives each test its own X server with a known US layout. Where the server or setxkbmap is not
// available the test is skipped, not failed.
class keyboard_layout_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
    if (std::system("setxkbmap -layout us 2>/dev/null") != 0) GTEST_SKIP() << "no setxkbmap";
    keycaps_ = platform::make_x11_keycap_source();
    ASSERT_NE(keycaps_, nullptr);
  }
  // Declared before the keycap source, so the server starts first and outlives the source that is
  // connected to it.
  platform::test::xvfb_server_t server_{"640x480x24"};
  std::unique_ptr<platform::i_keycap_source_t> keycaps_;
};

// What a character key shows: two labels, or one with `secondary` left empty.
struct shown_t {
  bool dual;
  QString main;
  QString secondary;
  bool operator==(const shown_t&) const = default;
};

// Lets a failed EXPECT_EQ print the labels instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const shown_t& s) {
  return out << (s.dual ? "dual " : "single ") << s.main.toStdString() << " "
             << s.secondary.toStdString();
}

shown_t shown(const character_key_view_t* key) {
  if (key->shows_dual()) {
    return {true, key->dual_view().string_value(), key->dual_view().secondary_string_value()};
  }
  return {false, key->text_view().string_value(), {}};
}

// Sets flags directly and reads the labels back, so only the choice of keycaps is tested and no
// key events are involved. Key codes name positions: 16 is the key that types y on the US layout
// and z on the German one.
TEST_F(keyboard_layout_test, keycaps_of_a_us_and_a_german_layout_in_every_mode) {
  recorded_keyboard_t r(keycaps_.get());
  struct case_t {
    const char* layout;
    std::uint64_t flags;
    std::uint16_t key;
    shown_t expected;
  };
  const case_t cases[] = {
      {"us", 0, 18, {true, "1", "!"}},
      {"us", 0, 0, {false, "a", {}}},
      {"us", 0x20000, 18, {false, "!", {}}},
      {"us", 0x20000, 0, {false, "A", {}}},
      {"us", 0x10000, 0, {false, "A", {}}},
      {"us", 0x10000, 18, {true, "1", "!"}},
      // Caps Lock and Shift together show the shift keycaps.
      {"us", 0x30000, 0, {false, "A", {}}},
      {"us", 0x100000, 0, {false, "a", {}}},
      {"us", 0x120000, 0, {false, "A", {}}},
      // Control and Fn never change the keycaps.
      {"us", 0x840000, 18, {true, "1", "!"}},
      {"de", 0, 16, {false, "z", {}}},
      {"de", 0, 33, {false, "ü", {}}},
      {"de", 0, 18, {true, "1", "!"}},
      {"de", 0x20000, 50, {false, "°", {}}},
      // Q and q differ only in case: one label in the option mode too.
      {"de", 0x80000, 12, {false, "@", {}}},
      {"de", 0x80000, 18, {true, "¹", "¡"}},
      {"de", 0xa0000, 12, {false, "Ω", {}}},
      {"de", 0x90000, 12, {false, "@", {}}},
      {"de", 0xb0000, 12, {false, "Ω", {}}},
      // Command wins over Option.
      {"de", 0x180000, 12, {false, "q", {}}},
      {"de", 0x10000, 33, {false, "Ü", {}}},
  };
  // Starts as the layout SetUp() chose. Because the cases are grouped by layout, setxkbmap runs
  // just once, at the first German case.
  std::string layout = "us";
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.flags) + " " +
                 std::to_string(c.key));
    if (layout != c.layout) {
      layout = c.layout;
      ASSERT_EQ(std::system(("setxkbmap -layout " + layout + " 2>/dev/null").c_str()), 0);
      // This loop never runs the event loop, so the notice of the layout change cannot arrive and
      // the keycaps are reloaded by hand.
      r.keyboard.refresh();
    }
    r.keyboard.set_modifier_flags(c.flags);
    EXPECT_EQ(shown(r.keyboard.character_key(c.key)), c.expected);
  }
}

// A layout change resets the labels but not the latched modifiers, so labels and flags disagree
// until the next modifier click.
TEST_F(keyboard_layout_test, a_layout_change_shows_plain_keycaps_until_the_flags_change) {
  recorded_keyboard_t r(keycaps_.get());
  const std::string us = r.keyboard.current_keyboard_id();
  click(r.keyboard.key_view(mac_key_shift));
  EXPECT_EQ(shown(r.keyboard.character_key(16)), (shown_t{false, "Y", {}}));
  ASSERT_EQ(std::system("setxkbmap -layout de 2>/dev/null"), 0);
  // The layout source's notice reaches the keyboard through the event loop.
  ASSERT_TRUE(testing::run_events_until([&] { return r.keyboard.current_keyboard_id() != us; }));
  // Lower case although Shift was clicked before: the labels are back in the plain mode.
  EXPECT_EQ(shown(r.keyboard.character_key(16)), (shown_t{false, "z", {}}));
  click(r.keyboard.key_view(mac_key_option));
  // Shift is still latched, so the click on Option sets both flags, and the yen sign is what this
  // key types on the German layout with the two together.
  EXPECT_EQ(shown(r.keyboard.character_key(16)), (shown_t{false, "¥", {}}));
}

// Runs the whole path, from a mouse click on a key to text in a line edit. The controller gets no
// target function, so the events go to whichever window has the focus.
TEST_F(keyboard_layout_test, panel_clicks_reach_the_focused_window_as_its_key_events) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  window.show();
  window.activateWindow();
  field->setFocus();
  // Activation is asynchronous; clicking before the field has the focus would send the keys
  // nowhere useful.
  ASSERT_TRUE(testing::run_events_until([&] { return field->hasFocus(); }));
  keyboard_window_controller_t controller(keycaps_.get());
  controller.show();
  EXPECT_TRUE(controller.panel().windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(controller.panel().testAttribute(Qt::WA_ShowWithoutActivating));
  keyboard_view_controller_t& keys = controller.keyboard();
  click(keys.key_view(mac_key_shift));
  click(keys.key_view(4));
  click(keys.key_view(34));
  click(keys.key_view(18));
  // Shift applies to the first letter only: key 4 types "H", then 34 types "i" and 18 types "1"
  // with the latch gone.
  EXPECT_EQ(field->text(), "Hi1");
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), field);
  // Only the first show() centres the panel, so a move must survive closing and opening again.
  controller.panel().move(40, 50);
  controller.close();
  controller.show();
  EXPECT_EQ(controller.panel().pos(), QPoint(40, 50));
  EXPECT_EQ(controller.panel().size(), QSize(520, 232));
}

// Each row gives a panel event and the X keycode, Qt key, modifiers, native state and text
// expected from it.
TEST(keyboard_panel_test, panel_events_are_x_key_events_of_the_key) {
  struct case_t {
    panel_key_event_t event;
    quint32 scan_code;
    int qt_key;
    Qt::KeyboardModifiers modifiers;
    quint32 state;
    const char* text;
  };
  const case_t cases[] = {
      {{56, true, 0x20000}, 50, Qt::Key_Shift, Qt::NoModifier, 0x1, ""},
      {{0, true, 0x1c0000},
       38,
       Qt::Key_unknown,
       Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier,
       0xcc,
       ""},
      {{48, true, 0}, 23, Qt::Key_Tab, Qt::NoModifier, 0, "\t"},
      {{57, true, 0x10000}, 66, Qt::Key_CapsLock, Qt::NoModifier, 0x2, ""},
      {{122, false, 0}, 67, Qt::Key_F1, Qt::NoModifier, 0, ""},
      {{55, true, 0x100000}, 133, Qt::Key_Meta, Qt::NoModifier, 0x40, ""},
      {{61, true, 0x80000},
       108,
       Qt::Key_AltGr,
       Qt::AltModifier | Qt::GroupSwitchModifier,
       0x88,
       ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.scan_code);
    // No keycap source: only keys with a fixed text, such as Tab, carry any.
    const auto key = key_event_of(c.event, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->type(), c.event.down ? QEvent::KeyPress : QEvent::KeyRelease);
    EXPECT_EQ(key->nativeScanCode(), c.scan_code);
    EXPECT_EQ(key->key(), c.qt_key);
    EXPECT_EQ(key->modifiers(), c.modifiers);
    EXPECT_EQ(key->nativeModifiers(), c.state);
    EXPECT_EQ(key->text(), QString::fromUtf8(c.text));
  }
  // X has no Fn key.
  EXPECT_EQ(key_event_of({63, true, 0x800000}, nullptr), nullptr);
}

// Closing only hides the panel, so triggering the item again has to bring back the same
// controller, and with it the place the user chose.
TEST(keyboard_panel_test, the_keyboard_menu_opens_one_panel_and_keeps_it) {
  testing::table_texts_t texts(testing::english_table());
  keyboard_menu_t menu(texts);
  menu.rebuild();
  QAction* item = nullptr;
  // The item is found by its translated label, so the lookup needs the same text table the menu
  // was built with.
  for (QAction* a : menu.actions()) {
    if (a->text() ==
        QString::fromStdString(texts.translate("tq.menu.keyboard.show_keyboard").c_str()))
      item = a;
  }
  ASSERT_NE(item, nullptr);
  item->trigger();
  keyboard_window_controller_t* first = menu.keyboard_window();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->panel().isVisible());
  first->close();
  item->trigger();
  EXPECT_EQ(menu.keyboard_window(), first);
  EXPECT_TRUE(first->panel().isVisible());
}

// The keyboard follows the peer's system: a Linux peer gets a PC keyboard
// (Ctrl, Super, Alt, AltGr in that order, no Fn, live function keys), a
// macOS peer the Mac one, from the same menu item.
TEST(keyboard_panel_test, the_menu_opens_the_keyboard_of_the_peers_system) {
  testing::table_texts_t texts(testing::english_table());
  keyboard_menu_t menu(texts);
  auto session = std::make_shared<testing::fake_delegate_t>();
  // The value 2 leads to the PC keyboard and 4, set further down, to the Mac one. The test keeps
  // its own pointer to the session so it can change this while the menu is in use.
  session->system = 2;
  menu.set_delegate(session);
  menu.rebuild();
  QAction* item = nullptr;
  for (QAction* a : menu.actions()) {
    if (a->text() ==
        QString::fromStdString(texts.translate("tq.menu.keyboard.show_keyboard").c_str()))
      item = a;
  }
  ASSERT_NE(item, nullptr);
  item->trigger();
  ASSERT_NE(menu.keyboard_window(), nullptr);
  keyboard_view_controller_t& keyboard = menu.keyboard_window()->keyboard();
  events_t events;
  // Replaces the delegate the controller installed, so clicks are recorded here and no longer sent
  // to the focused window.
  keyboard.set_delegate([&](const panel_key_event_t& e) { events.push_back(e); });
  auto glyph = [&](std::uint16_t code) {
    return symbol_glyph(keyboard.modifier_key(code)->symbol_name());
  };
  auto left = [&](std::uint16_t code) { return keyboard.key_view(code)->geometry().left(); };
  EXPECT_TRUE(keyboard.pc_style());
  EXPECT_EQ(glyph(mac_key_control), "Ctrl");
  EXPECT_EQ(glyph(mac_key_command), "Super");
  EXPECT_EQ(glyph(mac_key_option), "Alt");
  EXPECT_EQ(glyph(mac_key_right_option), "AltGr");
  // Asks whether the key would show if the panel did, so the answer does not depend on the panel
  // being on screen.
  EXPECT_FALSE(keyboard.key_view(mac_key_fn)->isVisibleTo(&menu.keyboard_window()->panel()));
  // These four comparisons chain up to one order from left to right: Ctrl, Super, Alt, space,
  // AltGr.
  EXPECT_LT(left(mac_key_control), left(mac_key_command));
  EXPECT_LT(left(mac_key_command), left(mac_key_option));
  EXPECT_LT(left(mac_key_option), left(mac_key_space));
  EXPECT_LT(left(mac_key_space), left(mac_key_right_option));
  // Every modifier's word fits its key.
  for (const std::uint16_t code : key_groups().modifiers) {
    // Fn is hidden in this style, so its width says nothing.
    if (code == mac_key_fn) continue;
    const auto* label = keyboard.modifier_key(code)->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
              keyboard.key_view(code)->width())
        << label->text().toStdString();
  }
  // F1 answers without Fn.
  click(keyboard.function_key(122));
  // The events carry no flags and there are just two of them, whereas the Mac keyboard needs a
  // latched Fn and sends its down and up as well.
  EXPECT_EQ(events, (events_t{{122, true, 0}, {122, false, 0}}));

  // The open window switches style when the item is triggered again; `keyboard` must still refer
  // to the same view for the checks below.
  session->system = 4;
  item->trigger();
  EXPECT_FALSE(keyboard.pc_style());
  EXPECT_EQ(glyph(mac_key_command), "\u2318");
  EXPECT_TRUE(keyboard.key_view(mac_key_fn)->isVisibleTo(&menu.keyboard_window()->panel()));
  // On the Mac keyboard Option stands left of Command, the reverse of Super and Alt above.
  EXPECT_LT(left(mac_key_option), left(mac_key_command));
  menu.keyboard_window()->close();
}

}  // namespace
}  // namespace ui
