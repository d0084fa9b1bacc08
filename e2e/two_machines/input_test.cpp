// B's keys, pointer and typed text on A, and clipboard text both ways.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

TEST_F(two_machines_test, keys_and_pointer_from_b_reach_a_window_on_a) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  // Two places in turn, so a pointer that was already there proves nothing.
  for (const auto& [x, y] : {std::pair{37, 23}, std::pair{101, 77}}) {
    ASSERT_TRUE(b_command(s, "pointer " + std::to_string(x) + " " + std::to_string(y)));
    int at_x = -1;
    int at_y = -1;
    const bool moved = wait_until(
        [&] {
          std::tie(at_x, at_y) = a_screen.pointer();
          return at_x == x && at_y == y;
        },
        3000);
    ASSERT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
    EXPECT_TRUE(moved) << "A's pointer at " << at_x << "," << at_y << session_report(s);
  }
  // Keys and a click typed on B land in a focused window on A as the
  // server's own layout reads them. B names program key numbers; A's
  // backend presses the X key codes of its keyboard table.
  x_test_window_t window(s.a.display(), s.a.netns_fd(), 200, 150, 160, 120);
  ASSERT_TRUE(window.ready());
  const struct {
    const char* name;
    std::vector<std::string> commands;
    std::vector<x_input_seen_t> expected;
  } cases[] = {
      {"a letter",
       {"key 47 down", "key 47 up"},
       {{KeyPress, 38, XK_a, 0}, {KeyRelease, 38, XK_a, 0}}},
      {"with Shift held",
       {"key 59 down", "key 47 down", "key 47 up", "key 59 up"},
       {{KeyPress, 50, XK_Shift_L, 0},
        {KeyPress, 38, XK_A, ShiftMask},
        {KeyRelease, 38, XK_A, ShiftMask},
        {KeyRelease, 50, XK_Shift_L, ShiftMask}}},
      {"return and escape",
       {"key 58 down", "key 58 up", "key 2 down", "key 2 up"},
       {{KeyPress, 36, XK_Return, 0},
        {KeyRelease, 36, XK_Return, 0},
        {KeyPress, 9, XK_Escape, 0},
        {KeyRelease, 9, XK_Escape, 0}}},
      {"a click inside the window",
       {"click 250 200 1"},
       {{ButtonPress, 1, 0, 0, 250, 200}, {ButtonRelease, 1, 0, Button1Mask, 250, 200}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(window.focused());
    for (const std::string& command : c.commands) ASSERT_TRUE(b_command(s, command));
    const std::vector<x_input_seen_t> seen = window.take(c.expected.size(), 3000);
    EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
    ASSERT_EQ(seen.size(), c.expected.size()) << session_report(s);
    expect_inputs(seen, c.expected);
  }
}

// Text typed on B arrives on A as it was written, with A's Caps Lock on,
// also characters A's layout lacks.
TEST_F(two_machines_test, text_typed_on_b_arrives_whole_under_a_caps_lock_on_a) {
  KV_NEED_SESSION();
  world_t& s = w();
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  ASSERT_TRUE(a_screen.open());
  x_test_window_t window(s.a.display(), s.a.netns_fd(), 200, 150, 160, 120);
  ASSERT_TRUE(window.ready());
  a_screen.lock_caps(true);
  // CJK characters from U+4E00 in UTF-8, read as their Unicode keysyms.
  std::string text = "aB";
  std::vector<KeySym> expected = {XK_a, XK_a, XK_B};
  for (std::uint32_t c = 0x4e00; c < 0x4e0c; ++c) {
    text += static_cast<char>(0xe0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    text += static_cast<char>(0x80 | (c & 0x3f));
    expected.push_back(0x01000000 | c);
  }
  // B's own lock is off: the key comes in lower case, the text as typed.
  for (const std::string& command :
       {std::string("key 47 down"), std::string("key 47 up"), "text " + text,
        std::string("key 2 down"), std::string("key 2 up")}) {
    ASSERT_TRUE(b_command(s, command));
  }
  std::vector<KeySym> typed;
  for (int round = 0; round < 200; ++round) {
    const std::vector<x_input_seen_t> seen = window.take(1, 10000);
    if (seen.empty()) break;
    if (seen[0].type != KeyPress) continue;
    if (seen[0].sym == XK_Escape) break;
    if (seen[0].sym != XK_Shift_L && seen[0].sym != XK_Caps_Lock) typed.push_back(seen[0].sym);
  }
  a_screen.lock_caps(false);
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
  EXPECT_EQ(typed, expected) << session_report(s);
}

TEST_F(two_machines_test, clipboard_text_copied_on_either_side_arrives_on_the_other) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::string run = std::to_string(::getpid());
  // B's frontend copies onto B's desktop clipboard; A's backend puts what
  // arrives on A's. Text beyond ASCII, as the channel carries UTF-16.
  const std::string from_b = "copied on B \xc3\xa4\xe2\x9c\x93 " + run;
  ASSERT_TRUE(b_command(s, "clipboard " + from_b));
  std::optional<std::string> on_a;
  EXPECT_TRUE(wait_until(
      [&] {
        on_a = x_clipboard_text(s.a.display(), s.a.netns_fd(), 300);
        return on_a == from_b;
      },
      8000))
      << "A's clipboard: " << on_a.value_or("(none)") << session_report(s);
  EXPECT_EQ(x_clipboard_text(s.b.display(), s.b.netns_fd()), from_b);
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);

  // A program on A copies; B's desktop clipboard gets it.
  const std::string from_a = "copied on A\tline one\nline two " + run;
  x_clipboard_owner_t owner(s.a.display(), s.a.netns_fd(), from_a);
  ASSERT_TRUE(owner.owning());
  std::optional<std::string> on_b;
  EXPECT_TRUE(wait_until(
      [&] {
        on_b = x_clipboard_text(s.b.display(), s.b.netns_fd(), 300);
        return on_b == from_a;
      },
      8000))
      << "B's clipboard: " << on_b.value_or("(none)") << " (A's owner served " << owner.served()
      << " requests)" << session_report(s);
}

}  // namespace
}  // namespace e2e
