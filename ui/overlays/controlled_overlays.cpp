/*
 * Owns the overlays shown on a machine while sessions control it: one whiteboard shared by all
 * users, the frames around watched and recorded screens, and a factory for each session's pointer.
 * The constructor connects them to the main queue, the settings and the monitor source through
 * callbacks. They all take the monitors from one cached list, which a change notice replaces
 * before the overlays are told. Sessions are known by serial, except on the whiteboard, which goes
 * by user, and session_gone removes the frames of one that ended.
 */
#include "ui/overlays/controlled_overlays.h"

#include <QCursor>
#include <QDateTime>
#include <QTimer>
#include <chrono>

#include "platform/whiteboard_support.h"
#include "ui/overlays/pointer_overlay.h"
#include "ui/overlays/whiteboard_screens.h"

namespace ui {

namespace {

// One session's side of the board: the router's calls as its peer's.
class session_board_t final : public app::i_whiteboard_overlay_t {
 public:
  // Keeps a reference to the shared board and adds the user to each call, so several sessions can
  // draw at once without ending each other's shapes.
  session_board_t(wb::board_t& board, std::uint32_t user) : board_(board), user_(user) {}
  bool busy() override { return board_.is_drawing(user_); }
  void draw(std::uint8_t tool, std::uint32_t value, const base::point_t& at) override {
    board_.begin_shape(user_, tool, value, at);
  }
  void pointer(const base::point_t& at) override { board_.continue_shape(user_, at); }
  void line(const base::point_t& to) override { board_.end_shape(user_, to); }
  void stroke_end() override { board_.undo_last(user_); }
  void commit() override { board_.stop_drawing(user_); }
  void clear() override { board_.clear_user(user_); }

 private:
  wb::board_t& board_;
  std::uint32_t user_;
};

// Compares position by position, so the same monitors in another order count as a change.
bool same_monitors(const std::vector<platform::monitor_t>& a,
                   const std::vector<platform::monitor_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || !(a[i].bounds == b[i].bounds) || a[i].is_main != b[i].is_main) {
      return false;
    }
  }
  return true;
}

// Taken from the steady clock: it suits measuring spans and does not jump when the system time is
// set, but it is no time of day.
std::uint64_t now_us() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

