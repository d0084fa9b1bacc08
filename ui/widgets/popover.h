#pragma once
// A popover: a frameless window beside an anchor rectangle holding a
// content widget, on the side of the anchor where it fits on the screen,
// with room for an arrow on the anchor's side. It fades in and out, and
// closes itself on clicks outside it or when the application is left,
// as its behaviour says. Main thread only.

#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

class QPropertyAnimation;

namespace ui {

// The side of the anchor the popover stands on.
enum class popover_edge_t { left = 0, below = 1, right = 2, above = 3 };

struct popover_metrics_t {
  QSize arrow{35, 17};  // along the edge, away from it
};

// The window's size for `content` on `edge`: a 1-pixel border and the arrow.
QSize popover_size(QSize content, popover_edge_t edge, const popover_metrics_t& metrics = {});
// Where the content lies inside a window of `frame`'s size on `edge`.
QRect popover_content_frame(QRect frame, popover_edge_t edge,
                            const popover_metrics_t& metrics = {});

struct popover_place_t {
  popover_edge_t edge;
  QRect frame;  // screen coordinates
};

// The edge and window frame: the preferred edge, its opposite and then the
// two others are tried in turn; the first whose frame lies inside `screen`
// is taken. When none fits, the preferred edge (or its opposite, when the
// preferred one leaves the screen on its own side) is pushed inside the
// screen, its top-right corner winning when it is larger than the screen.
// `along` is where along the anchor the popover is aligned (0 start, 1 end).
popover_place_t place_popover(QRect anchor, QSize content, QPointF along, popover_edge_t preferred,
                              QRect screen, const popover_metrics_t& metrics = {});

enum class popover_behaviour_t {
  owner_closes = 0,    // only close() closes it
  transient = 1,       // a click anywhere outside it, or leaving the application
  semi_transient = 2,  // a click inside its parent window
};

class popover_t : public QObject {
 public:
  // `content` becomes the window's while shown; the caller keeps owning it
  // otherwise (it must outlive the popover or be closed first).
  explicit popover_t(QWidget* content, QObject* parent = nullptr);
  ~popover_t() override;

  void set_behaviour(popover_behaviour_t behaviour) { behaviour_ = behaviour; }
  void set_animates(bool animates) { animates_ = animates; }
  bool animates() const { return animates_; }
  void set_fade_ms(int ms) { fade_ms_ = ms; }
  // Empty: the content's own size.
  void set_content_size(QSize size) { content_size_ = size; }
  void set_anchor_point(QPointF along) { along_ = along; }

  std::function<void()> will_show, did_show, will_close, did_close;

  // Shows beside `rect` of `view` (its whole rectangle when empty), or
  // moves and resizes the shown popover; a changed edge shows it anew.
  void show_relative_to(QRect rect, QWidget* view, popover_edge_t preferred);
  void close();
  bool shown() const;
  popover_edge_t edge() const { return edge_; }
  QWidget* window() const { return window_; }

  // A full-screen change of the parent window: closes at once, no fade.
  void close_now();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish_close();
  void hook(bool on);
  bool inside(QWidget* window, QPoint global) const;

  QPointer<QWidget> content_;
  QPointer<QWidget> window_;
  QPointer<QWidget> parent_window_;
  QPointer<QPropertyAnimation> fade_;
  QMetaObject::Connection deactivation_;
  popover_behaviour_t behaviour_ = popover_behaviour_t::owner_closes;
  popover_edge_t edge_ = popover_edge_t::left;
  bool animates_ = true;
  bool closing_ = false;
  int fade_ms_ = 300;
  QSize content_size_;
  QSize original_size_;
  QPointF along_{0.5, 0.5};
};

}  // namespace ui
