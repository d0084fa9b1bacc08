#pragma once
// The remote user's pointer on the controlled screens while remote input
// does not move the real one: a marker with the user's name in one of six
// colours (by the session's number), shown on the screen under the
// pointer only, moved with every pointer event, and a pulse at every left
// release. One overlay window per monitor. The pointer feature calls from
// its own thread; windows are touched on the main thread only, and the
// overlay may end on any thread (its windows go on the main thread).

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "channels/input/input_session.h"
#include "platform/display/monitors.h"
#include "platform/main_queue.h"
#include "ui/overlays/overlay_window.h"

namespace ui {

class pointer_overlay_t final : public app::i_user_pointer_overlay_t {
 public:
  static constexpr int click_size = 40;
  // The pointer button mask's left release.
  static constexpr std::uint32_t left_up = 2;

  struct env_t {
    platform::main_queue_t* queue = nullptr;  // null: every call on the main thread
    std::function<std::vector<platform::monitor_t>()> monitors;
    overlay_view_t::clock_t clock;  // a test seam of the pulses
  };

  // The marker's colour by `colour_number` modulo 6.
  static QColor colour_of(std::uint32_t colour_number);

  pointer_overlay_t(env_t env, QString title, std::uint32_t colour_number);
  ~pointer_overlay_t() override;
  pointer_overlay_t(const pointer_overlay_t&) = delete;
  pointer_overlay_t& operator=(const pointer_overlay_t&) = delete;

  // i_user_pointer_overlay_t, any thread: the windows and the marker on
  // the first screen; then every pointer position with its button mask.
  void show() override;
  void move(const app::screen_point_t& point, std::uint32_t buttons) override;

  // Main thread (tests).
  std::size_t window_count() const;
  overlay_window_t& window(std::size_t i);
  int current_screen() const;

 private:
  struct state_t;
  std::shared_ptr<state_t> state_;
};

}  // namespace ui
