// B's file manager window: copy, rename and delete on A.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// The effect of a line containing `text` after the click.
log_effect_t logs_line(const std::string& text) {
  return [text](const std::string& log, std::size_t from) {
    return log.find(text, from) != std::string::npos;
  };
}

// The effect of a line containing `line` that gives a place for `name`,
// kept in `place`.
log_effect_t logs_place(const std::string& line, const std::string& name,
                        std::optional<std::pair<int, int>>& place) {
  return [line, name, &place](const std::string& log, std::size_t from) {
    place = logged_place(log, from, line, name);
    return place.has_value();
  };
}

// B's file manager window, driven through X where it logs its rows and
// buttons. The newest "The <side> panel at <path> shows:" line after
// `from` naming `name`, with its folder.
struct fm_row_place_t {
  std::string folder;
  std::pair<int, int> place;
};

std::optional<fm_row_place_t> fm_logged_row(const std::string& log, std::size_t from,
                                            const std::string& side, const std::string& name) {
  const std::string head = "The " + side + " panel at ";
  const auto place = logged_place(log, from, head, name);
  if (!place) return std::nullopt;
  const std::size_t at = log.rfind(head) + head.size();
  return fm_row_place_t{log.substr(at, log.find(" shows:", at) - at), *place};
}

// The first of the toolbar's channel segments logged after `from`.
std::optional<std::pair<int, int>> first_segment(const std::string& log, std::size_t from) {
  const std::string line = "The channel segments show on the screen at ";
  const std::size_t at = log.rfind(line);
  int x = 0, y = 0;
  if (at == std::string::npos || at < from ||
      std::sscanf(log.c_str() + at + line.size(), "%d,%d", &x, &y) != 2)
    return std::nullopt;
  return std::pair{x, y};
}

