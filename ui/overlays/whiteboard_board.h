#pragma once
// The controlled side's whiteboard: per drawing peer the shapes drawn so
// far, built from the session's press, move, release and tool events, and
// every peer's shapes redrawn over all local screens. Changes happen on
// the main thread (calls from other threads are posted there, in order);
// is_drawing answers on any thread from the table, under its lock.
//
// Bounds keep a flood from a peer drawable: a stroke keeps at most
// max_stroke_points (thinned beyond), a user at most max_user_shapes (the
// oldest go), and at most max_users peers draw at once (a newcomer's press
// is refused). Redraws are at most one per redraw_interval_us; a change
// inside the interval schedules one trailing redraw, so a burst's last
// change always shows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/geometry.h"
#include "ui/overlays/whiteboard_shapes.h"

namespace ui::wb {

// The overlays of every screen, drawn as one frame: clear, shapes, show.
class i_screen_set_t : public i_canvas_t {
 public:
  virtual void clear() = 0;
  virtual void show() = 0;
  virtual void close() = 0;
};

struct screen_info_t {
  base::rect_t frame;  // desktop points
  double scale = 1.0;  // device pixels per point
  bool is_main = false;
};

struct board_env_t {
  // Main thread: whether the caller is on it; post runs work there in order;
  // post_after runs it there after a delay.
  std::function<bool()> on_main;
  std::function<void(std::function<void()>)> post;
  std::function<void(std::uint64_t delay_us, std::function<void()>)> post_after;
  std::function<std::uint64_t()> now_us;
  // The overlays of the current screens; null when they cannot be made.
  std::function<std::unique_ptr<i_screen_set_t>()> make_screens;
  // For the scale conversion of presses: the screens and the mouse.
  std::function<std::vector<screen_info_t>()> screens;
  std::function<std::optional<base::point_t>()> mouse;
  // "tq.image.mac_retina"; empty: off.
  std::function<bool()> retina;
  // Once per process, at the first shape; may be empty.
  std::function<void()> report_usage;
  // whiteboard_available(): false makes every request a no-op.
  bool available = true;
};

class board_t {
 public:
  static constexpr std::uint64_t redraw_interval_us = 16'666;
  static constexpr std::uint64_t rebuild_delay_us = 100'000;
  static constexpr std::size_t max_user_shapes = 128;
  static constexpr std::size_t max_users = 16;

  explicit board_t(board_env_t env);
  // Main thread; posted calls still queued are dropped.
  ~board_t();
  board_t(const board_t&) = delete;
  board_t& operator=(const board_t&) = delete;

  // Any thread.
  bool is_drawing(std::uint32_t user);
  void stop_drawing(std::uint32_t user);
  void begin_shape(std::uint32_t user, std::uint8_t tool, std::uint32_t colour, base::point_t at);
  void continue_shape(std::uint32_t user, base::point_t at);
  void erase_at(std::uint32_t user, base::point_t at);
  void end_shape(std::uint32_t user, base::point_t at);
  void undo_last(std::uint32_t user);
  void clear_user(std::uint32_t user);

  // The overlays exist from start; stop closes them (shapes stay).
  void start();
  void stop();
  // The screens changed: overlays made anew, shapes drawn again shortly.
  void screens_changed();

  // Main thread (tests, benchmark).
  std::size_t shape_count(std::uint32_t user);
  std::size_t user_count();
  std::size_t redraw_count() const { return redraws_; }
  // Draws every shape through `canvas` as a redraw would.
  void draw_all(i_canvas_t& canvas);
  // The press point after the scale conversion.
  base::point_t converted(base::point_t at);

 private:
  struct user_t {
    std::uint32_t id = 0;
    std::vector<std::unique_ptr<shape_t>> shapes;
    std::uint8_t tool = dt_none;
  };

  // False when the call was posted to the main thread.
  bool here(std::function<void()> again);
  user_t* find(std::uint32_t user);
  bool ensure_screens();
  void redraw();
  void redraw_now();

  board_env_t env_;
  base::logger_t logger_{"whiteboard"};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<i_screen_set_t> screens_;
  // Written on the main thread only, always under the lock.
  std::mutex lock_;
  std::vector<user_t> users_;
  std::uint64_t last_redraw_us_ = 0;
  bool drawn_once_ = false;
  bool trailing_ = false;
  bool reported_ = false;
  std::size_t redraws_ = 0;
};

}  // namespace ui::wb
