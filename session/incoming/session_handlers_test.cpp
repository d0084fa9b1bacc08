#include "session/incoming/session_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

using log_t = std::vector<std::string>;

TEST(session_handlers, chat_text_is_cut_at_a_code_point_boundary) {
  struct row_t {
    std::string text;
    std::uint32_t limit;
    std::string expected;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const row_t rows[] = {
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"ab" + euro, 3, "ab"},
      {"ab" + euro, 4, "ab"},
      {"ab" + euro, 5, "ab" + euro},
      {euro + euro, 4, euro},
      {"", 0, ""},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(std::string(cut_chat_text(row.text.c_str(), row.limit).c_str()), row.expected)
        << row.text.size() << " at " << row.limit;
  }
  const std::string long_text(2500, 'x');
  EXPECT_EQ(cut_chat_text(long_text.c_str()).length(), chat_text_limit);
}

class vpn_events_t final : public i_vpn_listener_t {
 public:
  void vpn_started(std::uint8_t family) override {
    log.push_back("started " + std::to_string(family));
  }
  void vpn_stopped() override { log.push_back("stopped"); }
  log_t log;
};

TEST(session_handlers, vpn_state) {
  base::ip_address_t local, remote;
  ASSERT_TRUE(local.parse("10.1.0.1"));
  ASSERT_TRUE(remote.parse("10.1.0.2"));
  vpn_state_t vpn;
  vpn_events_t events;
  // A stop before any start adds no line but zeroes the addresses.
  vpn.on_state(0, 0, local, remote, events);
  EXPECT_TRUE(events.log.empty());
  vpn.on_state(2, 0, local, remote, events);
  EXPECT_TRUE(vpn.addresses_known());
  EXPECT_EQ(vpn.local(), local);
  vpn.on_state(0, 2, {}, {}, events);  // no effect
  EXPECT_EQ(vpn.remote(), remote);
  vpn.on_state(0, 0, {}, {}, events);
  EXPECT_EQ(events.log, (log_t{"started 0", "stopped"}));
  EXPECT_FALSE(vpn.addresses_known());
  EXPECT_FALSE(vpn.local().is_set() && !vpn.local().is_unspecified());
  vpn.on_state(2, 0, local, remote, events);
  vpn.on_state(0, 3, {}, {}, events);
  EXPECT_FALSE(vpn.remote().is_set() && !vpn.remote().is_unspecified());
  EXPECT_EQ(events.log.size(), 3u);
}

class recording_target_t final : public i_recording_target_t {
 public:
  void stop_stream() override { log.push_back("stop stream"); }
  std::uint32_t refresh_displays() override { return 2; }
  void answer_displays(std::uint32_t position) override {
    log.push_back("answer " + std::to_string(position));
  }
  bool to_session_audio(std::uint8_t kind) override {
    log.push_back("audio kind " + std::to_string(kind));
    return has_audio;
  }
  void start_audio() override { log.push_back("start audio"); }
  void select_window(std::uint64_t id) override { log.push_back("window " + std::to_string(id)); }
  void select_display_area(std::uint32_t index, const base::rect_t& area) override {
    log.push_back("area " + std::to_string(index) + " " + std::to_string(area.right));
  }
  void select_display(std::uint32_t index) override {
    log.push_back("display " + std::to_string(index));
  }
  log_t log;
  bool has_audio = true;
};

TEST(session_handlers, screen_recording_requests_by_kind) {
  struct row_t {
    recording_request_t request;
    bool has_audio;
    bool handled;
    log_t calls;
  };
  const row_t rows[] = {
      {{4, 0, {}, 0}, true, true, {"stop stream"}},
      {{7, 0, {}, 0}, true, true, {"answer 2"}},
      {{9, 0, {}, 0}, false, true, {"audio kind 9"}},
      {{10, 0, {}, 0}, true, true, {"audio kind 10"}},
      {{12, 0, {}, 0}, false, true, {"audio kind 12", "start audio"}},
      {{13, 77, {0, 0, 50, 50}, 1}, true, true, {"window 77"}},
      {{13, 0, {0, 0, 50, 50}, 1}, true, true, {"area 1 50"}},
      {{13, 0, {}, 1}, true, true, {"display 1"}},
      {{5, 0, {}, 0}, true, false, {}},
      {{14, 0, {}, 0}, true, false, {}},
      {{3, 0, {}, 0}, true, false, {}},
  };
  base::logger_t logger("test");
  for (const row_t& row : rows) {
    recording_target_t target;
    target.has_audio = row.has_audio;
    EXPECT_EQ(handle_recording_request(row.request, target, logger), row.handled)
        << int(row.request.kind);
    EXPECT_EQ(target.log, row.calls) << int(row.request.kind);
  }
}

