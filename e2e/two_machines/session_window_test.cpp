// B's session window: it shows A and drives it through its menus and
// dialogs.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// B's user opens the session in a window of B's desktop: A's picture shows
// there, as B's X server holds it, and B's pointer and keys in the window
// reach a window on A. Runs after the headless frontend above has ended
// (one frontend per user).
// A's picture against B's screen where B's window fits it into the rows
// below `drop`, aspect kept and centred: PSNR of 8x8 block means of the
// fitted rectangle against the same places of A's picture, so that the
// scaling's filter and fine noise do not count.
double psnr_fitted(const rgb_image_t& seen, const rgb_image_t& shown, int drop) {
  if (seen.empty() || shown.empty() || drop <= 0 || drop >= seen.height) return -1;
  const int rows = seen.height - drop;
  const double scale = std::min(static_cast<double>(seen.width) / shown.width,
                                static_cast<double>(rows) / shown.height);
  const int w = static_cast<int>(shown.width * scale);
  const int h = static_cast<int>(shown.height * scale);
  const int ox = (seen.width - w) / 2;
  const int oy = drop + (rows - h) / 2;
  auto mean = [](const rgb_image_t& image, int x0, int y0, int x1, int y1, int channel) {
    double sum = 0;
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x, ++n)
        sum += image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3 + channel];
    return n > 0 ? sum / n : 0.0;
  };
  double sum = 0;
  std::size_t count = 0;
  // Blocks well inside the rectangle: its edges are the filter's.
  for (int by = 8; by + 16 <= h; by += 8) {
    for (int bx = 8; bx + 16 <= w; bx += 8) {
      for (int c = 0; c < 3; ++c) {
        const double a = mean(seen, ox + bx, oy + by, ox + bx + 8, oy + by + 8, c);
        const double b =
            mean(shown, static_cast<int>(bx / scale), static_cast<int>(by / scale),
                 static_cast<int>((bx + 8) / scale), static_cast<int>((by + 8) / scale), c);
        sum += (a - b) * (a - b);
        ++count;
      }
    }
  }
  if (count == 0) return -1;
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * count / sum);
}

// A port on B the tunnel dialog's rule opens, free of the rules B kept
// from the tunnel stages.
constexpr std::uint16_t dialog_port = 47005;

// B's user opens the tunnel dialog from the Actions menu, makes its first
// forward rule lead the dialog's port on B to `port` on A's loopback and
// saves; an empty text once a connection through it echoes, else what
// went wrong.
std::string b_dialog_forwards_to(world_t& s, x_screen_t& screen, std::uint16_t port) {
  // The menu's and the dialog's windows come and go while the focus is
  // asked for: a window gone meanwhile is no error here.
  const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::shared_ptr<void> restore(nullptr, [before](void*) { XSetErrorHandler(before); });
  const std::size_t mark = s.b.service_log().size();
  if (std::string problem = choose_b_menu_item(s, screen, "Actions", "TCP Tunnels");
      !problem.empty()) {
    return problem;
  }
  // Row 0 is the forward header, row 1 the first forward rule (kept or
  // blank); columns 1, 3, 4: local port, remote host, remote port.
  const std::string line = "The tunnel dialog shows:";
  std::optional<std::pair<int, int>> local, host, remote, save;
  wait_until(
      [&] {
        const std::string log = s.b.service_log();
        local = logged_place(log, mark, line, "r1c1");
        host = logged_place(log, mark, line, "r1c3");
        remote = logged_place(log, mark, line, "r1c4");
        save = logged_place(log, mark, line, "save");
        return local && host && remote && save;
      },
      10000);
  if (!local || !host || !remote || !save) return "the tunnel dialog showed no forward rule";
  Display* b = screen.display();
  if (!wait_until([&] { return focused_title(b) == "TCP tunnels"; }, 10000)) {
    return "the tunnel dialog never took the focus (" + focused_title(b) + ")";
  }
  const KeyCode control = XKeysymToKeycode(b, XK_Control_L);
  const KeyCode a_key = XKeysymToKeycode(b, XK_a);
  const std::pair<std::pair<int, int>, std::string> entries[] = {
      {*local, std::to_string(dialog_port)}, {*host, "localhost"}, {*remote, std::to_string(port)}};
  for (const auto& [at, text] : entries) {
    // A click puts the caret in the field; Control+A then typing replaces
    // a kept rule's text.
    click_at(b, at.first, at.second);
    XTestFakeKeyEvent(b, control, True, 0);
    XTestFakeKeyEvent(b, a_key, True, 0);
    XTestFakeKeyEvent(b, a_key, False, 0);
    XTestFakeKeyEvent(b, control, False, 0);
    if (!type_text(b, text)) return "no key for " + text;
  }
  click_at(b, save->first, save->second);
  const bool echoed = wait_until(
      [&] {
        return tcp_exchange(s.network, network_t::machine_b, dialog_port, "dialog", 2000).got ==
               "dialog";
      },
      20000);
  return echoed ? std::string() : "nothing echoed through B's port " + std::to_string(dialog_port);
}

