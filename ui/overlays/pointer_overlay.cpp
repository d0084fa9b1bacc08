/*
 * Shows a titled cursor marker on the monitor under the remote pointer, with one window per
 * monitor made at the first show(). Calls go through on_main(), which runs them at once on the
 * queue's thread or without a queue, and posts them otherwise. Each posted task shares ownership
 * of the state, so it may outlive the overlay; the `ended` flag then makes it do nothing. show()
 * has to come before move(), because positions are dropped until the windows exist.
 */
#include "ui/overlays/pointer_overlay.h"

#include <atomic>

namespace ui {

struct pointer_overlay_t::state_t {
  env_t env;
  QString title;
  std::uint32_t colour_number = 0;
  // Atomic because the destructor sets it on whatever thread it runs, while tasks read it on the
  // main thread.
  std::atomic<bool> ended{false};
  // Main thread only.
  std::vector<platform::monitor_t> monitors;
  // Filled in the order of `monitors`, so one index serves both.
  std::vector<std::unique_ptr<overlay_window_t>> windows;
  // Starts at 0 to agree with show(), which makes the marker visible in window 0.
  int current = 0;
  bool created = false;

  // Runs `work` on the main thread unless the overlay ended meanwhile.
  static void on_main(const std::shared_ptr<state_t>& self, std::function<void(state_t&)> work) {
    platform::main_queue_t* queue = self->env.queue;
    if (queue == nullptr || queue->is_queue_thread()) {
      if (!self->ended) work(*self);
      return;
    }
    queue->post([self, work = std::move(work)] {
      // Tested when the task runs, not when it is posted, since the overlay may end in between.
      if (!self->ended) work(*self);
    });
  }

  void create_windows() {
    if (created) return;
    // Set even if the list turns out empty: the monitors are read once, and later calls of show()
    // do not ask again.
    created = true;
    monitors = env.monitors ? env.monitors() : std::vector<platform::monitor_t>{};
    for (const platform::monitor_t& monitor : monitors) {
      auto window = std::make_unique<overlay_window_t>();
      window->setWindowTitle(QStringLiteral("Korvane Remote Pointer"));
      if (env.clock) window->view().set_clock(env.clock);
      window->move_to_screen(QRect(monitor.bounds.left, monitor.bounds.top, monitor.bounds.width(),
                                   monitor.bounds.height()));
      overlay_view_t::description_t description;
      description.title = title;
      description.colour = colour_of(colour_number);
      window->view().create_object(description, overlay_view_t::kind_cursor);
      windows.push_back(std::move(window));
    }
  }

  void pointer_event(std::int32_t x, std::int32_t y, std::uint32_t buttons) {
    if (!created || monitors.empty()) return;
    // The last monitor stands in when no bounds hold the point.
    int screen = static_cast<int>(monitors.size()) - 1;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      const platform::rect_t& b = monitors[i].bounds;
      // Right and bottom edges are outside, so where two monitors meet at x = 1024 that column
      // belongs to the right one only.
      if (b.left <= x && x < b.right && b.top <= y && y < b.bottom) {
        screen = static_cast<int>(i);
        break;
      }
    }
    if (screen >= static_cast<int>(windows.size())) return;
    if (screen != current) {
      windows[static_cast<std::size_t>(current)]->view().show_object(false);
      current = screen;
      windows[static_cast<std::size_t>(current)]->view().show_object(true);
    }
    const platform::rect_t& b = monitors[static_cast<std::size_t>(current)].bounds;
    // Not clamped: a point on no monitor lands outside the window, such as (-50, 5000) becoming
    // (-1074, 5000) on a monitor that starts at (1024, 0).
    const QPoint at(x - b.left, y - b.top);
    overlay_view_t& view = windows[static_cast<std::size_t>(current)]->view();
    view.update_position(at);
    if ((buttons & left_up) != 0) {
      overlay_view_t::description_t click;
      click.animate_click = true;
      click.frame = QRect(at.x() - click_size / 2, at.y() - click_size / 2, click_size, click_size);
      click.colour = colour_of(colour_number);
      view.action(click, overlay_view_t::kind_cursor);
    }
  }
};

QColor pointer_overlay_t::colour_of(std::uint32_t colour_number) {
  static constexpr float rows[6][3] = {{0.3f, 0.3f, 1.0f}, {0.3f, 1.0f, 0.3f}, {1.0f, 0.3f, 0.3f},
                                       {1.0f, 1.0f, 0.3f}, {1.0f, 0.3f, 1.0f}, {0.3f, 1.0f, 1.0f}};
  const float* row = rows[colour_number % 6];
  return QColor::fromRgbF(row[0], row[1], row[2], 1.0f);
}

pointer_overlay_t::pointer_overlay_t(env_t env, QString title, std::uint32_t colour_number)
    : state_(std::make_shared<state_t>()) {
  state_->env = std::move(env);
  state_->title = std::move(title);
  state_->colour_number = colour_number % 6;
}

pointer_overlay_t::~pointer_overlay_t() {
  // The closing work needs its own share of the state, because `state_` goes with this object.
  std::shared_ptr<state_t> state = state_;
  // Set before the closing is posted, so tasks still ahead of it in the queue do nothing.
  state->ended = true;
  const auto close = [state] {
    for (auto& window : state->windows) window->close();
    state->windows.clear();
  };
  platform::main_queue_t* queue = state->env.queue;
  if (queue == nullptr || queue->is_queue_thread()) {
    close();
  } else {
    queue->post(close);
  }
}

void pointer_overlay_t::show() {
  state_t::on_main(state_, [](state_t& s) {
    s.create_windows();
    if (!s.windows.empty()) s.windows[0]->view().show_object(true);
  });
}

void pointer_overlay_t::move(const app::screen_point_t& point, std::uint32_t buttons) {
  state_t::on_main(
      state_, [x = point.x, y = point.y, buttons](state_t& s) { s.pointer_event(x, y, buttons); });
}

std::size_t pointer_overlay_t::window_count() const { return state_->windows.size(); }
overlay_window_t& pointer_overlay_t::window(std::size_t i) { return *state_->windows[i]; }
int pointer_overlay_t::current_screen() const { return state_->current; }

}  // namespace ui
