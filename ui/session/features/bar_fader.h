#pragma once
// Fades a bar over a view in while the pointer is over the view and out a
// while after it left, so that a played recording is not covered by its
// controls. Main thread only; lives as long as the bar (its child).

#include <QObject>
#include <QPointer>
#include <QTimer>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QWidget;

namespace ui {

class bar_fader_t final : public QObject {
 public:
  struct timing_t {
    int hide_after_ms = 1000;
    int fade_ms = 400;
  };

  // `area` is watched for the pointer; `bar` is faded. Neither is owned.
  bar_fader_t(QWidget* area, QWidget* bar, timing_t timing);

  // The bar's opacity now (1 fully shown).
  double opacity() const;
  bool hide_pending() const { return hide_.isActive(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fade_to(double opacity);

  QPointer<QWidget> area_;
  timing_t timing_;
  QGraphicsOpacityEffect* effect_;
  QPropertyAnimation* animation_;
  QTimer hide_;
};

}  // namespace ui