TEST_F(two_machines_test, a_session_window_on_b_shows_a_and_drives_it) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  // A's console user, whose frontend starts A's backend (run alone, this
  // stage starts it itself).
  ASSERT_TRUE(a_registered_with_its_frontend(s)) << describe(s.a);
  if (s.b_frontend != nullptr && s.b_frontend->running()) {
    GTEST_SKIP() << "B's headless frontend still runs (the stages above)";
  }
  x_screen_t a_screen(s.a.display(), s.a.netns_fd());
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(a_screen.open());
  ASSERT_TRUE(b_screen.open());
  // A's own frontend shows its main window on A's desktop: covered, out of
  // the way of the picture the session is to show.
  wait_until([&] { return a_screen.shown_top_levels() > 0; }, 5000);
  a_screen.cover();
  a_screen.draw_test_picture(7);
  const rgb_image_t shown = a_screen.grab();
  ASSERT_FALSE(shown.empty());
  s.b_output_mark = s.b.output_of("frontend").size();
  // Unscaled: the window fills B's screen (of A's size) below its toolbar
  // and shows the picture at 1:1 from its top rows. The rows it overhangs
  // scroll into view at the window's edges only, so the clicks below, away
  // from the edges, land where the picture stands (across the whole view,
  // the default, the picture would follow the pointer).
  s.b.add_user_settings("tq.image.viewmode=0\ntq.image.edge_scroll=true\n");
  s.b_frontend = &s.b.start({"--frontend", s.a_id, "--password-stdin"}, "frontend", {},
                            std::string(a_password) + "\n");
  rgb_image_t seen;
  double db = -1;
  int drop = 0;
  wait_until(
      [&] {
        seen = b_screen.grab();
        db = psnr_below_top(seen, shown, 96, &drop);
        return !s.b_frontend->running() || db >= 30;
      },
      40000);
  s.b.remove_settings("tq.image.viewmode");
  s.b.remove_settings("tq.image.edge_scroll");
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(seen, pictures_dir() + "/b_window.png"));
  }
  ASSERT_TRUE(s.b_frontend->running()) << session_report(s);
  std::printf("[ figures ] A's picture in B's window: PSNR %.1f dB\n", db);
  ASSERT_GE(db, 30) << session_report(s);
  keep_pictures_on_failure("window", shown, seen);

  // Clicks and keys made on B's server land in a focused window on A.
  x_test_window_t window(s.a.display(), s.a.netns_fd(), 200, 150, 160, 120);
  ASSERT_TRUE(window.ready());
  Display* b = b_screen.display();
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<x_input_seen_t> expected;
  } cases[] = {
      {"a click inside the window",
       [b, drop] {
         XTestFakeMotionEvent(b, -1, 250, 200 + drop, 0);
         XTestFakeButtonEvent(b, 1, True, 0);
         XTestFakeButtonEvent(b, 1, False, 0);
       },
       {{ButtonPress, 1, 0, 0, 250, 200}, {ButtonRelease, 1, 0, Button1Mask, 250, 200}}},
      {"a letter",
       [b] {
         XTestFakeKeyEvent(b, 38, True, 0);
         XTestFakeKeyEvent(b, 38, False, 0);
       },
       {{KeyPress, 38, XK_a, 0}, {KeyRelease, 38, XK_a, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(window.focused());
    c.act();
    XSync(b, False);
    const std::vector<x_input_seen_t> seen_events = window.take(c.expected.size(), 5000);
    ASSERT_EQ(seen_events.size(), c.expected.size()) << session_report(s);
    expect_inputs(seen_events, c.expected);
  }
  // B's Display menu fits A's picture into the window (its stretch, aspect
  // kept), and its original size puts it back at 1:1 (which B remembers
  // for A).
  const rgb_image_t a_shows = a_screen.grab();
  std::string problem = choose_b_menu_item(s, b_screen, "Display", "Stretch to Window");
  ASSERT_EQ(problem, "") << session_report(s);
  double stretched = -1;
  wait_until(
      [&] {
        seen = b_screen.grab();
        stretched = psnr_fitted(seen, a_shows, drop);
        return stretched >= 25;
      },
      20000);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(seen, pictures_dir() + "/b_stretched.png"));
  }
  std::printf("[ figures ] A's picture stretched in B's window: PSNR %.1f dB\n", stretched);
  EXPECT_GE(stretched, 25) << session_report(s);
  ASSERT_EQ(choose_b_menu_item(s, b_screen, "Display", "Original Size"), "") << session_report(s);
  EXPECT_TRUE(wait_until([&] { return psnr_below_top(b_screen.grab(), a_shows, 96) >= 30; }, 20000))
      << session_report(s);

  // The Actions menu's screenshot: A's screen as it stands (still), a new
  // PNG on B.
  std::size_t mark = s.b.service_log().size();
  ASSERT_EQ(choose_b_menu_item(s, b_screen, "Actions", "Take Screenshot"), "") << session_report(s);
  const rgb_image_t a_now = a_screen.grab();
  std::string shot;
  wait_until(
      [&] {
        const std::string log = s.b.service_log();
        const std::size_t at = log.find("screenshot /", mark);
        if (at == std::string::npos) return false;
        shot = log.substr(at + 11, log.find('\n', at) - at - 11);
        return std::filesystem::exists(shot);
      },
      15000);
  ASSERT_FALSE(shot.empty()) << session_report(s);
  const rgb_image_t written = read_png(shot);
  if (!pictures_dir().empty()) {
    EXPECT_TRUE(write_png(written, pictures_dir() + "/b_screenshot.png"));
  }
  const double shot_db = psnr(written, a_now);
  std::printf("[ figures ] B's screenshot of A's screen: PSNR %.1f dB\n", shot_db);
  EXPECT_GE(shot_db, 30) << shot;

  // The Keyboard menu's secure-attention item reaches A's injector, which
  // presses it or refuses it by its setting.
  mark = s.a.service_log().size();
  // The program announces itself as the macOS system (its wire value), so
  // the item is Command+Option+Escape.
  problem = choose_b_menu_item(s, b_screen, "Keyboard", "Send Command+Option+Escape");
  ASSERT_EQ(problem, "") << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string log = s.a.service_log();
        return log.find("secure attention sequence", mark) != std::string::npos;
      },
      15000))
      << session_report(s);

  // B's tunnel dialog, from the Actions menu (before the on-screen
  // keyboard's panel covers the window).
  {
    const ns_echo_server_t a_echo(s.network, network_t::machine_a);
    ASSERT_NE(a_echo.port(), 0);
    EXPECT_EQ(b_dialog_forwards_to(s, b_screen, a_echo.port()), "") << session_report(s);
  }

  // B's on-screen keyboard, opened from its Keyboard menu, types into A's
  // window: a latched Shift, then H and I (the panel never takes B's focus
  // from the session window).
  mark = s.b.service_log().size();
  ASSERT_EQ(choose_b_menu_item(s, b_screen, "Keyboard", "On-Screen Keyboard"), "")
      << session_report(s);
  const std::string keys_line = "The on-screen keyboard shows its keys";
  std::optional<std::pair<int, int>> shift_key, h_key, i_key;
  wait_until(
      [&] {
        const std::string log = s.b.service_log();
        shift_key = logged_place(log, mark, keys_line, "k56");
        h_key = logged_place(log, mark, keys_line, "k4");
        i_key = logged_place(log, mark, keys_line, "k34");
        return shift_key && h_key && i_key;
      },
      10000);
  ASSERT_TRUE(shift_key && h_key && i_key) << session_report(s);
  ASSERT_TRUE(window.focused());
  for (const auto& key : {*shift_key, *h_key, *i_key}) click_at(b, key.first, key.second);
  std::vector<unsigned long> typed;
  for (int round = 0; round < 30 && typed.size() < 2; ++round) {
    for (const x_input_seen_t& e : window.take(1, 500)) {
      if (e.type == KeyPress && e.sym != XK_Shift_L && e.sym != XK_Shift_R) typed.push_back(e.sym);
    }
  }
  EXPECT_EQ(typed, (std::vector<unsigned long>{XK_H, XK_i})) << session_report(s);

  // The frontend ends as any signalled frontend does, its session with it.
  s.b_frontend->signal(SIGTERM);
  const std::optional<int> status = s.b_frontend->wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << session_report(s);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << session_report(s);
}

}  // namespace
}  // namespace e2e
