#pragma once
// The controlling side's whiteboard: the palette (a tool window at the
// session panel's top-right corner with a button per tool, a colour button
// showing the current colour and a close button) and the panel's state
// behind it (the tool, 1 at first, and the colour, red at alpha 119 at
// first), which it hands to the session. Colours come from QColorDialog.
// Closing clears the peer's drawings, then leaves it the pointer tool.
// Main thread only.

#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/logging/logger.h"

class QAbstractButton;
class QToolButton;

namespace ui {

// What the palette tells the session.
class i_whiteboard_session_t {
 public:
  virtual ~i_whiteboard_session_t() = default;
  virtual void set_whiteboard_tool(std::uint8_t tool) = 0;
  // Red in the lowest byte, alpha in the highest.
  virtual void set_whiteboard_colour(std::uint32_t colour) = 0;
};

class whiteboard_palette_t : public QWidget {
 public:
  struct delegate_t {
    std::function<void(std::uint8_t tool)> tool_selected;
    std::function<void()> colour_pressed;
    std::function<void()> close_pressed;
  };
  // The tools by name ("dt_none" ... "dt_pointer"); 0 for another name.
  static std::uint8_t type_for_string(const QString& name);

  explicit whiteboard_palette_t(delegate_t delegate, QWidget* parent = nullptr);

  // Exactly the buttons of that tool are on.
  void update_tool(std::uint8_t tool);
  // The colour button shows the colour at full opacity.
  void update_button_colour(const QColor& colour);
  QColor button_colour() const { return button_colour_; }
  // The tool buttons, each with its tool's name in the "type" property.
  QList<QAbstractButton*> tool_buttons() const;
  QAbstractButton* colour_button() const;
  QAbstractButton* close_button() const;

 private:
  void tool_pressed(QAbstractButton* button);

  delegate_t delegate_;
  QColor button_colour_;
  QToolButton* colour_button_ = nullptr;
  QToolButton* close_button_ = nullptr;
};

// The session panel's side: opens, feeds and closes the palette.
class whiteboard_panel_t {
 public:
  static constexpr std::uint8_t stored_alpha = 119;

  // `anchor`: the panel the palette sits on (its top-right corner).
  explicit whiteboard_panel_t(QWidget* anchor);
  ~whiteboard_panel_t();

  // The session the choices go to; null: only the panel keeps them.
  void set_session(i_whiteboard_session_t* session) { session_ = session; }
  // Once: later calls only raise the palette.
  void show_whiteboard();
  void close_whiteboard();
  bool shown() const { return palette_ != nullptr; }
  // The session changed the tool.
  void on_tool_updated(std::uint8_t tool);
  // A colour picked in the dialog (also the dialog's signal).
  void colour_changed(const QColor& colour);
  void close_colour_picker();
  // Where the palette sits: the anchor's top-right corner, on screen.
  void place();
  // The open palette shows only over the remote screen: hidden while
  // another content covers it, back on top when the screen returns.
  void set_over_remote_screen(bool on);

  std::uint8_t draw_type() const { return draw_type_; }
  // Red, green, blue and the stored alpha.
  std::uint32_t colour_word() const;
  whiteboard_palette_t* palette() const { return palette_; }
  QColorDialog* colour_dialog() const { return dialog_; }

 private:
  void set_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  void tool_selected(std::uint8_t tool);
  void colour_pressed();

  // Where the shown palette's buttons are on screen, by tool name, then
  // "colour" and "close".
  void log_places();

  base::logger_t logger_{"whiteboard_palette"};
  QPointer<QWidget> anchor_;
  i_whiteboard_session_t* session_ = nullptr;
  std::uint8_t draw_type_ = 1;
  std::uint8_t red_ = 255, green_ = 0, blue_ = 0, alpha_ = stored_alpha;
  QPointer<whiteboard_palette_t> palette_;
  QPointer<QColorDialog> dialog_;
};

}  // namespace ui