controlled_overlays_t::controlled_overlays_t(env_t env) : env_(std::move(env)) {
  platform::main_queue_t* queue = env_.queue;
  wb::board_env_t board;
  // Without a queue the calling thread counts as the main one.
  board.on_main = [queue] { return queue == nullptr || queue->is_queue_thread(); };
  board.post = [queue](std::function<void()> work) {
    if (queue != nullptr) queue->post(std::move(work));
  };
  board.post_after = [](std::uint64_t delay_us, std::function<void()> work) {
    // Rounded up to whole milliseconds, so 1 us waits 1 ms instead of becoming 0, and 1500 us
    // waits 2 ms.
    QTimer::singleShot(static_cast<int>((delay_us + 999) / 1000), std::move(work));
  };
  board.now_us = [] { return now_us(); };
  board.make_screens = [this]() -> std::unique_ptr<wb::i_screen_set_t> {
    const std::vector<platform::monitor_t> list = monitors();
    // No monitors, no surfaces: the board gets null instead of an empty set.
    if (list.empty()) return nullptr;
    return std::make_unique<whiteboard_screens_t>(list, whiteboard_screens_t::default_surfaces());
  };
  board.screens = [this] {
    std::vector<wb::screen_info_t> out;
    for (const platform::monitor_t& m : monitors()) {
      out.push_back(
          {{m.bounds.left, m.bounds.top, m.bounds.right, m.bounds.bottom}, 1.0, m.is_main});
    }
    return out;
  };
  board.mouse = [] {
    const QPoint at = QCursor::pos();
    return std::optional<base::point_t>(base::point_t{at.x(), at.y()});
  };
  // Shared with the callback below, which keeps the item alive as long as the board may ask for
  // it.
  auto retina = std::make_shared<config::config_item_t<bool>>(
      env_.settings, config::config_location_user, "tq.image.mac_retina");
  board.retina = [retina] {
    // The setting is optional: without a provider, or when reading it throws, the answer is false
    // and the exception does not reach the board.
    if (retina->provider() == nullptr) return false;
    try {
      return retina->get();
    } catch (const base::exception_t&) {
      return false;
    }
  };
  board.report_usage = env_.report_usage;
  // The caller's own check, when given, replaces the platform's.
  board.available =
      env_.whiteboard_available ? env_.whiteboard_available() : platform::whiteboard_available();
  board_ = std::make_unique<wb::board_t>(std::move(board));

  // The frames need the settings; without them frames_ stays null, which is why each later use
  // tests it first.
  if (env_.settings != nullptr) {
    screen_frame_overlay_t::env_t frames;
    frames.provider = env_.settings;
    frames.queue = queue;
    frames.monitors = [this] { return monitors(); };
    frames_ = std::make_unique<screen_frame_overlay_t>(std::move(frames));
  }

  recording_ = std::make_unique<recording_frame_overlay_t>(queue);

  if (env_.monitors) {
    // Registered once the board and the frames exist, because the notice uses both.
    watch_ = env_.monitors->watch([this] {
      // A notice that leaves the monitors as they were keeps the overlays:
      // made anew they would be unmapped until they are drawn again.
      std::vector<platform::monitor_t> now = env_.monitors->monitors();
      {
        // The lock covers just the comparison and the swap. The calls after it can come back
        // through monitors(), which takes the same non-recursive mutex and would deadlock if it
        // were still held.
        std::lock_guard<std::mutex> guard(monitors_lock_);
        if (!cached_.empty() && same_monitors(now, cached_)) return;
        cached_ = std::move(now);
      }
      board_->screens_changed();
      if (frames_) frames_->monitors_changed();
    });
  }
  board_->start();
}

controlled_overlays_t::~controlled_overlays_t() {
  // The watch ends first, so that no notice arrives for overlays already destroyed.
  watch_.reset();
  recording_.reset();
  frames_.reset();
  board_.reset();
}

// Filled on first use and then served from the cache until a notice replaces it. An empty answer
// is not remembered: the next call asks again. Returns a copy, so callers can use it without the
// lock.
std::vector<platform::monitor_t> controlled_overlays_t::monitors() {
  std::lock_guard<std::mutex> guard(monitors_lock_);
  if (cached_.empty() && env_.monitors) cached_ = env_.monitors->monitors();
  return cached_;
}

// The result refers to the board owned here and must be destroyed before this object.
std::unique_ptr<app::i_whiteboard_overlay_t> controlled_overlays_t::whiteboard_for(
    std::uint32_t user) {
  return std::make_unique<session_board_t>(*board_, user);
}

std::unique_ptr<app::i_user_pointer_overlay_t> controlled_overlays_t::pointer_for(
    const QString& name, std::uint32_t serial) {
  pointer_overlay_t::env_t env;
  env.queue = env_.queue;
  // Calls back into this object, so the pointer overlay must not outlive it either.
  env.monitors = [this] { return monitors(); };
  return std::make_unique<pointer_overlay_t>(std::move(env), name, serial);
}

void controlled_overlays_t::monitor_watched(std::uint32_t serial, std::uint32_t monitor) {
  if (frames_) frames_->set_watched_monitor(serial, static_cast<std::uint8_t>(monitor));
}

void controlled_overlays_t::recording_frame(std::uint32_t serial,
                                            const app::recording_frame_t& frame) {
  recording_->show(serial, frame);
}

// The recording frames exist from the constructor on and need no test, unlike the screen frames.
void controlled_overlays_t::session_gone(std::uint32_t serial) {
  if (frames_) frames_->remove_session(serial);
  recording_->remove(serial);
}

}  // namespace ui
