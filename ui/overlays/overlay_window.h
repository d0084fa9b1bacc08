#pragma once
// The controlled side's overlay window, one per screen: frameless, above
// every window, past the window manager and transparent for input, so
// every click reaches what lies below. Its view shows one object: the
// remote user's pointer with a name label and click pulses (kind 1), a
// frame round the screen (kind 2), or the whiteboard's picture. Without a
// compositor the window is shaped to what it draws (and unmapped while it
// draws nothing); with one its background is translucent as well.
// Main thread only.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ui {

class overlay_view_t : public QWidget {
 public:
  enum kind_t : std::uint32_t { kind_none = 0, kind_cursor = 1, kind_frame = 2 };
  // The first show or hide of a frame waits this long.
  static constexpr int first_show_delay_ms = 500;
  // Each half of a click pulse.
  static constexpr int pulse_half_ms = 200;
  static constexpr QSize cursor_size{180, 44};

  // What an object is made from or acts on (the dictionaries' keys).
  struct description_t {
    std::optional<QString> title;
    std::optional<QColor> colour;
    std::optional<std::uint32_t> width;  // device pixels
    bool animate_click = false;
    std::optional<QRect> frame;  // the click's rectangle, view points
  };
  // Runs `work` after `ms` on the main thread; the default is a single-shot
  // Qt timer (a test seam, with the clock of the pulses).
  using defer_t = std::function<void(int ms, std::function<void()> work)>;
  using clock_t = std::function<std::int64_t()>;  // milliseconds

  explicit overlay_view_t(QWidget* parent = nullptr);

  void set_defer(defer_t defer) { defer_ = std::move(defer); }
  void set_clock(clock_t clock) { clock_ = std::move(clock); }
  // After every change of what is drawn (the window reshapes itself).
  void set_changed(std::function<void()> changed) { changed_ = std::move(changed); }

  // Kind 2: made once, then shown with the width and colour given (width
  // divided by the device pixel ratio). Kind 1: made once with the title
  // and colour; later calls change nothing.
  void create_object(const description_t& description, kind_t kind);
  // Until a frame's first delayed change has run, every show or hide of it
  // is delayed too, in call order; afterwards, and for a cursor, at once.
  void show_object(bool shown);
  // Kind 1: the object's top-left corner on the point.
  void update_position(QPoint at);
  // A click pulse, only for a cursor view with "animateClick", "frame" and
  // "color".
  void action(const description_t& description, kind_t kind);
  // The whiteboard's picture of this screen (a null image draws nothing).
  void set_picture(QImage picture);

  kind_t kind() const { return kind_; }
  bool has_object() const { return has_object_; }
  bool object_visible() const { return visible_; }
  bool frame_created() const { return frame_created_; }
  double frame_width() const { return frame_width_; }
  QColor colour() const { return colour_; }
  QString title() const { return title_; }
  QRect cursor_rect() const { return {position_, cursor_size}; }
  struct pulse_t {
    QRect rect;
    QColor colour;
    std::int64_t start_ms = 0;
  };
  const std::vector<pulse_t>& pulses() const { return pulses_; }
  // A pulse's circle now: grown to twice its size at the middle.
  QRectF pulse_circle(const pulse_t& pulse, std::int64_t now_ms) const;
  // Ends pulses that are over and repaints; the animation timer calls it.
  void tick();
  // What the view draws now, in view points.
  QRegion drawn_region() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply_shown(bool shown);
  void changed();
  std::int64_t now_ms() const;
  void paint_cursor(class QPainter& painter);

  defer_t defer_;
  clock_t clock_;
  std::function<void()> changed_;
  kind_t kind_ = kind_none;
  bool has_object_ = false;
  bool visible_ = false;
  bool frame_created_ = false;
  int pending_shows_ = 0;
  double frame_width_ = 0;
  QColor colour_;
  QString title_;
  QPoint position_;
  std::vector<pulse_t> pulses_;
  QTimer pulse_timer_;
  QImage picture_;
  QRegion picture_region_;
};

class overlay_window_t : public QWidget {
 public:
  overlay_window_t();
  overlay_view_t& view() { return *view_; }
  // Covers that screen's frame (desktop pixels); a null rectangle hides it.
  void move_to_screen(const QRect& frame);

 private:
  void reshape();
  overlay_view_t* view_;
};

}  // namespace ui