class overlay_t final : public i_whiteboard_overlay_t {
 public:
  static std::string at(const base::point_t& p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
  }
  bool busy() override { return is_busy; }
  void draw(std::uint8_t tool, std::uint32_t value, const base::point_t& p) override {
    log.push_back("draw " + std::to_string(tool) + " " + std::to_string(value) + " " + at(p));
  }
  void pointer(const base::point_t& p) override { log.push_back("pointer " + at(p)); }
  void line(const base::point_t& p) override { log.push_back("line " + at(p)); }
  void stroke_end() override { log.push_back("end"); }
  void commit() override { log.push_back("commit"); }
  void clear() override { log.push_back("clear"); }
  log_t log;
  bool is_busy = false;
};

TEST(session_handlers, whiteboard_routes_and_drops_without_the_permission) {
  overlay_t overlay;
  whiteboard_router_t board(overlay);
  const base::point_t origin{100, 50};
  board.on_tool(3, true);
  board.on_stroke_start(9, {1, 2}, true, origin);
  board.on_stroke_end({5, 6}, false, origin);
  board.on_stroke_end({0, 0}, true, origin);
  board.on_tool(whiteboard_router_t::clear_kind, true);
  board.on_pointer({7, 8}, true);
  EXPECT_EQ(overlay.log, (log_t{"draw 3 9 101,52", "line 105,56", "commit", "end", "commit",
                                "clear", "pointer 7,8"}));
  EXPECT_EQ(board.tool(), 3);
  overlay.log.clear();
  board.on_tool(5, false);
  board.on_stroke_start(9, {1, 2}, false, origin);
  board.on_pointer({7, 8}, false);
  overlay.is_busy = true;
  board.on_stroke_start(9, {1, 2}, true, origin);
  EXPECT_TRUE(overlay.log.empty());
  EXPECT_EQ(board.tool(), 3);
  // Withdrawn while a shape is drawn: a move ends it, and so does a release.
  board.on_pointer({7, 8}, false);
  board.on_stroke_end({5, 6}, false, origin);
  EXPECT_EQ(overlay.log, (log_t{"line 7,8", "line 105,56", "commit"}));
}

class privacy_env_t final : public i_privacy_env_t {
 public:
  bool has_desktop() override { return desktop; }
  void start_privacy() override { log.push_back("start"); }
  bool privacy_active() override { return active; }
  bool block_local_input() override {
    log.push_back("block");
    return true;
  }
  void set_monitor_enabled(bool on) override { log.push_back(on ? "monitor on" : "monitor off"); }
  void take_audio_gate() override { log.push_back("gate"); }
  log_t log;
  bool desktop = true;
  bool active = true;
};

TEST(session_handlers, privacy_on_blocks_input_once) {
  base::logger_t logger("test");
  privacy_switch_t privacy;
  privacy_env_t env;
  env.desktop = false;
  EXPECT_FALSE(privacy.enable(env, logger));
  EXPECT_TRUE(env.log.empty());
  env.desktop = true;
  env.active = false;
  EXPECT_FALSE(privacy.enable(env, logger));
  EXPECT_EQ(env.log, (log_t{"start"}));
  env.active = true;
  env.log.clear();
  EXPECT_TRUE(privacy.enable(env, logger));
  EXPECT_TRUE(privacy.enable(env, logger));
  EXPECT_EQ(env.log, (log_t{"start", "block", "monitor off", "gate", "start", "gate"}));
  EXPECT_TRUE(privacy.engaged());
  EXPECT_TRUE(privacy.input_blocked());
}

}  // namespace
}  // namespace app
