/*
 * Draws a frame round each monitor while the feature is on, the mode is 1 and some session watches
 * a monitor; watched monitors get one colour and the others another. Changes to the settings, the
 * watched map or the monitors lead to update(), which makes missing windows and repaints the
 * frames. hide() keeps the windows and hides only what they draw. The lock is recursive because
 * the session calls hold it while they call hide() and update(), which take it again.
 */
#include "ui/overlays/screen_frame_overlay.h"

#include <QPointer>
#include <QTimer>

namespace ui {

namespace {

QColor to_qcolor(const base::color_t& c) { return QColor(c.r, c.g, c.b, c.a); }

}  // namespace

screen_frame_overlay_t::screen_frame_overlay_t(env_t env)
    : env_(std::move(env)),
      thread_(env_.queue),
      feature_(env_.provider, 0, "tq.features.screen_frame",
               config::config_callback_t([this] { on_setting(); })),
      mode_(env_.provider, config::config_location_user, "tq.privacy.screen_frame.mode",
            config::config_callback_t([this] { on_setting(); })),
      watched_colour_(env_.provider, config::config_location_user,
                      "tq.privacy.screen_frame.color.watched",
                      config::config_callback_t([this] { on_setting(); })),
      default_colour_(env_.provider, config::config_location_user,
                      "tq.privacy.screen_frame.color.default",
                      config::config_callback_t([this] { on_setting(); })),
      width_(env_.provider, config::config_location_user, "tq.privacy.screen_frame.width",
             config::config_callback_t([this] { on_setting(); })) {
  if (env_.monitors) monitors_ = env_.monitors();
  // No session is watching yet, so this makes no windows.
  update();
}

screen_frame_overlay_t::~screen_frame_overlay_t() {
  thread_.stop();
  // The deferred notice holds only a weak reference to this. Once it is gone, a notice that still
  // fires skips its work instead of using a destroyed overlay.
  alive_.reset();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& window : windows_) window->close();
  windows_.clear();
}

void screen_frame_overlay_t::defer(int ms, std::function<void()> work) {
  if (env_.defer) {
    env_.defer(ms, std::move(work));
  } else {
    QTimer::singleShot(ms, std::move(work));
  }
}

void screen_frame_overlay_t::on_setting() {
  // Hiding first clears `shown_`, so if update() then fails on an unreadable value the old frames
  // do not stay up.
  hide();
  update();
}

void screen_frame_overlay_t::set_watched_monitor(std::uint32_t session, std::uint8_t monitor) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = watched_.find(session);
  // A repeated report of the same monitor ends here and does not hide and repaint the frames.
  if (it != watched_.end() && it->second == monitor) return;
  watched_[session] = monitor;
  hide();
  update();
}

void screen_frame_overlay_t::remove_session(std::uint32_t session) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = watched_.find(session);
  if (it == watched_.end()) return;
  // Must come before the erase: hide() does nothing when the watched map is empty, so the other
  // order would leave the last session's frames on the screen.
  if (watched_.size() == 1) hide();
  watched_.erase(it);
}

void screen_frame_overlay_t::set_watched_map(const std::map<std::uint32_t, std::uint8_t>& map) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (map == watched_) return;
  // Again ahead of the change to the map, which hide() needs non-empty.
  if (map.empty()) hide();
  watched_ = map;
  if (!watched_.empty()) update();
}

void screen_frame_overlay_t::monitors_changed() {
  if (!thread_.here([this] { monitors_changed(); })) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Kept because the reset below clears the flag. If the frames were hidden, no windows are made
  // now; the next update() that needs them does it.
  const bool was_shown = shown_;
  for (auto& window : windows_) window->close();
  windows_.clear();
  created_ = false;
  shown_ = false;
  monitors_ = env_.monitors ? env_.monitors() : std::vector<platform::monitor_t>{};
  if (was_shown) update();
}

void screen_frame_overlay_t::hide() {
  if (!thread_.here([this] { hide(); })) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!shown_ || watched_.empty()) return;
  for (auto& window : windows_) window->view().show_object(false);
  shown_ = false;
}

void screen_frame_overlay_t::create_windows() {
  if (created_) return;
  for (const platform::monitor_t& monitor : monitors_) {
    auto window = std::make_unique<overlay_window_t>();
    window->setWindowTitle(QString::fromLatin1(window_title));
    // Set before update() creates the frame, so that its first show already uses the hook.
    if (env_.defer) window->view().set_defer(env_.defer);
    window->move_to_screen(QRect(monitor.bounds.left, monitor.bounds.top, monitor.bounds.width(),
                                 monitor.bounds.height()));
    logger_.info("A screen frame window on %s", monitor.name.c_str());
    windows_.push_back(std::move(window));
  }
  created_ = true;
  defer(created_notice_ms, [this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock() && env_.windows_created) env_.windows_created();
  });
}

void screen_frame_overlay_t::update() {
  if (!thread_.here([this] { update(); })) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  try {
    if (!feature_.get() || mode_.get() != 1) {
      hide();
      return;
    }
    if (watched_.empty()) return;
    create_windows();
    const std::uint32_t set_width = width_.get();
    // 0, 1 and 2 all give 2, while 3 and above stay as set.
    const std::uint32_t width = set_width < 3 ? 2 : set_width;
    // Both colours are read before any view is touched, so a value that cannot be read does not
    // leave some frames repainted and others not.
    const QColor watched = to_qcolor(watched_colour_.get());
    const QColor other = to_qcolor(default_colour_.get());
    for (std::size_t i = 0; i < monitors_.size() && i < windows_.size(); ++i) {
      bool is_watched = false;
      for (const auto& [session, monitor] : watched_) {
        // The map stores an index into `monitors_`, not a monitor's id. One watching session is
        // enough, however many others look elsewhere.
        if (monitor == i) is_watched = true;
      }
      overlay_view_t::description_t description;
      description.width = width;
      description.colour = is_watched ? watched : other;
      windows_[i]->view().create_object(description, overlay_view_t::kind_frame);
    }
    shown_ = true;
  } catch (const base::exception_t& error) {
    // Ends the failure here, so a bad setting does not throw into a setting's callback or a
    // session's call.
    logger_.warning("No screen frame: %s", error.what());
  }
}

bool screen_frame_overlay_t::shown() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return shown_;
}

bool screen_frame_overlay_t::windows_created() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return created_;
}

}  // namespace ui