// B's desktop has no window manager: the window under a place takes the
// keyboard as a click-to-focus desktop gives it (before anything types).
void focus_window_at(Display* display, int x, int y) {
  const Window root = DefaultRootWindow(display);
  Window child = 0;
  int at_x = 0, at_y = 0;
  XTranslateCoordinates(display, root, root, x, y, &at_x, &at_y, &child);
  if (child != 0) XSetInputFocus(display, child, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
}

TEST_F(two_machines_test, b_file_manager_window_copies_renames_and_deletes_on_a) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (const std::string missing = missing_roles(); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(a_registered_with_its_frontend(s)) << describe(s.a);
  if (s.b_frontend != nullptr && s.b_frontend->running()) {
    GTEST_SKIP() << "B's frontend still runs (the stages above)";
  }
  x_screen_t b_screen(s.b.display(), s.b.netns_fd());
  ASSERT_TRUE(b_screen.open());
  Display* b = b_screen.display();
  // Both panels start in folders of the machines' own roots (A's home is
  // the test host's own), remembered as B's start folders.
  const std::filesystem::path a_home = s.a.root() / "tmp/fm_window";
  const std::filesystem::path b_home = s.b.root() / "tmp/fm_window";
  std::filesystem::remove_all(a_home);
  std::filesystem::remove_all(b_home);
  const std::string up_bytes = bytes_of(700000, 7);
  const std::string down_bytes = bytes_of((1 << 20) + 4321, 8);
  put_file(b_home / "fm_up.bin", up_bytes);
  put_file(a_home / "fm_down.bin", down_bytes);
  // Per-peer maps: A's client id, ":", the folder.
  s.b.add_user_settings("tq.session.remote_browser_start_path=" + s.a_id + ":" + a_home.string() +
                        "\ntq.session.local_browser_start_path=" + s.a_id + ":" + b_home.string() +
                        "\n");
  std::size_t mark = s.b.service_log().size();
  s.b_output_mark = s.b.output_of("frontend").size();
  s.b_frontend = &s.b.start({"--frontend", s.a_id, "--password-stdin"}, "frontend", {},
                            std::string(a_password) + "\n");
  // The file manager's channel is the toolbar's first segment; it opens
  // over the remote screen, so once that shows (the toolbar is rebuilt
  // then: an earlier click can meet a segment on its way out).
  const std::string remote_shown = "The session toolbar shows channels -2 0 (0 shown)";
  std::optional<std::pair<int, int>> channel;
  wait_until(
      [&] {
        const std::string log = s.b.service_log();
        const std::size_t shown = log.find(remote_shown, mark);
        if (shown != std::string::npos) channel = first_segment(log, shown);
        return channel.has_value() || !s.b_frontend->running();
      },
      40000);
  ASSERT_TRUE(channel) << session_report(s);
  // Both panels list their start folders.
  std::optional<fm_row_place_t> local, peer;
  for (int round = 0; round < 3 && !(local && peer); ++round) {
    channel = first_segment(s.b.service_log(), mark);
    if (!click_and_await(s, b, *channel, logs_line("Channel -2 pressed"), 5000)) continue;
    wait_until(
        [&] {
          const std::string log = s.b.service_log();
          local = fm_logged_row(log, mark, "local", "refresh");
          peer = fm_logged_row(log, mark, "peer's", "refresh");
          return local && peer;
        },
        20000);
  }
  s.b.remove_settings("tq.session.remote_browser_start_path");
  s.b.remove_settings("tq.session.local_browser_start_path");
  ASSERT_TRUE(local && peer) << session_report(s);
  EXPECT_EQ(peer->folder, a_home.string());
  EXPECT_EQ(local->folder, b_home.string());
  // A row of a panel, once a listing shows it (after a refresh click).
  auto row = [&](const std::string& side, const std::string& name) {
    std::optional<fm_row_place_t> found;
    for (int round = 0; round < 3 && !found; ++round) {
      const std::size_t from = s.b.service_log().size();
      if (auto refresh = fm_logged_row(s.b.service_log(), mark, side, "refresh"))
        click_at(b, refresh->place.first, refresh->place.second);
      wait_until(
          [&] {
            found = fm_logged_row(s.b.service_log(), from, side, "@" + name);
            return found.has_value();
          },
          5000);
    }
    return found;
  };
  auto button = [&](const std::string& side, const std::string& name) {
    return fm_logged_row(s.b.service_log(), mark, side, name);
  };

  // Upload: the local row, then the local panel's transfer button.
  auto up = row("local", "fm_up.bin");
  ASSERT_TRUE(up) << session_report(s);
  click_at(b, up->place.first, up->place.second);
  auto transfer = button("local", "transfer");
  ASSERT_TRUE(transfer);
  click_at(b, transfer->place.first, transfer->place.second);
  EXPECT_TRUE(wait_until([&] { return file_text(a_home / "fm_up.bin") == up_bytes; }, 30000))
      << session_report(s);

  // Download: the peer's row, then its transfer button.
  auto down = row("peer's", "fm_down.bin");
  ASSERT_TRUE(down) << session_report(s);
  click_at(b, down->place.first, down->place.second);
  transfer = button("peer's", "transfer");
  ASSERT_TRUE(transfer);
  click_at(b, transfer->place.first, transfer->place.second);
  EXPECT_TRUE(wait_until([&] { return file_text(b_home / "fm_down.bin") == down_bytes; }, 30000))
      << session_report(s);

  // Rename on A through the row's context menu and its in-place editor.
  auto uploaded = row("peer's", "fm_up.bin");
  ASSERT_TRUE(uploaded) << session_report(s);
  focus_window_at(b, uploaded->place.first, uploaded->place.second);
  std::optional<std::pair<int, int>> rename;
  click_and_await(s, b, uploaded->place,
                  logs_place("The file manager's context menu opens:", "item0", rename), 10000, 3);
  ASSERT_TRUE(rename) << session_report(s);
  // The editor holds the whole old name selected: typing replaces it, once
  // the editor is open (keys typed before it would go to the table).
  EXPECT_TRUE(click_and_await(s, b, *rename,
                              logs_line("The file manager edits \"fm_up.bin\" in place"), 10000))
      << session_report(s);
  ASSERT_FALSE(focused_title(b).empty());
  ASSERT_TRUE(type_text(b, "fm_renamed.bin"));
  ASSERT_TRUE(press_key(b, XK_Return));
  EXPECT_TRUE(wait_until(
      [&] {
        return file_text(a_home / "fm_renamed.bin") == up_bytes &&
               !std::filesystem::exists(a_home / "fm_up.bin");
      },
      15000))
      << session_report(s);

  // The Go menu's keys on the focused peer's panel: Alt+Up to the enclosing
  // folder, Alt+Left back (each offered by the panel's bits through the
  // window's menu bar).
  const KeyCode alt = XKeysymToKeycode(b, XK_Alt_L);
  auto go_key = [&](KeySym sym, const std::string& folder) {
    const std::size_t from = s.b.service_log().size();
    XTestFakeKeyEvent(b, alt, True, 0);
    press_key(b, sym);
    XTestFakeKeyEvent(b, alt, False, 0);
    XSync(b, False);
    return wait_until(
        [&] {
          return s.b.service_log().find("The peer's panel at " + folder + " shows:", from) !=
                 std::string::npos;
        },
        10000);
  };
  ASSERT_TRUE(go_key(XK_Up, a_home.parent_path().string())) << session_report(s);
  ASSERT_TRUE(go_key(XK_Left, a_home.string())) << session_report(s);

  // Delete on A: the row, the delete button, and the alert's delete answer.
  auto renamed = row("peer's", "fm_renamed.bin");
  ASSERT_TRUE(renamed) << session_report(s);
  click_at(b, renamed->place.first, renamed->place.second);
  auto remove = button("peer's", "delete");
  ASSERT_TRUE(remove);
  std::optional<std::pair<int, int>> answer;
  click_and_await(s, b, remove->place,
                  logs_place("The file manager asks, its answers at", "tag4", answer), 15000);
  ASSERT_TRUE(answer) << session_report(s);
  click_at(b, answer->first, answer->second);
  EXPECT_TRUE(
      wait_until([&] { return !std::filesystem::exists(a_home / "fm_renamed.bin"); }, 15000))
      << session_report(s);
  EXPECT_TRUE(std::filesystem::exists(a_home / "fm_down.bin"));
  // Every operation ended done: two copies (event 2) and the deletion
  // (event 7), none failed; each is told after its files are in place.
  wait_until(
      [&] {
        const std::string now = s.b.service_log();
        return occurrences(now, "reports event 2,", mark) >= 2 &&
               occurrences(now, "reports event 7,", mark) >= 1;
      },
      15000);
  const std::string log = s.b.service_log().substr(mark);
  EXPECT_GE(occurrences(log, "reports event 2,"), 2u) << log;
  EXPECT_GE(occurrences(log, "reports event 7,"), 1u) << log;
  EXPECT_EQ(occurrences(log, "rename error"), 0u) << log;

  s.b_frontend->signal(SIGTERM);
  const std::optional<int> status = s.b_frontend->wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << session_report(s);
}

}  // namespace
}  // namespace e2e
