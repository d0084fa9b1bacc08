#pragma once
// The on-screen keyboard's window: a floating tool window that never takes
// the keyboard focus, so the session window keeps it, and its controller,
// which turns each key event of the keyboard into a key event of the
// application's focused widget (the session window's key path) in-process:
// nothing goes to the X server.

#include <QKeyEvent>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "base/logging/logger.h"
#include "platform/input/keycaps.h"
#include "ui/session/features/keyboard_view_controller.h"

namespace ui {

class keyboard_panel_t final : public QWidget {
 public:
  explicit keyboard_panel_t(QWidget* parent = nullptr);
};

// The key event a panel event stands for, as the X server would have
// delivered it to the focused window; none for Fn, which X does not see.
// `keycaps` (may be null) gives the text the key types under the flags.
std::unique_ptr<QKeyEvent> key_event_of(const panel_key_event_t& event,
                                        platform::i_keycap_source_t* keycaps);

class keyboard_window_controller_t {
 public:
  static constexpr int panel_width = 520;
  static constexpr int panel_height = 232;

  // Where the events go; by default the window with the keyboard focus,
  // which hands them to its focused widget as typed keys.
  using target_t = std::function<QObject*()>;

  // `keycaps` may be null (no labels, no text) and outlives the controller.
  explicit keyboard_window_controller_t(platform::i_keycap_source_t* keycaps, target_t target = {});
  ~keyboard_window_controller_t();

  // Centred the first time; where the user left it afterwards.
  void show();
  void close();
  keyboard_panel_t& panel() { return *panel_; }
  keyboard_view_controller_t& keyboard() { return *keyboard_; }
  void did_receive_event(const panel_key_event_t& event);
  // "k56=x,y; ..." : each key's centre on the screen, by its key code.
  QString key_places() const;

 private:
  platform::i_keycap_source_t* keycaps_;
  target_t target_;
  std::unique_ptr<keyboard_panel_t> panel_;
  keyboard_view_controller_t* keyboard_;
  bool placed_ = false;
  base::logger_t logger_{"keyboard_panel"};
};

}  // namespace ui
